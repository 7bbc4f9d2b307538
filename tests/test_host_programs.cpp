// Host programs run as a user runs them: a state file, arguments, standard
// output redirected, signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"
#include "machine/state_file.h"

namespace fs = std::filesystem;

namespace {

using ulmak_test::ChildProcess;
using ulmak_test::ProcessOptions;
using ulmak_test::ProcessResult;

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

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
        EXPECT_TRUE(ulmak::parse_state(slurp(state), m, error)) << error;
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
    const std::string text = slurp(state);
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
    EXPECT_EQ(slurp(state), text);
}

TEST_F(HostProgramTest, CorruptStateIsReportedAndLeftAlone) {
    const std::string corrupt = "ulmak-machine 1\ncpu pentium\n";
    std::ofstream(state, std::ios::binary) << corrupt;
    ProcessResult r = run({ORBELT_BIN}, state);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(state.string()), std::string::npos) << r.err;
    EXPECT_EQ(slurp(state), corrupt);
}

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

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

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
