// QUILVARE run as a user runs it, on the host `quilvare` and on
// QUILVARE.EXE under the emulation runner: the scenario key scripts of
// tests/quilvare/scenarios with what their frames show, the same frames on
// both builds, the test's result rows over board settings made with the
// board tool, the bytes the test borrows, and the version query.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "load_places.h"
#include "board/state_text.h"
#include "scratch_dir.h"
#include "screen_frames.h"

namespace fs = std::filesystem;
using screen_frames::Frame;
using screen_frames::at;
using screen_frames::in_box;
using screen_frames::attr;
using screen_frames::box_attr;
using screen_frames::all_attr;
using screen_frames::crlf;

namespace {

const std::string kRamp = "\u2591\u2591\u2592\u2592\u2593\u2593";
const std::string kReverse = "\u2593\u2593\u2592\u2592\u2591\u2591";

// Physical addresses of the two test bytes.
constexpr std::uint32_t kLow = 0x0000040A;
constexpr std::uint32_t kHigh = 0x0010040A;

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string script(const std::string& name) {
    std::string s = slurp(fs::path(QUILVARE_SCENARIOS) / (name + ".keys"));
    EXPECT_FALSE(s.empty()) << name;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

[[maybe_unused]] std::vector<std::string> scenario_names() {  // for the both-builds comparison
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(QUILVARE_SCENARIOS))
        if (e.path().extension() == ".keys") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string rep(const std::string& s, unsigned n) {
    std::string out;
    for (unsigned i = 0; i < n; ++i) out += s;
    return out;
}

// The two builds: the host program, and the DOS executable under the
// runner when the DOS build is there.
struct Build {
    std::string name;
    std::vector<std::string> argv;
};

std::vector<Build> builds() {
    std::vector<Build> b = {{"host", {QUILVARE_BIN}}};
#ifdef QUILVARE_EXE
    b.push_back({"dos", {ULMAK_DOS_BIN, QUILVARE_EXE}});
#endif
    return b;
}

// The host program and the DOS executable at three places DOS may load it.
std::vector<Build> verdict_builds() {
    std::vector<Build> b = {{"host", {QUILVARE_BIN}}};
#ifdef QUILVARE_EXE
    for (const auto& place : ulmak_test::load_places(QUILVARE_EXE))
        b.push_back({"dos_" + place.name, ulmak_test::dos_argv(ULMAK_DOS_BIN, QUILVARE_EXE, place.low)});
#endif
    return b;
}

struct QvRun {
    int status = -1;
    std::string out, err;
    std::vector<Frame> frames;
};

class QuilvareRuns : public ulmak_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // No address region over the program: the DOS build's own code,
        // stack and screen pass through the 1 KB cache as on the hardware.
        m.power_on(ulmak::CpuModel::Ulmak);
        // What other programs keep in the two bytes the test borrows.
        m.memory().write(kLow, 0x3C);
        m.memory().write(kHigh, 0xC3);
    }

    void save_machine() { std::ofstream(state, std::ios::binary) << ulmak::format_state(m); }
    ulmak::Machine load_machine() {
        ulmak::Machine out;
        std::string error;
        EXPECT_TRUE(ulmak::parse_state(slurp(state), out, error)) << error;
        return out;
    }

