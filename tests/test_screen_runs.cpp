// A program that draws and reads keys, run as a user runs it: with a key
// script, on a pseudo-terminal, and in tmux as a terminal a person types
// into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"
#include "board/state_text.h"
#include "screen_frames.h"

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

namespace {

const std::string kProgram = fs::path(KEYS_BIN).filename().string();
const std::string kTopLeft = "\u2554";  // ╔, code page 437 C9h

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The environment of a run: ULMAK_KEYS and ULMAK_SCREEN absent unless given.
ulmak_test::ProcessOptions with_env(const Env& env) {
    ulmak_test::ProcessOptions opt;
    opt.env = env;
    opt.unset_env = {"ULMAK_KEYS", "ULMAK_SCREEN"};
    return opt;
}

using RunResult = ulmak_test::ProcessResult;

// Standard output and standard error to pipes.
RunResult run_piped(const Env& env) {
    return ulmak_test::run_process({KEYS_BIN}, with_env(env));
}

// The program on a pseudo-terminal of the given size: standard input,
// output and error are the terminal, unless stdout_file redirects standard
// output.
class PtyChild : public ulmak_test::ChildProcess {
public:
    PtyChild(const Env& env, unsigned short cols, unsigned short rows, const fs::path& stdout_file = {})
        : ChildProcess({KEYS_BIN}, on_pty(env, cols, rows, stdout_file)) {}
    bool wait_for(const std::string& text) { return wait_for_output(text); }
    void kill_with(int sig) { signal(sig); }
    int finish() { return ChildProcess::finish().status; }
    const std::string& seen() const { return output_so_far(); }
    int master() const { return terminal(); }

private:
    static ulmak_test::ProcessOptions on_pty(const Env& env, unsigned short cols, unsigned short rows,
                                             const fs::path& stdout_file) {
        ulmak_test::ProcessOptions opt = with_env(env);
        opt.terminal = true;
        opt.cols = cols;
        opt.rows = rows;
        opt.stdout_file = stdout_file;
        return opt;
    }
};

class ScreenRun : public ulmak_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        frames_file = dir / "screen.txt";
    }

    Env scripted(const std::string& keys) const {
        return {{"ULMAK_MACHINE", state}, {"ULMAK_KEYS", keys}, {"ULMAK_SCREEN", frames_file}};
    }
    Env on_terminal() const {
        return {{"ULMAK_MACHINE", state}, {"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}};
    }
    std::vector<screen_frames::Frame> frames() {
        std::vector<screen_frames::Frame> f;
        std::string error;
        EXPECT_TRUE(screen_frames::parse(slurp(frames_file), f, error)) << error;
        return f;
    }
    // The program changes CCR1 first thing: a saved machine shows it.
    bool machine_saved() {
        ulmak::Machine m;
        std::string error;
        return fs::exists(state) && ulmak::parse_state(slurp(state), m, error) &&
               m.cpu().config_register(0xC1) == 0x5A;
    }

    fs::path frames_file;
};

}  // namespace

