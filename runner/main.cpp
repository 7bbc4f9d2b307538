// ulmak-dos [--low BYTES] PROGRAM.EXE [ARGS...]: runs a DOS program (an MZ
// executable or a .COM file) on the simulated machine of the state file,
// as the host programs run on it, loaded above BYTES of memory kept low
// (dos_loader.h). Options come before PROGRAM; what follows it is the
// program's command line. Drive C: is the working directory. Keys come from
// ULMAK_KEYS, else the terminal, else a redirected standard input. The
// exit status is the program's; 3 when the run was stopped (a fault, a
// service the runner does not have), 125 when the keys ran out, 1 when the
// program cannot be loaded, 2 for a wrong command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hostcon/run.h"
#include "runner/dos_runner.h"

namespace {

const char kUsage[] =
    "usage: %s [--low BYTES] PROGRAM.EXE [ARGS...]\n"
    "Runs a DOS program on the simulated machine (state file: $ULMAK_MACHINE).\n"
    "Drive C: is the working directory. Keys come from $ULMAK_KEYS, else the\n"
    "terminal, else standard input when it is redirected.\n"
    "  --low BYTES  keep BYTES of conventional memory in use below the program,\n"
    "               as drivers loaded low do (decimal, or hexadecimal after 0x;\n"
    "               rounded up to paragraphs of 16 bytes): the environment and\n"
    "               the PSP move up from 0FE0:0000 and 1000:0000 by that much\n"
    "  -h, --help   show this text\n";

// A number of bytes: decimal digits, or hexadecimal digits after 0x; no
// sign, no blanks, nothing after it. Null when it is one, else what is
// wrong with it.
const char* parse_bytes(const char* text, std::uint64_t& value) {
    const char* const kNotANumber = "is not a number of bytes";
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (*text == '\0') return kNotANumber;
    value = 0;
    for (; *text != '\0'; ++text) {
        unsigned digit;
        if (*text >= '0' && *text <= '9')
            digit = static_cast<unsigned>(*text - '0');
        else if (base == 16 && *text >= 'a' && *text <= 'f')
            digit = static_cast<unsigned>(*text - 'a' + 10);
        else if (base == 16 && *text >= 'A' && *text <= 'F')
            digit = static_cast<unsigned>(*text - 'A' + 10);
        else
            return kNotANumber;
        if (value > (UINT64_MAX - digit) / base) return "is too large a number";
        value = value * base + digit;
    }
    return nullptr;
}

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
    auto usage_error = [&](const std::string& what) {
        if (!what.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), what.c_str());
        std::fprintf(stderr, kUsage, name.c_str());
        return 2;
    };

    // The options, up to the program's name.
    std::uint64_t low_bytes = 0;
    int at = 1;
    for (; at < argc; ++at) {
        const char* arg = argv[at];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::printf(kUsage, name.c_str());
            return 0;
        }
        const char* value;
        if (std::strcmp(arg, "--low") == 0) {
            if (at + 1 >= argc) return usage_error("--low needs a number of bytes");
            value = argv[++at];
        } else if (std::strncmp(arg, "--low=", 6) == 0) {
            value = arg + 6;
        } else {
            break;
        }
        if (const char* wrong = parse_bytes(value, low_bytes))
            return usage_error(std::string("--low: \"") + value + "\" " + wrong);
    }
    if (at >= argc) return usage_error(at > 1 ? "no program to run after the options" : "");

    const std::filesystem::path path = argv[at];
    std::vector<std::uint8_t> file;
    std::string read_error;
    if (!read_program_file(path, file, read_error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), read_error.c_str());
        return 1;
    }
    std::string dos_name = path.filename().string();
    for (char& c : dos_name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::vector<std::string> args(argv + at + 1, argv + argc);

    ulmak::dos::RunnerOptions options;
    options.drive_c = std::filesystem::current_path();
    options.low_bytes = low_bytes;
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
