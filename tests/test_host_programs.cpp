// Host programs run as a user runs them: a state file, arguments, standard
// output redirected, signals.
#include <fcntl.h>
#include <pty.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/state_file.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class Child {
public:
    Child(const std::vector<std::string>& argv, const fs::path& state) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            setenv("ULMAK_MACHINE", state.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    // Reads standard output until it holds `text`.
    bool wait_for_output(const std::string& text) {
        while (run_.out.find(text) == std::string::npos) {
            char buf[256];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            run_.out.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    void kill(int sig) { ::kill(pid_, sig); }
    RunResult finish() {
        run_.out += read_all(out_);
        run_.err = read_all(err_);
        close(out_);
        close(err_);
        int st = 0;
        waitpid(pid_, &st, 0);
        run_.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return run_;
    }

private:
    pid_t pid_;
    int out_, err_;
    RunResult run_;
};

RunResult run(const std::vector<std::string>& argv, const fs::path& state) {
    return Child(argv, state).finish();
}

class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("ulmak-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        state = dir / "machine.state";
    }
    void TearDown() override { fs::remove_all(dir); }

    void write_machine(const ulmak::Machine& m) {
        std::ofstream(state, std::ios::binary) << ulmak::format_state(m);
    }
    ulmak::Machine load_machine() {
        ulmak::Machine m;
        std::string error;
        EXPECT_TRUE(ulmak::parse_state(slurp(state), m, error)) << error;
        return m;
    }

    fs::path dir;
    fs::path state;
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
            RunResult r = run(args, state);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, want) << "model " << ulmak::cpu_model_name(model);
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(HostProgramTest, FirstRunStartsFromPowerOnAndSavesTheState) {
    RunResult r = run({ORBELT_BIN}, state);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDetected);
    ASSERT_TRUE(fs::exists(state));
    ulmak::Machine m = load_machine();
    EXPECT_EQ(m.cpu().model(), ulmak::CpuModel::Ulmak);
    EXPECT_EQ(m.cpu().cr0(), 0x00000010u);
    EXPECT_EQ(m.kbc().output_port(), 0xDD);
}

TEST_F(HostProgramTest, CorruptStateIsReportedAndLeftAlone) {
    const std::string corrupt = "ulmak-machine 1\ncpu pentium\n";
    std::ofstream(state, std::ios::binary) << corrupt;
    RunResult r = run({ORBELT_BIN}, state);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(state.string()), std::string::npos) << r.err;
    EXPECT_EQ(slurp(state), corrupt);
}

// A program ended by a signal leaves its changes in the machine, and while
// it runs no other program gets the machine.
class SignalEnd : public HostProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalEnd, StateSavedAndLockHeldUntilThen) {
    Child hold({HOLD_BIN}, state);
    ASSERT_TRUE(hold.wait_for_output("ready\n"));

    RunResult second = run({ORBELT_BIN}, state);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find(state.string()), std::string::npos) << second.err;

    hold.kill(GetParam());
    RunResult r = hold.finish();
    EXPECT_EQ(r.status, 128 + GetParam());
    EXPECT_EQ(load_machine().cpu().config_register(0xC1), 0x5A);

    EXPECT_EQ(run({ORBELT_BIN}, state).status, 0) << "the lock is free again";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// On a terminal with a UTF-8 locale the shade bytes show as the Unicode
// shades; redirected, they stay code page 437 bytes (tested above).
TEST_F(HostProgramTest, OrbeltShowsShadesAsUnicodeOnAUtf8Terminal) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("ULMAK_MACHINE", state.c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        execl(ORBELT_BIN, ORBELT_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string screen;
    char buf[256];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) screen.append(buf, static_cast<std::size_t>(n));
    close(master);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    const std::string ramp = "\u2591\u2591\u2592\u2592\u2593\u2593";
    const std::string reverse = "\u2593\u2593\u2592\u2592\u2591\u2591";
    EXPECT_NE(screen.find("               " + ramp + "  Ulmak microprocessor detected!!  " + reverse), std::string::npos)
        << screen;
}