TEST_F(ScreenRun, UnknownKeyRefusedBeforeTheProgramStarts) {
    RunResult r = run_piped(scripted("a <PgUp> <Foo> q"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kProgram + ": unknown key \"<Foo>\" in ULMAK_KEYS\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(state)) << "the machine is not touched";
    EXPECT_FALSE(fs::exists(frames_file));
}

// A frame each time the program waits with no byte pending (the scan code
// of PgUp is read without a new frame), and one when it ends.
TEST_F(ScreenRun, WaitFramesAndTheExitFrame) {
    RunResult r = run_piped(scripted("<PgUp> \"a\" q"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto f = frames();
    ASSERT_EQ(f.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(f[i].number, i + 1);
        EXPECT_EQ(f[i].kind, i < 3 ? "wait" : "exit");
    }
    EXPECT_EQ(f[0].text(0, 0, 13), "\u2554\u2550 keys \u2591\u2592\u2593 \u2550\u2550");
    EXPECT_EQ(f[0].text(9, 79, 79), "\u255D");
    EXPECT_EQ(f[0].attr(0, 0), 0x1F);
    EXPECT_EQ(f[0].attr(3, 0), 0x1E);
    EXPECT_EQ(f[0].text(11, 0, 5), "q ends");
    EXPECT_EQ(f[0].attr(0, 11), 0x8C) << "light red, blinking";
    EXPECT_EQ(f[1].text(1, 1, 7), "00 49  ");
    EXPECT_EQ(f[2].text(1, 1, 10), "00 49 61  ");
    EXPECT_EQ(f[3].text(1, 1, 12), "00 49 61 71 ");
    EXPECT_EQ(f[3].attr(1, 1), 0x1E);
    EXPECT_TRUE(machine_saved());
}

// Each run starts the screen file afresh: a second run leaves only its own
// frames.
TEST_F(ScreenRun, EachRunStartsTheScreenFileAfresh) {
    ASSERT_EQ(run_piped(scripted("<PgUp> \"a\" q")).status, 0);
    ASSERT_EQ(frames().size(), 4u);
    ASSERT_EQ(run_piped(scripted("q")).status, 0);
    auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].number, 1u);
    EXPECT_EQ(f[1].kind, "exit");
}

TEST_F(ScreenRun, ScriptRunningOutEndsWith125AndTheWaitFrame) {
    RunResult r = run_piped(scripted("<F1>"));
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.err, kProgram + ": key script exhausted\n");
    auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].number, 2u);
    EXPECT_EQ(f[1].kind, "wait") << "the last frame shows the screen the program waited with";
    EXPECT_EQ(f[1].text(1, 1, 6), "00 3B ");
    EXPECT_TRUE(machine_saved());
}

// Text on a standard output that is the terminal goes onto the program's
// screen at the cursor, in the attributes of the cells it lands on, as DOS
// writes it; redirected, it goes to the file and the screen is untouched.
class StdoutOntoScreen : public ScreenRun, public ::testing::WithParamInterface<bool> {};

TEST_P(StdoutOntoScreen, TextAtTheCursorOrInTheFile) {
    const bool redirected = GetParam();
    fs::path out = dir / "out.txt";
    PtyChild p(scripted("p q"), 80, 25, redirected ? out : fs::path());
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(p.seen().find("Out of range"), std::string::npos) << "nothing on the terminal itself";
    auto f = frames();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[1].text(1, 1, 3), "70 ");
    EXPECT_EQ(f[1].attr(1, 1), 0x1E);
    if (redirected) {
        EXPECT_EQ(slurp(out), "Out of range do_edit\nOut of range in chk_files!\n");
        EXPECT_EQ(f[1].text(1, 4, 24), std::string(21, ' '));
        EXPECT_EQ(f[1].text(2, 0, 1), "\u2551 ");
    } else {
        EXPECT_EQ(f[1].text(1, 4, 24), "Out of range do_edit ");
        for (unsigned col = 4; col < 24; ++col) EXPECT_EQ(f[1].attr(col, 1), 0x1F) << "column " << col;
        // A line feed goes out as CR LF: the second line starts in column 1,
        // over the frame's edge, whose cell keeps its attribute.
        EXPECT_EQ(f[1].text(2, 0, 26), "Out of range in chk_files! ");
        EXPECT_EQ(f[1].attr(0, 2), 0x1F);
    }
}

