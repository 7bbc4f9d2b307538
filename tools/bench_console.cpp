// ulmak-bench-console TAV.EXE TAV_HOST ULMAK_DOS: what the console costs
// TAV.EXE under the runner, per key, and a long session's time on the
// runner against the host build.
//
//   per key    TAV.EXE in-process on a fresh machine, keys from the
//              in-memory queue: the guest instructions of a script of N
//              keys (or pairs: H and Esc open and close a help window)
//              and then Q, less those of Q alone, over N. A count of the
//              program's own instructions, the same from run to run,
//              printed beside its goal.
//   session    1,000 keys (999 PgDn, then Q) typed by a key script into
//              the host build and into TAV.EXE under ulmak-dos, each in a
//              process of its own on a state file of the same machine:
//              the wall time of each and their ratio.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostcon/console.h"
#include "machine/machine.h"
#include "board/state_text.h"
#include "platform/screen.h"
#include "runner/dos_runner.h"
#include "tools/timed_process.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> kPgDn = {0, SCAN_PGDN};
const std::vector<std::uint8_t> kPgUp = {0, SCAN_PGUP};
const std::vector<std::uint8_t> kHelp = {'h', 0x1B};  // a help window opened, and closed by Esc

// Guest instructions of TAV.EXE from its start to its end, typing keys
// and then Q.
std::uint64_t run_keys(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& keys) {
    ulmak::Machine m;
    m.power_on(ulmak::CpuModel::Ulmak);
    ulmak::hostcon::Console console;
    std::string output;
    console.capture_output(&output);
    for (std::uint8_t b : keys) console.key_queue().push_back(b);
    console.key_queue().push_back('q');
    ulmak::dos::DosRunner runner(m, console, {});
    std::string error;
    if (!runner.load(file, "TAV.EXE", {}, error)) {
        std::fprintf(stderr, "cannot load TAV.EXE: %s\n", error.c_str());
        std::exit(1);
    }
    ulmak::dos::RunResult r = runner.run();
    if (r.status != 0 || !console.key_queue().empty()) {
        std::fprintf(stderr, "TAV.EXE ended with status %d, %zu key bytes left: %s\n", r.status,
                     console.key_queue().size(), r.message.c_str());
        std::exit(1);
    }
    return runner.instructions();
}

std::vector<std::uint8_t> repeat(const std::vector<std::uint8_t>& key, int n) {
    std::vector<std::uint8_t> keys;
    for (int i = 0; i < n; ++i) keys.insert(keys.end(), key.begin(), key.end());
    return keys;
}

// Wall time of argv run with the key script, on its own copy of state, in
// dir; exits on a failed run.
double timed_session(const std::vector<std::string>& argv, const std::string& keys, const fs::path& dir,
                     const std::string& state) {
    fs::create_directories(dir);
    const fs::path state_path = dir / "machine.state";
    std::ofstream(state_path, std::ios::binary) << state;
    const double seconds = ulmak::bench::timed_process(
        argv, dir, {{"ULMAK_MACHINE", state_path.string()}, {"ULMAK_KEYS", keys}}, false);
    if (seconds < 0) std::exit(1);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TAV.EXE TAV_HOST ULMAK_DOS\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Guest instructions per key of a fixed script.
    const int n = 20;
    const std::uint64_t base = run_keys(file, {});
    std::printf("TAV.EXE start and Q: %llu guest instructions\n", static_cast<unsigned long long>(base));
    // Each script against its goal: the most guest instructions a key (or
    // pair of keys) may take.
    struct Script {
        const char* name;
        std::vector<std::uint8_t> keys;
        std::uint64_t goal;  // 0: no goal, reported only
    };
    const Script scripts[] = {
        {"PgDn", repeat(kPgDn, n), 25000},
        {"PgUp", repeat(kPgUp, n), 0},
        {"help H, Esc", repeat(kHelp, n), 40000},
    };
    bool all_met = true;
    for (const Script& s : scripts) {
        std::uint64_t per = (run_keys(file, s.keys) - base) / n;
        std::printf("%-11s x %d: %7llu guest instructions each", s.name, n, static_cast<unsigned long long>(per));
        if (s.goal != 0) {
            bool met = per <= s.goal;
            all_met = all_met && met;
            std::printf("   goal at most %6llu: %s", static_cast<unsigned long long>(s.goal), met ? "met" : "MISSED");
        }
        std::printf("\n");
    }
    std::printf("goals %s\n", all_met ? "all met" : "not all met");

    // The 1,000-key session on both builds.
    std::string keys;
    for (int i = 0; i < 999; ++i) keys += "<PgDn> ";
    keys += "q";
    ulmak::Machine m;
    m.power_on(ulmak::CpuModel::Ulmak);
    const std::string state = ulmak::format_state(m);
    const fs::path dir = fs::temp_directory_path() / ("ulmak-bench-console-" + std::to_string(getpid()));
    std::fflush(stdout);
    double host = timed_session({fs::absolute(argv[2]).string()}, keys, dir / "host", state);
    double dos = timed_session({fs::absolute(argv[3]).string(), fs::absolute(argv[1]).string()}, keys, dir / "dos",
                               state);
    fs::remove_all(dir);
    std::printf("1,000 keys: host %.3f s, runner %.3f s: the runner takes %.1f times as long\n", host, dos,
                host > 0 ? dos / host : 0.0);
    return 0;
}