    // The board tool on the saved machine.
    void board(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {BOARD_BIN, "--machine", state.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = ulmak_test::run_process(argv, {});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Runs a build on the saved machine (save_machine first) with a key
    // script; an empty script runs without one.
    QvRun run(const Build& b, const std::string& keys, const std::vector<std::string>& args = {}) {
        fs::path screen = dir / "frames.txt";
        fs::remove(screen);
        ulmak_test::ProcessOptions opt;
        opt.env = {{"ULMAK_MACHINE", state.string()}, {"ULMAK_SCREEN", screen.string()}};
        if (!keys.empty()) opt.env.push_back({"ULMAK_KEYS", keys});
        opt.cwd = dir;
        std::vector<std::string> argv = b.argv;
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = ulmak_test::run_process(argv, opt);
        QvRun out{r.status, r.out, r.err, {}};
        std::string error;
        if (fs::exists(screen)) {
            EXPECT_TRUE(screen_frames::parse(slurp(screen), out.frames, error)) << error;
        }
        return out;
    }

    ulmak::Machine m;
};

// The frame around the page: title bar, page box, instruction bar, footer.
void expect_frame(const Frame& f) {
    EXPECT_EQ(at(f, 1, 1, 80), std::string(21, ' ') + kRamp + " A20 Cache Coherency Test " + kReverse +
                                   std::string(11, ' ') + "pg 1 of 1 ");
    EXPECT_TRUE(all_attr(f, 1, 1, 80, 0x70));
    EXPECT_EQ(at(f, 1, 2, 1), "\u2554");
    EXPECT_EQ(at(f, 80, 18, 1), "\u255D");
    EXPECT_EQ(in_box(f, 1, 2, 78), " " + rep("\u2500", 76) + " ");
    EXPECT_EQ(at(f, 1, 19, 80),
              kReverse + "             Active \"Hot\" keys are enclosed in parenthesis()        " + kRamp);
    EXPECT_TRUE(all_attr(f, 1, 19, 80, 0x70));
    const std::string e = "\u2550";
    EXPECT_EQ(at(f, 1, 20, 80), "\u2554" + rep(e, 36) + "\u2564" + rep(e, 28) + "\u2564" + rep(e, 12) + "\u2557");
    EXPECT_EQ(at(f, 1, 21, 80), "\u2551" + std::string(36, ' ') + "\u2502" + std::string(11, ' ') + "(R)un" +
                                    std::string(12, ' ') + "\u2502   (H)elp   \u2551");
    EXPECT_EQ(at(f, 1, 22, 80), "\u2551" + std::string(12, ' ') + "Main (S)tatus" + std::string(11, ' ') + "\u2502" +
                                    std::string(28, ' ') + "\u2502   (A)bout  \u2551");
    EXPECT_EQ(at(f, 1, 23, 80), "\u2551" + std::string(36, ' ') + "\u2502     (T)oggle A20 Gate      \u2502   (Q)uit   \u2551");
    EXPECT_EQ(at(f, 1, 24, 80), "\u255A" + rep(e, 36) + "\u2567" + rep(e, 28) + "\u2567" + rep(e, 12) + "\u255D");
    // White on blue but the six key letters, light red.
    const unsigned hot[][2] = {{20, 22}, {51, 21}, {45, 23}, {72, 21}, {72, 22}, {72, 23}};
    for (unsigned row = 20; row <= 24; ++row)
        for (unsigned col = 1; col <= 80; ++col) {
            bool is_hot = std::any_of(std::begin(hot), std::end(hot), [&](auto& h) { return h[0] == col && h[1] == row; });
            EXPECT_EQ(attr(f, col, row), is_hot ? 0x1Cu : 0x1Fu) << col << "," << row;
        }
    EXPECT_EQ(at(f, 1, 25, 80), std::string(80, ' '));
}

// Page 1 on the power-on machine, or with the gate as given.
void expect_page_1(const Frame& f, const std::string& gate = "  Masked  ") {
    expect_frame(f);
    EXPECT_EQ(in_box(f, 1, 1, 78), std::string(33, ' ') + "Main Status" + std::string(34, ' '));
    EXPECT_EQ(in_box(f, 1, 3, 36), "   CPU Type          :  " + std::string(" ") + "   Ulmak   ");
    EXPECT_EQ(in_box(f, 1, 5, 73), "   CPU Operating Mode:     Real        System A20 Gate Signal: " + gate);
    EXPECT_EQ(in_box(f, 1, 11, 58), "   CPU Internal Cache:    Enabled    Mode:  Write-Through ");
    EXPECT_EQ(in_box(f, 1, 15, 78), std::string(19, ' ') + "Ready to run test...Press(R)un to begin!" + std::string(19, ' '));
    for (unsigned c = 25; c <= 36; ++c) EXPECT_EQ(box_attr(f, c, 3), 0x0Eu);
    for (unsigned c = 64; c <= 73; ++c) EXPECT_EQ(box_attr(f, c, 5), 0x0Eu);
    for (unsigned c = 44; c <= 58; ++c) EXPECT_EQ(box_attr(f, c, 11), 0x0Eu);
    EXPECT_EQ(box_attr(f, 24, 3), 0x1Fu);
    EXPECT_EQ(box_attr(f, 74, 5), 0x1Fu);
}

// A result row as the page shows it: cells at their columns, a message
// at column 16 under the cells written after it.
struct RowCells {
    const char* address;
    const char* message;  // "" when the gate switched
    const char* gate;
    const char* physical;
    const char* expected;
    const char* current;
    const char* verdict;
};

std::string row_text(const RowCells& c) {
    std::string row(78, ' ');
    auto put = [&](unsigned col, const std::string& s) { row.replace(col - 1, s.size(), s); };
    put(5, c.address);
    put(16, c.message);
    put(20, c.gate);
    put(34, c.physical);
    put(48, c.expected);
    put(58, c.current);
    put(67, c.verdict);
    return row;
}

// The test page: its texts, the preparation report, the four rows and
// their colours.
void expect_page_2(const Frame& f, const RowCells (&rows)[4]) {
    expect_frame(f);
    EXPECT_EQ(in_box(f, 1, 1, 78), std::string(27, ' ') + "A20 Cache Coherency Test" + std::string(27, ' '));
    EXPECT_EQ(in_box(f, 1, 4, 78), "         Physical Address:  0000040A  initialized to :  55 " + std::string(19, ' '));
    EXPECT_EQ(in_box(f, 1, 5, 78), std::string(25, ' ') + ":  0010040A " + std::string(16, ' ') + ":  AA " + std::string(19, ' '));
    EXPECT_EQ(in_box(f, 1, 7, 63), "      Segment        A20          Physical   Expected   Current");
    EXPECT_EQ(in_box(f, 1, 8, 61), "      Address       Masking       Address      Data      Data");
    const unsigned ys[4] = {9, 10, 12, 13};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("row " + std::to_string(ys[i]));
        EXPECT_EQ(in_box(f, 1, ys[i], 78), row_text(rows[i]));
        EXPECT_EQ(box_attr(f, 5, ys[i]), 0x0Eu);
        EXPECT_EQ(box_attr(f, 20, ys[i]), 0x0Eu);
        EXPECT_EQ(box_attr(f, 61, ys[i]), 0x0Eu);
        for (unsigned c = 67; c <= 74; ++c) EXPECT_EQ(box_attr(f, c, ys[i]), 0x82u) << c;
        EXPECT_EQ(box_attr(f, 4, ys[i]), 0x1Fu);
        EXPECT_EQ(box_attr(f, 75, ys[i]), 0x1Fu);
    }
    EXPECT_EQ(in_box(f, 1, 11, 78), std::string(78, ' '));
    for (unsigned c = 29; c <= 36; ++c) EXPECT_EQ(box_attr(f, c, 4), 0x0Eu);
}

// A processor and board that honour the gate.
const RowCells kHonest[4] = {
    {" 0000:040A ", "", " Unmasked ", " 0000040A ", " 55 ", " 55 ", " PASSED "},
    {" FFFF:041A ", "", " Unmasked ", " 0010040A ", " AA ", " AA ", " PASSED "},
    {" 0000:040A ", "", "  Masked  ", " 0000040A ", " 55 ", " 55 ", " PASSED "},
    {" FFFF:041A ", "", "  Masked  ", " 0000040A ", " 55 ", " 55 ", " PASSED "},
};

// The power-on board: the cache is on and A20M# is not wired, so with the
// gate masked FFFF:041A is still looked up as 10040Ah and the line the
// preparation wrote there answers AA.
const RowCells kStaleLine[4] = {
    kHonest[0],
    kHonest[1],
    kHonest[2],
    {" FFFF:041A ", "", "  Masked  ", " 0000040A ", " 55 ", " AA ", " FAILED "},
};

class QuilvareBuild : public QuilvareRuns, public ::testing::WithParamInterface<Build> {};

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

}  // namespace