INSTANTIATE_TEST_SUITE_P(Stdout, StdoutOntoScreen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Redirected" : "Terminal"; });

TEST_F(ScreenRun, TerminalSmallerThan80x25IsRefusedUntouched) {
    PtyChild p(on_terminal(), 70, 20);
    EXPECT_EQ(p.finish(), 1);
    EXPECT_EQ(p.seen(), kProgram + ": the terminal is 70 x 20; the program needs at least 80 x 25\r\n");
}

// A terminal type that cannot move the cursor is refused as an unknown one
// is, before anything is drawn.
TEST_F(ScreenRun, TerminalThatCannotMoveTheCursorIsRefused) {
    Env env = on_terminal();
    for (auto& [name, value] : env)
        if (name == "TERM") value = "dumb";
    PtyChild p(env, 80, 25);
    EXPECT_EQ(p.finish(), 1);
    EXPECT_EQ(p.seen(), kProgram + ": cannot drive a terminal of type \"dumb\": it cannot move the cursor\r\n");
}

// A locale that cannot write the code page's frame characters gets them in
// ASCII rather than as characters the terminal would garble.
TEST_F(ScreenRun, FramesInAsciiWhereTheLocaleIsNotUtf8) {
    Env env = on_terminal();
    env.emplace_back("LC_ALL", "C");
    PtyChild p(env, 80, 25);
    ASSERT_TRUE(p.wait_for(" keys ### ")) << p.seen();
    EXPECT_NE(p.seen().find("+="), std::string::npos) << p.seen();
    p.type("q");
    EXPECT_EQ(p.finish(), 0);
}

// However the program ends on the terminal, the terminal gets its modes
// and main screen back and the machine is saved.
struct Ending {
    const char* name;
    const char* keys;  // typed, or
    int signal;        // sent
    int status;
    friend void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }
};

class TerminalEnding : public ScreenRun, public ::testing::WithParamInterface<Ending> {};

TEST_P(TerminalEnding, RestoresTheTerminalAndSavesTheMachine) {
    const Ending& e = GetParam();
    PtyChild p(on_terminal(), 80, 25);
    ASSERT_TRUE(p.wait_for(kTopLeft)) << p.seen();
    std::size_t drawn = p.seen().size();
    if (e.keys != nullptr) p.type(e.keys);
    if (e.signal != 0) p.kill_with(e.signal);
    struct termios modes;
    EXPECT_EQ(p.finish(), e.status);
    ASSERT_EQ(tcgetattr(p.master(), &modes), 0);
    EXPECT_TRUE((modes.c_lflag & ICANON) && (modes.c_lflag & ECHO)) << "line mode and echo back";
    EXPECT_NE(p.seen().find("\x1b[?1049l", drawn), std::string::npos) << "left the alternate screen";
    EXPECT_NE(p.seen().find("\x1b[?12l\x1b[?25h", drawn), std::string::npos) << "normal cursor";
    EXPECT_TRUE(machine_saved());
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalEnding,
                         ::testing::Values(Ending{"Quit", "q", 0, 0}, Ending{"CtrlC", "\x03", 0, 128 + SIGINT},
                                           Ending{"Term", nullptr, SIGTERM, 128 + SIGTERM},
#if defined(__SANITIZE_ADDRESS__)
                                           // AddressSanitizer reports it and ends the process.
                                           Ending{"Segv", nullptr, SIGSEGV, 1}),
#else
                                           Ending{"Segv", nullptr, SIGSEGV, 128 + SIGSEGV}),
#endif
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Whether text holds a select-graphic-rendition sequence (ESC [ ... m)
// with the parameter param.
bool has_sgr(const std::string& text, const std::string& param) {
    for (std::size_t at = 0; (at = text.find("\x1b[", at)) != std::string::npos;) {
        std::size_t end = text.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos) return false;
        if (text[end] == 'm') {
            std::istringstream params(text.substr(at + 2, end - at - 2));
            for (std::string p; std::getline(params, p, ';');)
                if (p == param) return true;
        }
        at = end;
    }
    return false;
}

bool have_tmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// A tmux server of its own with one 80 x 25 window running /bin/sh, which
// leaves the terminal's modes to the programs it starts, as a person's
// terminal would show them.
class Tmux {
public:
    Tmux(const fs::path& dir, const fs::path& state) : sock_(dir / "tmux.sock") {
        fs::path conf = dir / "tmux.conf";
        std::ofstream(conf) << "set -g default-terminal screen-256color\nset -g status off\n";
        run("-f " + conf.string() + " new-session -d -x 80 -y 25 -e ULMAK_MACHINE=" + state.string() +
            " -e LC_ALL=C.UTF-8 -e 'PS1=$ ' env -u ULMAK_KEYS -u ULMAK_SCREEN /bin/sh");
    }
    ~Tmux() { run("kill-server"); }

