// The whole runner on any small program: the input is the program file (an
// MZ executable or a .COM image), run on a fresh machine with an in-memory
// console, three keys to read and a limit of instructions. Properties: the
// runner never goes wrong (the sanitizers watch it); every run ends,
// within the limit, with the program's status or with a message saying
// why it was stopped; the program's files stay in its drive C:, which is
// emptied after each run.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace dos = ulmak::dos;
    namespace fs = std::filesystem;
    static const ulmak::Machine base;
    static const fs::path drive = ulmak::fuzz::scratch_dir("dos-runner") / "c";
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
    // Nothing outside drive C: (the scratch folder holds only it).
    for (const auto& entry : fs::directory_iterator(drive.parent_path()))
        FUZZ_CHECK(entry.path() == drive, "%s written outside drive C:", entry.path().c_str());
    for (const auto& entry : fs::directory_iterator(drive)) fs::remove_all(entry.path(), ec);
    return 0;
}
