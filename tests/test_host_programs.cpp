// Host programs run as a user runs them: a state file, arguments, standard
// output redirected, signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "scratch_dir.h"
#include "board/state_text.h"

namespace fs = std::filesystem;

namespace {

using ulmak_test::ChildProcess;
using ulmak_test::ProcessOptions;
using ulmak_test::ProcessResult;

using ulmak_test::file_text;

ProcessOptions on_machine(const fs::path& state) {
    ProcessOptions opt;
    opt.env = {{"ULMAK_MACHINE", state.string()}};
    return opt;
}

ProcessResult run(const std::vector<std::string>& argv, const fs::path& state) {
    return ulmak_test::run_process(argv, on_machine(state));
}

class HostProgramTest : public ulmak_test::ScratchTest {
protected:
    void write_machine(const ulmak::Machine& m) {
        std::ofstream(state, std::ios::binary) << ulmak::format_state(m);
    }
    ulmak::Machine load_machine() {
        ulmak::Machine m;
        std::string error;
        EXPECT_TRUE(ulmak::parse_state(file_text(state), m, error)) << error;
        return m;
    }

};

const std::string kDetected =
    "               \xB0\xB0\xB1\xB1\xB2\xB2  Ulmak microprocessor detected!!  \xB2\xB2\xB1\xB1\xB0\xB0\n\r";
const std::string kNotDetected = "Ulmak microprocessor not detected.\n\r";

}  // namespace

TEST_F(HostProgramTest, OrbeltOnBothModelsAnyArguments) {
    ASSERT_EQ(kDetected.size(), 64u);
    ASSERT_EQ(kNotDetected.size(), 36u);
    for (auto model : {ulmak::CpuModel::Ulmak, ulmak::CpuModel::I486}) {
        ulmak::Machine m;
        m.power_on(model);
        write_machine(m);
        const std::string& want = model == ulmak::CpuModel::Ulmak ? kDetected : kNotDetected;
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {ORBELT_BIN}, {ORBELT_BIN, "/?", "extra", "Q"}}) {
            ProcessResult r = run(args, state);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, want) << "model " << ulmak::cpu_model_name(model);
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(HostProgramTest, FirstRunStartsFromPowerOnAndSavesTheState) {
    ProcessResult r = run({ORBELT_BIN}, state);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDetected);
    ASSERT_TRUE(fs::exists(state));
    ulmak::Machine m = load_machine();
    EXPECT_EQ(m.cpu().model(), ulmak::CpuModel::Ulmak);
    EXPECT_EQ(m.cpu().cr0(), 0x00000010u);
    EXPECT_EQ(m.kbc().output_port(), 0xDD);
}

// Detection changes nothing in the machine, so the file is not written
// again: same file, same bytes.
TEST_F(HostProgramTest, OrbeltLeavesTheFileOfAnUnchangedMachineAsItIs) {
    ulmak::Machine m;
    m.power_on(ulmak::CpuModel::Ulmak);
    m.memory().write(0x7C00, 0x55);
    write_machine(m);
    const std::string text = file_text(state);
    struct stat before {};
    ASSERT_EQ(::stat(state.c_str(), &before), 0);
    for (int i = 0; i < 2; ++i) {
        ProcessResult r = run({ORBELT_BIN}, state);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kDetected);
    }
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(file_text(state), text);
}

TEST_F(HostProgramTest, CorruptStateIsReportedAndLeftAlone) {
    const std::string corrupt = "ulmak-machine 1\ncpu pentium\n";
    std::ofstream(state, std::ios::binary) << corrupt;
    ProcessResult r = run({ORBELT_BIN}, state);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(state.string()), std::string::npos) << r.err;
    EXPECT_EQ(file_text(state), corrupt);
}

// --help and --version as GNU programs give them: on standard output,
// status 0, with no terminal and without touching the machine (no state
// file is made). An argument anywhere asks for them; a write to standard
// output that fails is an error.
struct HelpCase {
    const char* bin;
    std::vector<std::string> args;
    const char* starts;  // what standard output starts with
};

void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << fs::path(c.bin).filename().string();
    for (const auto& a : c.args) *os << " " << a;
}