    std::string run(const std::string& args) {
        std::string cmd = "env -u TMUX tmux -S " + sock_.string() + " " + args + " 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
    void keys(const std::string& keys) { run("send-keys " + keys); }
    std::string screen(bool escapes = false) { return run(escapes ? "capture-pane -p -e" : "capture-pane -p"); }
    // Waits up to ten seconds for the window to show what `ok` accepts.
    template <typename Pred>
    bool wait_until(Pred ok) {
        for (int i = 0; i < 200; ++i) {
            if (ok(screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_for(const std::string& text) {
        return wait_until([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }

private:
    fs::path sock_;
};

}  // namespace

TEST_F(ScreenRun, OnATerminalAsAPersonUsesIt) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t(dir, state);
    ASSERT_TRUE(t.wait_for("$")) << t.screen();
    t.keys(std::string(KEYS_BIN) + " Enter");
    ASSERT_TRUE(t.wait_for(kTopLeft)) << t.screen();
    t.keys("PPage NPage");
    ASSERT_TRUE(t.wait_for("00 49 00 51")) << t.screen();

    // Made smaller (the screen is cut) and then larger again, the window
    // shows the whole screen at once, without a key.
    t.run("resize-window -x 60 -y 20");
    ASSERT_TRUE(t.wait_until([](const std::string& s) { return s.find("\u2557") == std::string::npos; })) << t.screen();
    // Time for the program to take the smaller size (two changes in a row
    // would come to it as one, with nothing to redraw).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    t.run("resize-window -x 80 -y 25");
    ASSERT_TRUE(t.wait_until([](const std::string& s) {
        return s.starts_with("\u2554") && s.find("\u2557\n") != std::string::npos &&
               s.find("\u255D") != std::string::npos;
    })) << t.screen();

    std::string shown = t.screen();
    EXPECT_EQ(shown.substr(0, shown.find('\n')),
              "\u2554\u2550 keys \u2591\u2592\u2593 " + [] {
                  std::string edge;
                  for (int i = 0; i < 67; ++i) edge += "\u2550";
                  return edge + "\u2557";
              }());
    EXPECT_NE(shown.find("\n\u255100 49 00 51 "), std::string::npos) << "PgUp and PgDn as 0 49h, 0 51h";
    std::string colours = t.screen(true);
    EXPECT_TRUE(has_sgr(colours, "44")) << "blue background";
    EXPECT_TRUE(has_sgr(colours, "5")) << "blinking";

    // The program has ended when the shell shows a fresh prompt below the
    // line that started it.
    t.keys("C-c");
    ASSERT_TRUE(t.wait_until([](const std::string& s) {
        std::size_t end = s.find_last_not_of(" \n");
        return end != std::string::npos && end > 0 && s.rfind("\n$", end) == end - 1 &&
               s.find(kTopLeft) == std::string::npos;
    })) << t.screen();
    EXPECT_TRUE(machine_saved());

    fs::path modes = dir / "stty.txt";
    t.keys("'stty -a > " + modes.string() + "; echo ok' Enter");
    ASSERT_TRUE(t.wait_for("\nok\n")) << t.screen();
    EXPECT_NE(t.screen().find("$ stty -a"), std::string::npos) << "typing is echoed";
    std::istringstream words(slurp(modes));
    std::vector<std::string> flags;
    for (std::string w; words >> w;) flags.push_back(w);
    for (const char* want : {"icanon", "echo", "isig", "icrnl", "onlcr"})
        EXPECT_NE(std::find(flags.begin(), flags.end(), want), flags.end()) << want;
}