TEST_P(QuilvareBuild, PagesAndTheFrame) {
    save_machine();
    QvRun r = run(GetParam(), script("pages"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 7u);
    expect_page_1(r.frames[0]);
    expect_page_2(r.frames[1], kStaleLine);
    expect_page_1(r.frames[2]);
    // x, F1 and an arrow change nothing.
    for (int i = 3; i < 6; ++i) EXPECT_EQ(r.frames[i].rows, r.frames[2].rows);
    // Q: normal cursor, light grey on black, a blank screen.
    EXPECT_EQ(r.frames[6].kind, "exit");
    for (unsigned row = 1; row <= 25; ++row) {
        EXPECT_EQ(at(r.frames[6], 1, row, 80), std::string(80, ' '));
        EXPECT_TRUE(all_attr(r.frames[6], 1, row, 80, 0x07));
    }
    EXPECT_EQ(r.out, "");
}

// H, G, a key, a key: the general help closes back to the help box, which
// closes back to the page; on page 2 a PgDn closes the help box and x is
// ignored.
TEST_P(QuilvareBuild, HelpAndGeneralHelp) {
    save_machine();
    QvRun r = run(GetParam(), script("help"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 9u);
    const Frame& h = r.frames[1];
    EXPECT_EQ(at(h, 5, 5, 1), "\u2554");
    EXPECT_EQ(at(h, 75, 21, 1), "\u255D");
    EXPECT_EQ(at(h, 6, 6, 69), std::string(25, ' ') + kRamp + "  Help " + kReverse + std::string(25, ' '));
    EXPECT_EQ(at(h, 6, 7, 69), " " + rep("\u2500", 66) + "  ");
    EXPECT_EQ(at(h, 10, 9, 50), "The A20M utility demonstrates the operation of the");
    EXPECT_EQ(at(h, 10, 10, 60), "A20M# input signal and its effects on the cpu internal cache");
    EXPECT_EQ(at(h, 10, 11, 7), "memory.");
    EXPECT_EQ(at(h, 6, 19, 69), std::string(6, ' ') + "Press G for (G)eneral Help or any other key to continue..." +
                                    std::string(5, ' '));
    EXPECT_TRUE(all_attr(h, 5, 12, 71, 0x2F));
    const Frame& g = r.frames[2];
    EXPECT_EQ(at(g, 3, 3, 1), "\u2554");
    EXPECT_EQ(at(g, 78, 23, 1), "\u255D");
    EXPECT_EQ(at(g, 4, 4, 74), std::string(23, ' ') + kRamp + " General Help " + kReverse + std::string(25, ' '));
    EXPECT_EQ(at(g, 4, 5, 74), " " + rep("\u2500", 71) + "  ");
    EXPECT_EQ(at(g, 4, 7, 74), std::string(30, ' ') + "A20M Utility" + std::string(32, ' '));
    EXPECT_EQ(at(g, 4, 18, 74), std::string(24, ' ') + "Press any key to return..." + std::string(24, ' '));
    EXPECT_TRUE(all_attr(g, 3, 20, 76, 0x2F));
    // The help box again, afresh, then the page as it was.
    EXPECT_EQ(r.frames[3].rows, h.rows);
    EXPECT_EQ(r.frames[3].attrs, h.attrs);
    EXPECT_EQ(r.frames[4].rows, r.frames[0].rows);
    EXPECT_EQ(r.frames[4].attrs, r.frames[0].attrs);
    // On page 2 (frame 6) the help box comes over the results; PgDn closes
    // it and leaves page 2 as it was.
    EXPECT_EQ(at(r.frames[6], 10, 9, 8), "The A20M");
    EXPECT_EQ(r.frames[7].rows, r.frames[5].rows);
    EXPECT_EQ(r.frames[7].attrs, r.frames[5].attrs);
    EXPECT_EQ(r.frames[8].kind, "exit");
    QvRun again = run(GetParam(), "r h <PgDn> x q");
    ASSERT_EQ(again.frames.size(), 6u);
    EXPECT_EQ(again.frames[3].rows, again.frames[1].rows);
    EXPECT_EQ(again.frames[3].attrs, again.frames[1].attrs);
}

// A, Y: the About box closes and nothing changes; A, PgDn the same.
TEST_P(QuilvareBuild, AboutBox) {
    save_machine();
    QvRun r = run(GetParam(), script("about"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 6u);
    const Frame& a = r.frames[1];
    EXPECT_EQ(at(a, 5, 7, 1), "\u2554");
    EXPECT_EQ(at(a, 75, 15, 1), "\u255D");
    EXPECT_EQ(at(a, 6, 8, 69), std::string(20, ' ') + kRamp + " QUILVARE.EXE " + kReverse + std::string(23, ' '));
    EXPECT_EQ(at(a, 6, 9, 69), " " + rep("\u2500", 66) + "  ");
    EXPECT_EQ(at(a, 34, 10, 11), "Version 1.0");
    EXPECT_EQ(at(a, 30, 11, 18), "September 23, 1992");
    EXPECT_NE(at(a, 27, 12, 10), std::string(10, ' '));  // the notice
    EXPECT_EQ(at(a, 27, 14, 28), "Press any key to continue...");
    EXPECT_TRUE(all_attr(a, 5, 10, 71, 0x4F));
    for (int i : {2, 4}) {
        EXPECT_EQ(r.frames[i].rows, r.frames[0].rows);
        EXPECT_EQ(r.frames[i].attrs, r.frames[0].attrs);
    }
    EXPECT_EQ(r.frames[3].rows, a.rows);
    ulmak::Machine after = load_machine();
    EXPECT_EQ(after.kbc().output_port(), 0xDD);
}

// R, PgDn: page 2 stays on the screen with the page number set to 1, so
// T toggles the gate and draws page 1.
TEST_P(QuilvareBuild, PgDnOnPage2ThenToggleDrawsPage1) {
    save_machine();
    QvRun r = run(GetParam(), script("pgdn_toggle"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 5u);
    expect_page_2(r.frames[1], kStaleLine);
    EXPECT_EQ(r.frames[2].rows, r.frames[1].rows);
    expect_page_1(r.frames[3], " Unmasked ");
    EXPECT_TRUE(load_machine().a20_unmasked());
}

// T twice on page 1: unmasked, then masked again.
TEST_P(QuilvareBuild, ToggleTwiceOnPage1) {
    save_machine();
    QvRun r = run(GetParam(), script("toggle"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 4u);
    expect_page_1(r.frames[0], "  Masked  ");
    expect_page_1(r.frames[1], " Unmasked ");
    expect_page_1(r.frames[2], "  Masked  ");
    EXPECT_FALSE(load_machine().a20_unmasked());
}

// The test again by R and by T on page 2 shows the same page each time;
// T's own toggle makes no difference, the gate ends masked, and the two
// borrowed bytes hold what they held before.
TEST_P(QuilvareBuild, TestAgainShowsTheSameAndPutsTheBytesBack) {
    m.kbc().set_output_port(0xDF);  // the gate unmasked before the program
    save_machine();
    QvRun r = run(GetParam(), script("test_again"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 6u);
    expect_page_2(r.frames[1], kStaleLine);
    for (int i = 2; i <= 4; ++i) {
        EXPECT_EQ(r.frames[i].rows, r.frames[1].rows) << i;
        EXPECT_EQ(r.frames[i].attrs, r.frames[1].attrs) << i;
    }
    ulmak::Machine after = load_machine();
    EXPECT_FALSE(after.a20_unmasked());
    EXPECT_EQ(after.memory().read(kLow), 0x3C);
    EXPECT_EQ(after.memory().read(kHigh), 0xC3);
}

// The cache is kept in the machine between runs: a second run starts with
// the first run's lines (the host build's, the one of 10040Ah among them;
// the DOS build's own code may have pushed it out after the test) and,
// since each test empties the cache first, shows the same page.
TEST_P(QuilvareBuild, SecondRunOnTheKeptCacheShowsTheSame) {
    save_machine();
    QvRun first = run(GetParam(), "r q");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.frames.size(), 3u);
    expect_page_2(first.frames[1], kStaleLine);
    ulmak::Machine between = load_machine();
    if (GetParam().name == "host") {
        EXPECT_GE(between.cache().find(kHigh), 0);
    }
    QvRun second = run(GetParam(), "r q");
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(second.frames.size(), 3u);
    expect_page_2(second.frames[1], kStaleLine);
    EXPECT_EQ(second.frames[1].attrs, first.frames[1].attrs);
    ulmak::Machine after = load_machine();
    EXPECT_FALSE(after.a20_unmasked());
    EXPECT_EQ(after.memory().read(kLow), 0x3C);
    EXPECT_EQ(after.memory().read(kHigh), 0xC3);
}

TEST_P(QuilvareBuild, LowerCaseQEnds) {
    save_machine();
    QvRun r = run(GetParam(), script("quit_lower"));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[1].kind, "exit");
}

// One argument beginning with q or Q: the version lines and status 2,
// screen untouched. Anything else starts the program.
TEST_P(QuilvareBuild, VersionQuery) {
    save_machine();
    const std::string version =
        "\r\n"
        "quilvare.exe Version 0.1 Sep 15, 1992, Ulmak cache utilities\r\n"
        "\r\n";
    // On DOS the text-mode stream puts a CR before every LF.
    const std::string want = GetParam().name == "dos" ? crlf(version) : version;
    for (const char* arg : {"q", "QUIT", "Quilvare"}) {
        QvRun r = run(GetParam(), "", {arg});
        EXPECT_EQ(r.status, 2) << arg << r.err;
        EXPECT_EQ(r.out, want) << arg;
        EXPECT_TRUE(r.frames.empty() || r.frames.back().rows == std::vector<std::u32string>(25, std::u32string(80, U' ')))
            << arg;
    }
    for (std::vector<std::string> args : {std::vector<std::string>{"x"}, {"q", "x"}, {}}) {
        QvRun r = run(GetParam(), "q", args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(r.frames.size(), 2u);
        expect_page_1(r.frames[0]);
    }
}

// --- the result rows over board settings -------------------------------------
//
// Each case sets up the board with the board tool, runs R and Q, and
// names the rows page 2 shows and what the two test bytes and the gate
// hold afterwards. The rows come from the machine's cache as the board's
// wiring and the processor's registers let it fill and look up lines.

struct BoardCase {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // ulmak-board set ... commands
    RowCells rows[4];
    bool gate_masked_after;
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

#define ROWS(r) {r[0], r[1], r[2], r[3]}

const std::vector<std::string> kA20mWired = {"a20m", "gate"};
const std::vector<std::string> kA20mEnabled = {"reg", "c0", "04"};  // CCR0.A20M

// The gate stays masked while A20M# masks the processor's address too:
// the preparation's second write lands on the lower byte, which every
// row then reads.
const RowCells kMaskedAndHonest[4] = {
    {" 0000:040A ", "Cannot set A20 to Unmasked ", "Masked", " 0000040A ", " 55 ", " AA ", " FAILED "},
    {" FFFF:041A ", "Cannot set A20 to Unmasked ", "  Masked  ", " 0010040A ", " AA ", " AA ", " PASSED "},
    {" 0000:040A ", "", "  Masked  ", " 0000040A ", " 55 ", " AA ", " FAILED "},
    {" FFFF:041A ", "", "  Masked  ", " 0000040A ", " 55 ", " AA ", " FAILED "},
};

const BoardCase kBoardCases[] = {
    {"Defaults", {}, ROWS(kStaleLine), true},
    {"A20mWiredAndEnabled", {kA20mWired, kA20mEnabled}, ROWS(kHonest), true},
    // The pin is wired but CCR0.A20M is clear: the processor ignores it.
    {"A20mWiredNotEnabled", {kA20mWired}, ROWS(kStaleLine), true},
    // NC0: the first 64 Kbytes of every megabyte, 100000h-10FFFFh among
    // them, are not cached, so no line of 10040Ah is ever filled.
    {"Nc0", {{"reg", "c0", "01"}}, ROWS(kHonest), true},
    // ARR2: 100000h, 64 Kbytes, non-cacheable.
    {"RegionOverHighMemory", {{"reg", "c7", "00"}, {"reg", "c8", "10"}, {"reg", "c9", "05"}}, ROWS(kHonest), true},
    {"CacheDisabled", {{"cr0", "40000010"}}, ROWS(kHonest), true},
    // NC1 alone: A0000h-FFFFFh is not cached, the test's lines are.
    {"Nc1", {{"reg", "c0", "02"}}, ROWS(kStaleLine), true},
    // NC0 and NC1: no line of 10040Ah.
    {"Nc0Nc1", {{"reg", "c0", "03"}}, ROWS(kHonest), true},
    // Direct mapped: 0040Ah and 10040Ah share a line slot, so row 12's read
    // of 0040Ah loads its line in place of 10040Ah's, and row 13 reads
    // memory through the masked gate.
    {"DirectMapped", {{"reg", "c0", "40"}}, ROWS(kHonest), true},
    // A board whose gate is stuck masked, A20M# not wired: the
    // preparation's second write lands on 0040Ah, so every row reads AA
    // from memory but row 10, whose line of 10040Ah holds the AA it
    // wrote. The bytes saved beforehand were read without loading a line,
    // so no row sees a line of them.
    {"GateStuckMasked", {{"gate", "masked"}}, ROWS(kMaskedAndHonest), true},
    {"GateStuckMaskedA20mHonest", {{"gate", "masked"}, kA20mWired, kA20mEnabled}, ROWS(kMaskedAndHonest), true},
    // A gate stuck unmasked: FFFF:041A stays 10040Ah, whatever the cache,
    // and the gate cannot be left masked.
    {"GateStuckUnmasked",
     {{"gate", "unmasked"}},
     {kHonest[0],
      kHonest[1],
      {" 0000:040A ", "Cannot clr A20 to masked ", " Unmasked ", " 0000040A ", " 55 ", " 55 ", " PASSED "},
      {" FFFF:041A ", "Cannot set A20 to masked ", " Unmasked ", " 0000040A ", " 55 ", " AA ", " FAILED "}},
     false},
    // An 8042 that takes no byte: the gate stays masked as on a board
    // whose gate is stuck so.
    {"KbcNeverReady", {{"kbc-fault", "never-ready"}, kA20mWired, kA20mEnabled}, ROWS(kMaskedAndHonest), true},
    // An 8042 that switches the gate but never answers the read: the gate
    // reads back masked while the bytes show it switched.
    {"KbcNeverAnswers",
     {{"kbc-fault", "never-answers"}, kA20mWired, kA20mEnabled},
     {{" 0000:040A ", "Cannot set A20 to Unmasked ", "Masked", " 0000040A ", " 55 ", " 55 ", " PASSED "},
      {" FFFF:041A ", "Cannot set A20 to Unmasked ", "  Masked  ", " 0010040A ", " AA ", " AA ", " PASSED "},
      kHonest[2],
      kHonest[3]},
     true},
    // A plain 486 with A20M# not connected keeps the stale line.
    {"Plain486", {{"cpu", "486"}}, ROWS(kStaleLine), true},
    // A 486 honours A20M# whenever it is wired: it has no enable bit.
    {"Plain486A20mWired", {{"cpu", "486"}, kA20mWired}, ROWS(kHonest), true},
};

#undef ROWS

class ResultRows : public QuilvareRuns, public ::testing::WithParamInterface<std::tuple<Build, BoardCase>> {
protected:
    void set_up_board(const BoardCase& c) {
        for (const auto& cmd : c.setup) {
            std::vector<std::string> args = {"set"};
            args.insert(args.end(), cmd.begin(), cmd.end());
            board(args);
        }
    }
};

TEST_P(ResultRows, AsTheBoardDecides) {
    const Build& b = std::get<0>(GetParam());
    const BoardCase& c = std::get<1>(GetParam());
    save_machine();
    set_up_board(c);
    ulmak::Machine before = load_machine();
    QvRun r = run(b, "r q");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 3u);
    expect_page_2(r.frames[1], c.rows);
    ulmak::Machine after = load_machine();
    EXPECT_EQ(after.a20_unmasked(), !c.gate_masked_after);
    EXPECT_EQ(after.memory().read(kLow), 0x3C);
    EXPECT_EQ(after.memory().read(kHigh), 0xC3);
    // What the test changed for its length is back as the user had it.
    EXPECT_EQ(ulmak_test::cache_settings(after), ulmak_test::cache_settings(before));
}

#ifdef QUILVARE_EXE
// The DOS build at every place 16 bytes apart across a kilobyte: the rows
// never depend on where DOS loaded the program.
class RowsAtEveryPlace : public ResultRows {};

TEST_P(RowsAtEveryPlace, SameRows) {
    const BoardCase& c = std::get<1>(GetParam());
    for (unsigned low : ulmak_test::kilobyte_sweep()) {
        SCOPED_TRACE("--low " + std::to_string(low));
        save_machine();
        set_up_board(c);
        QvRun r = run({"dos", ulmak_test::dos_argv(ULMAK_DOS_BIN, QUILVARE_EXE, low)}, "r q");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.frames.size(), 3u);
        expect_page_2(r.frames[1], c.rows);
        if (HasFailure()) break;
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Builds, QuilvareBuild, ::testing::ValuesIn(builds()),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Boards, ResultRows,
                         ::testing::Combine(::testing::ValuesIn(verdict_builds()), ::testing::ValuesIn(kBoardCases)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

#ifdef QUILVARE_EXE
std::vector<BoardCase> sweep_cases() {
    std::vector<BoardCase> out;
    for (const BoardCase& c : kBoardCases)
        for (const char* name : {"Defaults", "DirectMapped", "Plain486"})
            if (std::string(c.name) == name) out.push_back(c);
    return out;
}
INSTANTIATE_TEST_SUITE_P(Boards, RowsAtEveryPlace,
                         ::testing::Combine(::testing::Values(Build{"dos", {}}), ::testing::ValuesIn(sweep_cases())),
                         [](const auto& info) { return std::string(std::get<1>(info.param).name); });
#endif

#ifdef QUILVARE_EXE
// Every scenario script on both builds from the same machine: the same
// frames cell for cell and attribute for attribute, the same status and
// output, the same gate and memory afterwards.
class BothBuilds : public QuilvareRuns, public ::testing::WithParamInterface<std::string> {};

TEST_P(BothBuilds, SameFrames) {
    std::string keys = script(GetParam());
    save_machine();
    QvRun host = run(builds()[0], keys);
    ulmak::Machine host_after = load_machine();
    save_machine();
    QvRun dos = run(builds()[1], keys);
    ulmak::Machine dos_after = load_machine();
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(dos.status, host.status) << dos.err;
    EXPECT_EQ(dos.out, crlf(host.out));
    ASSERT_EQ(dos.frames.size(), host.frames.size());
    for (std::size_t i = 0; i < host.frames.size(); ++i) {
        EXPECT_EQ(dos.frames[i].kind, host.frames[i].kind) << "frame " << i + 1;
        EXPECT_EQ(dos.frames[i].rows, host.frames[i].rows) << "frame " << i + 1;
        EXPECT_EQ(dos.frames[i].attrs, host.frames[i].attrs) << "frame " << i + 1;
    }
    EXPECT_EQ(dos_after.kbc().output_port(), host_after.kbc().output_port());
    EXPECT_EQ(dos_after.memory().read(kLow), host_after.memory().read(kLow));
    EXPECT_EQ(dos_after.memory().read(kHigh), host_after.memory().read(kHigh));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BothBuilds, ::testing::ValuesIn(scenario_names()),
                         [](const auto& info) { return info.param; });
#endif