class HelpAndVersion : public HostProgramTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpAndVersion, OnStandardOutputWithoutTheMachine) {
    const HelpCase& c = GetParam();
    std::vector<std::string> argv = {c.bin};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = run(argv, state);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with(c.starts)) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n"));
    EXPECT_FALSE(fs::exists(state));
    ProcessOptions full = on_machine(state);
    full.stdout_file = "/dev/full";
    if (fs::exists("/dev/full")) {
        ProcessResult lost = ulmak_test::run_process(argv, full);
        EXPECT_EQ(lost.status, 1);
        EXPECT_NE(lost.err.find("cannot write standard output"), std::string::npos) << lost.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HelpAndVersion,
    ::testing::Values(HelpCase{TAV_BIN, {"--help"}, "Usage: tav [FILE]\n  or:  tav Q FILE\n"},
                      HelpCase{TAV_BIN, {"q", "--help"}, "Usage: tav [FILE]\n"},
                      HelpCase{TAV_BIN, {"--version"}, "tav (Ulmak cache utilities) 1.0\n"},
                      HelpCase{ZANTHER_BIN, {"--help"}, "Usage: zanther\n  or:  zanther Q\n"},
                      HelpCase{ZANTHER_BIN, {"--version"}, "zanther (Ulmak cache utilities) 1.0\n"},
                      HelpCase{QUILVARE_BIN, {"--help"}, "Usage: quilvare\n"},
                      HelpCase{QUILVARE_BIN, {"--version"}, "quilvare (Ulmak cache utilities) 1.0\n"},
                      HelpCase{ORBELT_BIN, {"--help"}, "Usage: orbelt\n"},
                      HelpCase{ORBELT_BIN, {"--version"}, "orbelt (Ulmak cache utilities) 1.0\n"}));

// A program ended by a signal leaves its changes in the machine, and while
// it runs no other program gets the machine.
class SignalEnd : public HostProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalEnd, StateSavedAndLockHeldUntilThen) {
    ChildProcess hold({HOLD_BIN}, on_machine(state));
    ASSERT_TRUE(hold.wait_for_output("ready\n"));

    ProcessResult second = run({ORBELT_BIN}, state);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find(state.string()), std::string::npos) << second.err;

    hold.signal(GetParam());
    ProcessResult r = hold.finish();
    EXPECT_EQ(r.status, 128 + GetParam());
    EXPECT_EQ(load_machine().cpu().config_register(0xC1), 0x5A);

    EXPECT_EQ(run({ORBELT_BIN}, state).status, 0) << "the lock is free again";
}

