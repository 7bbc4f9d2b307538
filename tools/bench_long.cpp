// ulmak-bench-long ULMAK_DOS DOS_DIR DOSBOX_RUN: long scripted runs of the
// DOS executables on the runner against DOSBox, side by side.
//
//   TAV.EXE       999 PgDn, then Q
//   QUILVARE.EXE  R (the test again) twenty times, then Q
//
// Each is run as a user runs it: ulmak-dos in a process of its own on a
// fresh state file with the keys in ULMAK_KEYS, and DOSBox (through
// DOSBOX_RUN, tests/dos/dosbox_run.sh, headless, cycles=max) with the same
// keys in a file that standard input is redirected from. Both times are wall
// times from the start of the process to its end, DOSBox's own start-up
// included; the best of five each, the two taking turns. Prints each pair,
// the ratio and the goal: the runner at most DOSBox's time. Without DOSBox
// only the runner's times are printed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/state_text.h"
#include "machine/machine.h"
#include "tools/timed_process.h"

namespace {

namespace fs = std::filesystem;

struct Workload {
    const char* program;     // file name in DOS_DIR
    const char* what;        // for the report
    std::string script;      // ULMAK_KEYS
    std::string key_bytes;   // what a redirected standard input gives the DOS program
};

double runner_run(const fs::path& ulmak_dos, const fs::path& exe, const Workload& w, const fs::path& dir,
                  const std::string& state) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path state_path = dir / "machine.state";
    std::ofstream(state_path, std::ios::binary) << state;
    return ulmak::bench::timed_process({ulmak_dos.string(), exe.string()}, dir,
                 {{"ULMAK_MACHINE", state_path.string()}, {"ULMAK_KEYS", w.script}}, true);
}

double dosbox_run(const fs::path& dosbox_run_sh, const fs::path& exe, const Workload& w, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path keys = dir / "KEYS.TXT";
    std::ofstream(keys, std::ios::binary) << w.key_bytes;
    const std::string command = exe.filename().string() + " < KEYS.TXT > OUT.TXT";
    return ulmak::bench::timed_process({"/bin/bash", dosbox_run_sh.string(), "-t", "300", "-f", keys.string(), "-f", exe.string(),
                  (dir / "c").string(), command},
                 dir, {}, true);
}

bool have_dosbox() {
    const char* name = std::getenv("DOSBOX");
    return std::system((std::string("command -v ") + (name != nullptr ? name : "dosbox") + " > /dev/null 2>&1")
                           .c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ULMAK_DOS DOS_DIR DOSBOX_RUN\n", argv[0]);
        return 2;
    }
    const fs::path ulmak_dos = fs::absolute(argv[1]);
    const fs::path dos_dir = fs::absolute(argv[2]);
    const fs::path dosbox_run_sh = fs::absolute(argv[3]);

    std::vector<Workload> loads(2);
    loads[0] = {"TAV.EXE", "TAV.EXE, 999 PgDn and Q", "", ""};
    for (int i = 0; i < 999; ++i) {
        loads[0].script += "<PgDn> ";
        loads[0].key_bytes += std::string("\0\x51", 2);  // PgDn: 0, then its scan code
    }
    loads[0].script += "q";
    loads[0].key_bytes += "q";
    loads[1] = {"QUILVARE.EXE", "QUILVARE.EXE, R twenty times and Q", "", ""};
    for (int i = 0; i < 20; ++i) {
        loads[1].script += "R ";
        loads[1].key_bytes += "R";
    }
    loads[1].script += "Q";
    loads[1].key_bytes += "Q";

    ulmak::Machine m;
    m.power_on(ulmak::CpuModel::Ulmak);
    const std::string state = ulmak::format_state(m);
    const bool dosbox = have_dosbox();
    if (!dosbox) std::printf("DOSBox not found: the runner's times only\n");
    const fs::path dir = fs::temp_directory_path() / ("ulmak-bench-long-" + std::to_string(getpid()));

    bool all_met = true;
    std::printf("%-38s %10s %10s %8s %8s\n", "wall time, start-up included", "runner", "DOSBox", "ratio", "goal");
    for (const Workload& w : loads) {
        const fs::path exe = dos_dir / w.program;
        double best_runner = -1, best_dosbox = -1;
        for (int round = 0; round < 5; ++round) {
            const double r = runner_run(ulmak_dos, exe, w, dir / "runner", state);
            if (r < 0) return 1;
            if (best_runner < 0 || r < best_runner) best_runner = r;
            if (!dosbox) continue;
            const double d = dosbox_run(dosbox_run_sh, exe, w, dir / "dosbox");
            if (d < 0) return 1;
            if (best_dosbox < 0 || d < best_dosbox) best_dosbox = d;
        }
        if (dosbox) {
            const double ratio = best_runner / best_dosbox;
            all_met = all_met && ratio <= 1.0;
            std::printf("%-38s %9.2fs %9.2fs %7.2fx %8s\n", w.what, best_runner, best_dosbox, ratio, "<= 1.00x");
        } else {
            std::printf("%-38s %9.2fs %10s\n", w.what, best_runner, "-");
        }
    }
    fs::remove_all(dir);
    if (dosbox) std::printf("goals %s\n", all_met ? "all met" : "not all met");
    return 0;
}
