// ulmak-dos PROGRAM.EXE [ARGS...]: runs a DOS program (an MZ executable or
// a .COM file) on the simulated machine of the state file, as the host
// programs run on it. Drive C: is the working directory. Keys come from
// ULMAK_KEYS, else the terminal, else a redirected standard input. The
// exit status is the program's; 3 when the run was stopped (a fault, a
// service the runner does not have), 125 when the keys ran out, 1 when the
// program cannot be loaded, 2 for a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostcon/run.h"
#include "tools/dos_runner/dos_runner.h"

namespace {

const char kUsage[] =
    "usage: %s PROGRAM.EXE [ARGS...]\n"
    "Runs a DOS program on the simulated machine (state file: $ULMAK_MACHINE).\n"
    "Drive C: is the working directory. Keys come from $ULMAK_KEYS, else the\n"
    "terminal, else standard input when it is redirected.\n";

}  // namespace

int main(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "ulmak-dos";
    std::string name = std::filesystem::path(self).filename().string();
    if (argc < 2) {
        std::fprintf(stderr, kUsage, name.c_str());
        return 2;
    }
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::printf(kUsage, name.c_str());
        return 0;
    }

    const std::filesystem::path path = argv[1];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", name.c_str(), path.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string dos_name = path.filename().string();
    for (char& c : dos_name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::vector<std::string> args(argv + 2, argv + argc);

    ulmak::dos::RunnerOptions options;
    options.drive_c = std::filesystem::current_path();
    ulmak::hostcon::RunOptions run_options;
    run_options.keys_from_redirected_input = true;

    // The reason for a stop is told once the screen has been given back.
    std::string message;
    int status = ulmak::hostcon::run_on_machine(self, [&](ulmak::hostcon::Console& console, ulmak::Machine& m) {
        ulmak::dos::DosRunner runner(m, console, options);
        std::string error;
        if (!runner.load(file, dos_name, args, error)) {
            message = path.string() + ": " + error;
            return 1;
        }
        ulmak::dos::RunResult result = runner.run();
        message = result.message;
        return result.status;
    }, run_options);
    if (!message.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
    return status;
}
