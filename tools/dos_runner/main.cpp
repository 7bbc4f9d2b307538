// ulmak-dos PROGRAM.EXE [ARGS...]: runs a DOS program (an MZ executable or
// a .COM file) on the simulated machine of the state file, as the host
// programs run on it. Drive C: is the working directory. Keys come from
// ULMAK_KEYS, else the terminal, else a redirected standard input. The
// exit status is the program's; 3 when the run was stopped (a fault, a
// service the runner does not have), 125 when the keys ran out, 1 when the
// program cannot be loaded, 2 for a wrong command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Reads the program file: a regular file no larger than a DOS program file
// can be (a folder, a device or a pipe is refused before anything is read
// from it; the open does not wait for a pipe's writer).
bool read_program_file(const std::filesystem::path& path, std::vector<std::uint8_t>& file, std::string& error) {
    auto failed = [&](const char* what) {
        error = "cannot read " + path.string() + ": " + what;
        return false;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) return failed(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) {
        error = path.string() + (S_ISDIR(st.st_mode) ? ": a folder, not a program file" : ": not a regular file");
        return false;
    }
    if (st.st_size > static_cast<off_t>(ulmak::dos::kMaxProgramFile)) {
        error = path.string() + ": " + std::to_string(st.st_size) + " bytes, larger than a DOS program file can be (" +
                std::to_string(ulmak::dos::kMaxProgramFile) + ")";
        return false;
    }
    file.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < file.size()) {
        ssize_t n = ::read(fd, file.data() + done, file.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(std::strerror(errno));
        if (n == 0) break;  // shorter now than when it was looked at
        done += static_cast<std::size_t>(n);
    }
    file.resize(done);
    return true;
}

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
    std::vector<std::uint8_t> file;
    std::string read_error;
    if (!read_program_file(path, file, read_error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), read_error.c_str());
        return 1;
    }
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