// A signal while a test holds the cache still waits until the test has put
// CR0 back: the machine is saved with the user's CR0, not with CD set.
TEST_F(HostProgramTest, SignalDuringATestWaitsUntilCr0IsBack) {
    ulmak::Machine m;
    m.power_on(ulmak::CpuModel::Ulmak);
    write_machine(m);
    ProcessResult r = run({HELD_STOP_BIN}, state);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.out, "test done\n");
    ulmak::Machine after = load_machine();
    EXPECT_EQ(after.cpu().cr0(), 0x00000010u);
    // The test's reads loaded their lines, with the cache emptied first.
    EXPECT_EQ(after.cache().valid_lines(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Output that cannot be written is an error, and the machine is saved all
// the same: standard output on a full disk ends the run with status 1 and
// a message; with the reader of a pipe gone, the program ends by SIGPIPE
// as command-line tools do.
struct LostOutput {
    const char* label;
    std::vector<std::string> args;  // after the program
    bool tav;
    bool broken_pipe;  // else /dev/full
};

void PrintTo(const LostOutput& c, std::ostream* os) {
    *os << c.label;
}

class OutputLost : public HostProgramTest, public ::testing::WithParamInterface<LostOutput> {};

TEST_P(OutputLost, IsAnErrorAndTheMachineIsSaved) {
    const LostOutput& c = GetParam();
    if (!c.broken_pipe && !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::ofstream(dir / "my.cfg") << "CC_0=12\n";
    ProcessOptions opt = on_machine(state);
    opt.cwd = dir;
    opt.timeout = std::chrono::seconds(60);
    if (c.broken_pipe)
        opt.stdout_broken_pipe = true;
    else
        opt.stdout_file = "/dev/full";
    std::vector<std::string> argv = {c.tav ? TAV_BIN : ORBELT_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = ulmak_test::run_process(argv, opt);
    if (c.broken_pipe) {
        EXPECT_EQ(r.status, 128 + SIGPIPE);
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(c.tav ? "tav" : "orbelt") +
                             ": cannot write standard output: " + std::strerror(ENOSPC) + "\n");
    }
    ASSERT_TRUE(fs::exists(state));
    ulmak::Machine m = load_machine();
    if (c.tav) {
        EXPECT_EQ(m.cpu().config_register(0xC0), 0x12) << "the registers TAV programmed";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OutputLost,
                         ::testing::Values(LostOutput{"OrbeltOnAFullDisk", {}, false, false},
                                           LostOutput{"TavLoadOnAFullDisk", {"q", "my.cfg"}, true, false},
                                           LostOutput{"OrbeltIntoAClosedPipe", {}, false, true},
                                           LostOutput{"TavLoadIntoAClosedPipe", {"q", "my.cfg"}, true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A state folder that takes no new file refuses the run before the program
// starts: no banner claims what could not be kept, and the state file
// stays as it was.
TEST_F(HostProgramTest, StateFolderThatTakesNoFileRefusesTheRunFirst) {
    // Root writes in any folder: the programs then run as an ordinary user.
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    const fs::path folder = dir / "ro";
    fs::create_directory(folder);
    const fs::path ro_state = folder / "machine.state";
    ulmak::Machine start;
    start.cpu().set_config_register(0xC0, 0x5A);
    std::ofstream(ro_state, std::ios::binary) << ulmak::format_state(start);
    std::ofstream(folder / "machine.state.lock").flush();
    std::ofstream(dir / "my.cfg") << "CC_0=12\n";
    const std::string before = file_text(ro_state);
    fs::permissions(dir, fs::perms(0755));
    for (const fs::path& p : {folder / "machine.state", folder / "machine.state.lock"})
        fs::permissions(p, fs::perms(0644));
    if (root) {
        for (const fs::path& p : {folder, folder / "machine.state", folder / "machine.state.lock"})
            ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(folder, fs::perms(0555));

    for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"orbelt", {ORBELT_BIN}}, {"tav", {TAV_BIN, "q", "my.cfg"}}}) {
        SCOPED_TRACE(name);
        ProcessOptions opt = on_machine(ro_state);
        opt.cwd = dir;
        opt.timeout = std::chrono::seconds(60);
        if (root) opt.user = kNobody;
        ProcessResult r = ulmak_test::run_process(args, opt);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, name + ": cannot write machine state file " + ro_state.string() + ": " +
                             std::strerror(EACCES) + "\n");
        EXPECT_EQ(file_text(ro_state), before);
    }
    fs::permissions(folder, fs::perms(0755));
}

// A save that fails at the end of a run says that the run's changes are
// lost, and the run does not end in success.
TEST_F(HostProgramTest, FailedSaveSaysTheChangesAreLost) {
    ChildProcess hold({HOLD_BIN}, on_machine(state));
    ASSERT_TRUE(hold.wait_for_output("ready\n"));
    fs::create_directory(state);  // where the state goes: the rename fails
    std::ofstream(state / "keep") << "x";
    hold.signal(SIGTERM);
    ProcessResult r = hold.finish();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_TRUE(r.err.starts_with("ulmak_test_hold: cannot write machine state file " + state.string() + ": "))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("; this run's changes to the machine are lost\n")) << r.err;
    EXPECT_EQ(file_text(state / "keep"), "x");
}

// On a terminal with a UTF-8 locale the shade bytes show as the Unicode
// shades; redirected, they stay code page 437 bytes (tested above).
TEST_F(HostProgramTest, OrbeltShowsShadesAsUnicodeOnAUtf8Terminal) {
    ProcessOptions opt = on_machine(state);
    opt.env.push_back({"LC_ALL", "C.UTF-8"});
    opt.terminal = true;
    ProcessResult r = ulmak_test::run_process({ORBELT_BIN}, opt);
    EXPECT_EQ(r.status, 0);
    const std::string& screen = r.out;
    const std::string ramp = "\u2591\u2591\u2592\u2592\u2593\u2593";
    const std::string reverse = "\u2593\u2593\u2592\u2592\u2591\u2591";
    EXPECT_NE(screen.find("               " + ramp + "  Ulmak microprocessor detected!!  " + reverse), std::string::npos)
        << screen;
}
