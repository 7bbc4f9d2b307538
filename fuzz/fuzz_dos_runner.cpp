// The whole runner on any small program: the input is the program file (an
// MZ executable or a .COM image), run on a fresh machine with an in-memory
// console, three keys to read, a 360 KB diskette in each of drives A: and
// B: (so that interrupt 25h reaches the DMA transfers and DOS's split at
// 64 KB boundaries) and a limit of instructions. Properties: the runner
// never goes wrong (the sanitizers watch it); every run ends, within the
// limit, with the program's status or with a message saying why it was
// stopped; the program's files stay in its drive C:, which is emptied
// after each run, and the diskettes are only read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "hostcon/console.h"
#include "machine/machine.h"
#include "runner/dos_runner.h"

namespace {

constexpr std::uint64_t kLimit = 20000;
constexpr std::size_t kDisketteBytes = 368640;  // 360 KB

// Raw diskette images in the scratch folder, made once: every sector
// different, so that a transfer that lands in the wrong place shows.
std::filesystem::path diskette(const std::filesystem::path& dir, unsigned unit) {
    const std::filesystem::path path = dir / (unit == 0 ? "a.img" : "b.img");
    std::string bytes(kDisketteBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i / 512) * 7 + (i % 512) + unit * 0x80);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot make %s", path.c_str());
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "cannot write %s", path.c_str());
    FUZZ_CHECK(std::fclose(f) == 0, "cannot write %s", path.c_str());
    return path;
}

ulmak::Machine machine_with_diskettes(const std::filesystem::path& dir) {
    ulmak::Machine m;
    for (unsigned unit = 0; unit < ulmak::DisketteDrives::kDrives; ++unit) {
        std::string error;
        FUZZ_CHECK(m.insert_diskette(unit, diskette(dir, unit).string(), error), "%s", error.c_str());
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace dos = ulmak::dos;
    namespace fs = std::filesystem;
    static const fs::path scratch = ulmak::fuzz::scratch_dir("dos-runner");
    static const fs::path drive = scratch / "c";
    static const ulmak::Machine base = machine_with_diskettes(scratch);
    static std::FILE* const null_out = std::fopen("/dev/null", "w");
    FUZZ_CHECK(null_out != nullptr);
    if (size > 4096) return -1;  // small programs only: not kept in the corpus
    std::error_code ec;
    fs::create_directories(drive, ec);

    ulmak::Machine m = base;
    ulmak::hostcon::Console console;
    std::string out;
    console.capture_output(&out);
    for (std::uint8_t k : {std::uint8_t{'y'}, std::uint8_t{'\r'}, std::uint8_t{0x1B}}) console.key_queue().push_back(k);

    dos::RunnerOptions options;
    options.drive_c = drive;
    options.error_out = null_out;
    options.max_instructions = kLimit;
    {
        dos::DosRunner runner(m, console, options);
        const std::vector<std::uint8_t> file(data, data + size);
        std::string error;
        if (runner.load(file, "FUZZ.COM", {"/a"}, error)) {
            dos::RunResult r = runner.run();
            FUZZ_CHECK(runner.instructions() <= kLimit, "%llu instructions",
                       static_cast<unsigned long long>(runner.instructions()));
            if (r.message.empty())
                FUZZ_CHECK(r.status >= 0 && r.status <= 255, "status %d", r.status);
            else
                FUZZ_CHECK(r.status == dos::kStatusStopped || r.status == dos::kStatusKeysExhausted,
                           "status %d: %s", r.status, r.message.c_str());
        } else {
            FUZZ_CHECK(!error.empty(), "refused without a message");
        }
    }
    // Nothing outside drive C: (the scratch folder holds only it and the
    // diskettes, as they were made).
    for (const auto& entry : fs::directory_iterator(scratch)) {
        const bool image = entry.path().filename() == "a.img" || entry.path().filename() == "b.img";
        FUZZ_CHECK(entry.path() == drive || (image && fs::file_size(entry.path(), ec) == kDisketteBytes),
                   "%s written outside drive C:", entry.path().c_str());
    }
    for (const auto& entry : fs::directory_iterator(drive)) fs::remove_all(entry.path(), ec);
    return 0;
}
