// ulmak-bench-start FOLDER ORBELT TAV [RUNS]: how long the host programs
// take to start, run and end, against /bin/true, side by side.
//
// In FOLDER (made if missing, cleared of the files it uses) it prepares a
// state file and a TAV configuration file, then runs, RUNS times in turn,
//
//   /bin/true
//   orbelt             detection only: the machine does not change
//   tav q bench.cfg    writes the configuration registers: the POST port
//                      and the cache's counters move, so the machine changes
//                      and every run saves it (durably, on FOLDER's disk)
//
// and then, RUNS times in turn again, with no program saving between them
// (a durable save makes the next file system changes wait for the disk),
//
//   /bin/true
//   orbelt             its state file in FOLDER/alone, with no other file
//                      beside it
//   orbelt             its state file in FOLDER/crowded beside 20,000 files
//                      of no concern to it (made once, kept)
//
// each with standard input and output on /dev/null and ULMAK_MACHINE set to
// its state file. Prints the median wall time of each, its ratio to
// /bin/true's of the same round, and how many runs wrote the state file
// anew (every save renames a new file into place, so its inode changes);
// then the goals beside what was measured in the second round: orbelt
// within 1.5 times /bin/true, and a start-up that does not grow with the
// files beside the state file. A run that fails ends the benchmark with
// status 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
    std::string label;
    std::vector<std::string> argv;
    fs::path state;  // its ULMAK_MACHINE
    std::vector<double> seconds;
    unsigned saves = 0;
};

constexpr int kCrowd = 20000;  // files beside the crowded state file

ino_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One run; false after a message when it could not start or failed.
bool run_once(Program& p) {
    const fs::path& state = p.state;
    ::setenv("ULMAK_MACHINE", state.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& a : p.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    ino_t before = inode_of(state);
    auto t0 = Clock::now();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    int status = 0;
    if (rc == 0) {
        while (::waitpid(pid, &status, 0) < 0) {
        }
    }
    auto t1 = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "ulmak-bench-start: cannot start %s\n", argv[0]);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ulmak-bench-start: %s failed (wait status %d)\n", p.label.c_str(), status);
        return false;
    }
    p.seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    if (inode_of(state) != before) ++p.saves;
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: ulmak-bench-start FOLDER ORBELT TAV [RUNS]\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const int runs = argc == 5 ? std::atoi(argv[4]) : 200;
    if (runs <= 0) {
        std::fprintf(stderr, "ulmak-bench-start: RUNS must be a positive number\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path state = fs::absolute(dir / "machine.state");
    const fs::path cfg = fs::absolute(dir / "bench.cfg");
    for (const char* name : {"machine.state", "machine.state.lock", "bench.cfg"}) fs::remove(dir / name, ec);
    fs::remove_all(dir / "alone", ec);
    fs::create_directories(dir / "alone", ec);
    // The crowd is made once and kept: only the state file goes.
    const fs::path crowded = dir / "crowded";
    fs::create_directories(crowded, ec);
    for (const char* name : {"machine.state", "machine.state.lock"}) fs::remove(crowded / name, ec);
    for (int i = 0; i < kCrowd; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "unrelated-%05d.txt", i);
        if (fs::exists(crowded / name, ec)) continue;
        std::ofstream(crowded / name, std::ios::binary) << "not a machine\n";
        if (!fs::exists(crowded / name, ec)) {
            std::fprintf(stderr, "ulmak-bench-start: cannot make the files in %s\n", crowded.c_str());
            return 1;
        }
    }
    std::ofstream(cfg, std::ios::binary) << "Setup Strings (all values in HEX)\r\n"
                                            "CC_0=02\r\nCC_1=00\r\n"
                                            "NCR_1_C4=00\r\nNCR_1_C5=00\r\nNCR_1_C6=00\r\n"
                                            "NCR_2_C7=00\r\nNCR_2_C8=00\r\nNCR_2_C9=00\r\n"
                                            "NCR_3_CA=00\r\nNCR_3_CB=00\r\nNCR_3_CC=00\r\n"
                                            "NCR_4_CD=00\r\nNCR_4_CE=00\r\nNCR_4_CF=00\r\n";
    // TAV takes a DOS-sized name (at most 14 characters): it runs in FOLDER.
    const std::string orbelt = fs::absolute(argv[2]).string(), tav = fs::absolute(argv[3]).string();
    if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "ulmak-bench-start: cannot enter %s\n", dir.c_str());
        return 1;
    }

    const fs::path alone_state = fs::absolute(dir / "alone" / "machine.state");
    const fs::path crowded_state = fs::absolute(crowded / "machine.state");
    const std::string crowd_label = "orbelt, " + std::to_string(kCrowd) + " files beside";
    std::vector<Program> saving = {
        {"/bin/true", {"/bin/true"}, state, {}, 0},
        {"orbelt", {orbelt}, state, {}, 0},
        {"tav q FILE", {tav, "q", "bench.cfg"}, state, {}, 0},
    };
    std::vector<Program> quiet = {
        {"/bin/true", {"/bin/true"}, state, {}, 0},
        {"orbelt, alone", {orbelt}, alone_state, {}, 0},
        {crowd_label, {orbelt}, crowded_state, {}, 0},
    };
    // The state files as a user has them: made by a first run, with TAV's
    // registers written once.
    for (const fs::path& f : {state, crowded_state, alone_state}) {
        Program warm_up = saving[2], first = saving[1];
        warm_up.state = first.state = f;
        if (!run_once(warm_up) || !run_once(first)) return 1;
    }

    for (std::vector<Program>* round : {&saving, &quiet})
        for (int i = 0; i < runs; ++i)
            for (Program& p : *round)
                if (!run_once(p)) return 1;

    std::printf("%d runs each, in turn; state file %s (%ju bytes)\n", runs, state.c_str(),
                static_cast<std::uintmax_t>(fs::file_size(state, ec)));
    std::printf("%-28s %10s %8s %16s\n", "program", "median ms", "ratio", "state file saves");
    for (const std::vector<Program>* round : {&saving, &quiet}) {
        const double base = median((*round)[0].seconds);
        for (const Program& p : *round) {
            std::printf("%-28s %10.3f %7.2fx", p.label.c_str(), median(p.seconds) * 1e3, median(p.seconds) / base);
            if (&p != &(*round)[0]) std::printf(" %9u of %d", p.saves, runs);
            std::printf("\n");
        }
        if (round == &saving) std::printf("-- no program saving between the runs:\n");
    }

    // The goals, beside what was measured. Start-up that "does not grow"
    // is read as within the noise of two medians of the same program: 10%.
    const double orbelt_ratio = median(quiet[1].seconds) / median(quiet[0].seconds);
    const double crowd_ratio = median(quiet[2].seconds) / median(quiet[1].seconds);
    std::printf("\n%-44s %9s %9s\n", "goal", "measured", "at most");
    auto goal = [](const char* what, double measured, double most) {
        std::printf("%-44s %8.2fx %8.2fx  %s\n", what, measured, most, measured <= most ? "met" : "NOT MET");
    };
    goal("orbelt / /bin/true", orbelt_ratio, 1.5);
    goal((crowd_label + " / alone").c_str(), crowd_ratio, 1.1);
    return 0;
}
