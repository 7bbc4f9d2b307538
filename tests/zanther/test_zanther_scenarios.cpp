// ZANTHER run as a user runs it: the host `zanther`, and ZANTHER.EXE under
// the emulation runner, with key scripts and a FAT diskette image made by
// mkfs.fat in drive A:. The frames show every cell and attribute of the
// status page, the result windows with their dump rows, the boxes and the
// help windows; the exit status is the last failed read's DOS error code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "diskette_images.h"
#include "load_places.h"
#include "board/state_text.h"
#include "scratch_dir.h"
#include "screen_frames.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using screen_frames::Frame;
using screen_frames::at;
using screen_frames::attr;
using screen_frames::crlf;

namespace {

const std::string kRamp = "\u2591\u2591\u2592\u2592\u2593\u2593";
const std::string kReverse = "\u2593\u2593\u2592\u2592\u2591\u2591";

std::string rep(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

using ulmak_test::file_text;

// Whether every cell of a rectangle (screen coordinates) has attribute a.
bool all_attr(const Frame& f, unsigned left, unsigned top, unsigned right, unsigned bottom, unsigned a) {
    for (unsigned r = top; r <= bottom; ++r)
        for (unsigned c = left; c <= right; ++c)
            if (attr(f, c, r) != a) return false;
    return true;
}
bool same_screen(const Frame& a, const Frame& b) {
    return a.rows == b.rows && a.attrs == b.attrs;
}

struct Build {
    std::string name;
    bool dos;
    unsigned low = 0;  // bytes DOS keeps below the program (ulmak-dos --low)
};

std::vector<Build> builds() {
    std::vector<Build> b = {{"host", false}};
#ifdef ZANTHER_EXE
    b.push_back({"dos", true});
#endif
    return b;
}

// The host program and the DOS executable at three places DOS may load it.
std::vector<Build> verdict_builds() {
    std::vector<Build> b = {{"host", false}};
#ifdef ZANTHER_EXE
    for (const auto& place : ulmak_test::load_places(ZANTHER_EXE)) b.push_back({"dos_" + place.name, true, place.low});
#endif
    return b;
}

struct ZRun {
    int status = -1;
    std::string out, err;
    std::vector<Frame> frames;
};

class ZantherTest : public ulmak_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // No address region over the program or video memory: the DOS
        // build's own code, stack and screen pass through the 1 KB cache
        // as on the hardware.
        m.power_on(ulmak::CpuModel::Ulmak);
        image = dir / "boot.img";
        ulmak_test::make_fat_image(image, 1440);
        std::string error;
        ASSERT_TRUE(m.insert_diskette(0, image.string(), error)) << error;
        // Nothing has read A: since the board was switched on: its
        // media-state byte is 0 until ZANTHER has DOS read the drive.
    }

    void tool(const std::vector<std::string>& argv) {
        ulmak_test::ProcessOptions opt;
        opt.env = {{"ULMAK_MACHINE", state.string()}};
        opt.cwd = dir;
        auto r = ulmak_test::run_process(argv, opt);
        ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    }

    // Saves m, runs the board commands and TAV's key script given on that
    // machine, then the program with keys.
    ZRun run(bool dos, const std::string& keys, std::vector<std::string> args = {},
            const std::vector<std::vector<std::string>>& board = {}, const std::string& tav_keys = "",
            unsigned low = 0) {
        std::ofstream(state, std::ios::binary) << ulmak::format_state(m);
        for (auto cmd : board) {
            cmd.insert(cmd.begin(), BOARD_BIN);
            tool(cmd);
        }
        if (!tav_keys.empty()) {
            ulmak_test::ProcessOptions opt;
            opt.env = {{"ULMAK_MACHINE", state.string()}, {"ULMAK_KEYS", tav_keys}};
            opt.cwd = dir;
            EXPECT_EQ(ulmak_test::run_process({TAV_BIN}, opt).status, 0);
        }
        shown_before_run = shown_settings();
        fs::path screen = dir / "frames.txt";
        fs::remove(screen);
        ulmak_test::ProcessOptions opt;
        opt.env = {{"ULMAK_MACHINE", state.string()}, {"ULMAK_SCREEN", screen.string()}, {"ULMAK_KEYS", keys}};
        opt.cwd = dir;
#ifdef ZANTHER_EXE
        if (dos) {
            auto argv = ulmak_test::dos_argv(ULMAK_DOS_BIN, ZANTHER_EXE, low);
            args.insert(args.begin(), argv.begin(), argv.end());
        }
#endif
        if (!dos) args.insert(args.begin(), ZANTHER_BIN);
        auto r = ulmak_test::run_process(args, opt);
        ZRun out{r.status, r.out, r.err, {}};
        std::string error;
        EXPECT_TRUE(screen_frames::parse(fs::exists(screen) ? file_text(screen) : "", out.frames, error)) << error;
        return out;
    }

    ulmak::Machine load_state() {
        ulmak::Machine out;
        std::string error;
        EXPECT_TRUE(ulmak::parse_state(file_text(state), out, error)) << error;
        return out;
    }

    // The lines of `ulmak-board show` that give CR0 and the registers, raw
    // and decoded.
    std::vector<std::string> shown_settings() {
        ulmak_test::ProcessOptions opt;
        opt.env = {{"ULMAK_MACHINE", state.string()}};
        auto r = ulmak_test::run_process({BOARD_BIN, "show"}, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("CR0 ") || line.starts_with("  CCR") || line.starts_with("  ARR")) lines.push_back(line);
        EXPECT_EQ(lines.size(), 21u);  // CR0, 14 registers, CCR0, CCR1 and ARR1-ARR4 decoded
        return lines;
    }

    ulmak::Machine m;
    std::vector<std::string> shown_before_run;  // as the program found them
    fs::path image;
};

// --- the status page ------------------------------------------------------------

struct StatusCase {
    const char* name;
    ulmak::CpuModel model;
    std::uint32_t cr0, eflags;
    std::uint8_t kbc_port;
    const char *type, *mode, *a20, *cache, *cache_mode;
};

class StatusPage : public ZantherTest, public ::testing::WithParamInterface<StatusCase> {};

// Every cell and attribute of the first frame, then the exit frame.
TEST_P(StatusPage, EveryCell) {
    const StatusCase& c = GetParam();
    m.cpu().set_model(c.model);
    m.cpu().write_cr0(c.cr0);
    m.cpu().set_eflags(c.eflags);
    m.kbc().set_output_port(c.kbc_port);
    ZRun r = run(false, "q");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.frames.size(), 2u);
    const Frame& f = r.frames[0];

    EXPECT_EQ(at(f, 1, 1, 80), sp(29) + kRamp + " DMA Test " + kReverse + sp(19) + "pg 1 of 1 ");
    EXPECT_TRUE(all_attr(f, 1, 1, 80, 1, 0x70));

    EXPECT_EQ(at(f, 1, 2, 80), "\u2554" + rep("\u2550", 78) + "\u2557");
    EXPECT_EQ(at(f, 1, 18, 80), "\u255A" + rep("\u2550", 78) + "\u255D");
    // The interior: the page text, then the values written over it.
    std::vector<std::string> rows(15, sp(78));
    rows[0] = sp(33) + "Main Status" + sp(34);
    rows[2] = "   CPU Type          :" + sp(56);
    rows[4] = "   CPU Operating Mode:" + sp(17) + "System A20 Gate Signal:" + sp(16);
    rows[10] = "   CPU Internal Cache:" + sp(15) + "Mode:" + sp(36);
    rows[14] = sp(19) + "Ready to run test...Press(R)un to begin!" + sp(19);
    auto put = [&](unsigned x, unsigned y, const std::string& s) { rows[y - 1].replace(x - 1, s.size(), s); };
    put(25, 3, std::string(" ") + c.type);
    put(64, 5, c.a20);
    put(25, 5, c.mode);
    put(25, 11, c.cache);
    put(44, 11, c.cache_mode);
    for (unsigned y = 1; y <= 15; ++y) {
        if (y == 2) {
            EXPECT_EQ(at(f, 2, 4, 78), " " + rep("\u2500", 76) + " ");
            continue;
        }
        EXPECT_EQ(at(f, 2, y + 2, 78), rows[y - 1]) << "interior row " << y;
    }
    // Attributes: white on blue, values yellow on black.
    struct Value {
        unsigned x, y, n;
    } values[] = {{25, 3, 12},
                  {64, 5, static_cast<unsigned>(std::strlen(c.a20))},
                  {25, 5, static_cast<unsigned>(std::strlen(c.mode))},
                  {25, 11, static_cast<unsigned>(std::strlen(c.cache))},
                  {44, 11, static_cast<unsigned>(std::strlen(c.cache_mode))}};
    for (unsigned y = 2; y <= 18; ++y)
        for (unsigned x = 1; x <= 80; ++x) {
            unsigned want = 0x1F;
            for (const Value& v : values)
                if (y == v.y + 2 && x >= v.x + 1 && x < v.x + 1 + v.n) want = 0x0E;
            ASSERT_EQ(attr(f, x, y), want) << "column " << x << " row " << y;
        }

    EXPECT_EQ(at(f, 1, 19, 80),
              kReverse + sp(13) + "Active \"Hot\" keys are enclosed in parenthesis()" + sp(8) + kRamp);
    EXPECT_TRUE(all_attr(f, 1, 19, 80, 19, 0x70));

    const std::string v = "\u2551", bar = "\u2502";
    EXPECT_EQ(at(f, 1, 20, 80), "\u2554" + rep("\u2550", 36) + "\u2564" + rep("\u2550", 28) + "\u2564" +
                                    rep("\u2550", 12) + "\u2557");
    EXPECT_EQ(at(f, 1, 21, 80), v + sp(5) + "Run test on drive [-A-]" + sp(8) + bar + sp(28) + bar + sp(3) + "(H)elp" +
                                    sp(3) + v);
    EXPECT_EQ(at(f, 1, 22, 80),
              v + sp(23) + "[-B-]" + sp(8) + bar + sp(7) + "Main (S)tatus" + sp(8) + bar + sp(3) + "Abou(t)" + sp(2) + v);
    EXPECT_EQ(at(f, 1, 23, 80),
              v + sp(8) + "(I)nvalidate Cache" + sp(10) + bar + sp(28) + bar + sp(3) + "(Q)uit" + sp(3) + v);
    EXPECT_EQ(at(f, 1, 24, 80), "\u255A" + rep("\u2550", 36) + "\u2567" + rep("\u2550", 28) + "\u2567" +
                                    rep("\u2550", 12) + "\u255D");
    const unsigned hot[][2] = {{27, 21}, {27, 22}, {11, 23}, {52, 22}, {72, 21}, {76, 22}, {72, 23}};
    for (unsigned y = 20; y <= 24; ++y)
        for (unsigned x = 1; x <= 80; ++x) {
            bool is_hot = std::any_of(std::begin(hot), std::end(hot), [&](auto& h) { return h[0] == x && h[1] == y; });
            ASSERT_EQ(attr(f, x, y), is_hot ? 0x1Cu : 0x1Fu) << "column " << x << " row " << y;
        }
    EXPECT_EQ(at(f, 1, 25, 80), sp(80));
    EXPECT_TRUE(all_attr(f, 1, 25, 80, 25, 0x07));

    // Left behind: a blank screen, light grey on black.
    const Frame& e = r.frames[1];
    EXPECT_EQ(e.kind, "exit");
    for (unsigned y = 1; y <= 25; ++y) EXPECT_EQ(at(e, 1, y, 80), sp(80));
    EXPECT_TRUE(all_attr(e, 1, 1, 80, 25, 0x07));
}

INSTANTIATE_TEST_SUITE_P(
    Machines, StatusPage,
    ::testing::Values(StatusCase{"UlmakPowerOn", ulmak::CpuModel::Ulmak, 0x00000010, 0x00000202, 0xDD, "   Ulmak   ",
                                 "   Real  ", "  Masked  ", "  Enabled ", " Write-Through "},
                      StatusCase{"Plain486ProtectedCacheOff", ulmak::CpuModel::I486, 0x60000011, 0x00000202, 0xDF,
                                 "   Intel   ", " Protected ", " Unmasked ", " Disabled ", " No Write Through "},
                      StatusCase{"Vm86", ulmak::CpuModel::Ulmak, 0x00000011, 0x00020202, 0xDF, "   Ulmak   ",
                                 "   VM86    ", " Unmasked ", "  Enabled ", " Write-Through "}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the test run ------------------------------------------------------------------

// The dump rows of a window whose interior starts at screen column left:
// address, bytes and characters of offsets 0 to 2Bh.
void expect_dump(const Frame& f, unsigned left, const std::vector<std::uint8_t>& bytes, const std::string& where) {
    for (unsigned r = 4; r <= 14; ++r) {
        unsigned off = 4 * (r - 4);
        char addr[16], hex[32] = " ";
        std::snprintf(addr, sizeof addr, "8000:%04X", off);
        std::string chars;
        for (unsigned i = 0; i < 4; ++i) {
            std::uint8_t b = bytes[off + i];
            std::snprintf(hex + 1 + 3 * i, 4, "%02X ", b);
            if (b == 0x7F)
                chars += "\u2302";  // code page 437's house
            else
                chars += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
        }
        unsigned row = r + 2;
        EXPECT_EQ(at(f, left + 3, row, 9), addr) << where << " row " << r;
        EXPECT_EQ(at(f, left + 14, row, 13), hex) << where << " row " << r;
        EXPECT_EQ(at(f, left + 28, row, 4), chars) << where << " row " << r;
        EXPECT_TRUE(all_attr(f, left + 3, row, left + 11, row, 0x0E)) << where << " row " << r;
        EXPECT_TRUE(all_attr(f, left + 14, row, left + 26, row, 0x0E)) << where << " row " << r;
        EXPECT_TRUE(all_attr(f, left + 28, row, left + 31, row, 0x0E)) << where << " row " << r;
    }
}

// One window: frame, heading, verdict, dump.
void expect_window(const Frame& f, bool after, const std::string& verdict, const std::vector<std::uint8_t>& bytes,
                   const std::string& where) {
    unsigned left = after ? 41 : 1;
    EXPECT_EQ(at(f, left, 2, 40), "\u2554" + rep("\u2550", 38) + "\u2557") << where;
    EXPECT_EQ(at(f, left, 18, 40), "\u255A" + rep("\u2550", 38) + "\u255D") << where;
    std::string heading = after ? sp(6) + "Cache Memory After DMA " : sp(4) + "Cache Memory Before DMA ";
    EXPECT_EQ(at(f, left + 1, 3, static_cast<unsigned>(heading.size())), heading) << where;
    std::string rule = after ? " " + rep("\u2500", 9) + " floppy sector 0 " + rep("\u2500", 10)
                             : " " + rep("\u2500", 9) + " memory w/r " + rep("\u2500", 13);
    EXPECT_EQ(at(f, left + 1, 4, after ? 37 : 35), rule) << where;
    EXPECT_EQ(at(f, left + 30, 3, 8), " " + verdict + " ") << where;
    EXPECT_TRUE(all_attr(f, left + 30, 3, left + 37, 3, 0x82)) << where;
    EXPECT_TRUE(all_attr(f, left, 2, left + 39, 2, 0x1F)) << where;
    EXPECT_TRUE(all_attr(f, left + 1, 4, left + 38, 5, 0x1F)) << where;
    EXPECT_TRUE(all_attr(f, left + 1, 17, left + 38, 17, 0x1F)) << where;
    expect_dump(f, left + 1, bytes, where);
}

// A board set-up and the verdicts ZANTHER shows on it: key A, then I.
struct RunCase {
    const char* name;
    std::vector<std::vector<std::string>> board;  // ulmak-board commands
    std::string tav_keys;                         // a TAV run before, if any
    bool sector_all_55;                           // the image's boot sector overwritten with 55h
    const char *before, *after, *retest;
};

class TestRun : public ZantherTest, public ::testing::WithParamInterface<std::tuple<RunCase, Build>> {
protected:
    // Keys A, I, S: both windows after A, the after-DMA window again after
    // I, then the status page as it was at the start (CR0 as the user had
    // it).
    static constexpr const char* kKeys = "a i s q";
    void expect_verdicts(const RunCase& c, const ZRun& r) {
        std::vector<std::uint8_t> boot = ulmak_test::file_bytes(image, 512);
        std::vector<std::uint8_t> pattern(512, 0x55);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.frames.size(), 5u);
        EXPECT_TRUE(same_screen(r.frames[3], r.frames[0]));
        const Frame& tested = r.frames[1];
        expect_window(tested, false, c.before, pattern, "before");
        // A stale after-DMA window shows the pattern; else the boot sector.
        expect_window(tested, true, c.after, std::string(c.after) == "FAILED" ? pattern : boot, "after");
        // The retest redraws the after-DMA window from memory; the
        // before-DMA window stays.
        const Frame& retested = r.frames[2];
        expect_window(retested, false, c.before, pattern, "before, retest");
        expect_window(retested, true, c.retest, boot, "after, retest");
        // The status page's lower frame rows are untouched.
        EXPECT_EQ(at(tested, 1, 19, 80), at(r.frames[0], 1, 19, 80));
        EXPECT_EQ(at(tested, 1, 24, 80), at(r.frames[0], 1, 24, 80));
    }
};

TEST_P(TestRun, WindowsShowTheVerdicts) {
    const RunCase& c = std::get<0>(GetParam());
    const Build& b = std::get<1>(GetParam());
    if (c.sector_all_55) {
        std::fstream img(image, std::ios::binary | std::ios::in | std::ios::out);
        std::string pattern(512, '\x55');
        img.write(pattern.data(), 512);
    }
    ZRun r = run(b.dos, kKeys, {}, c.board, c.tav_keys, b.low);
    expect_verdicts(c, r);
    // CR0 and the registers, which the test changes for its length, are
    // back as the user had them.
    EXPECT_EQ(shown_settings(), shown_before_run);
}

// On the board's defaults the cache is on, FLSH# is not wired and BARB is
// clear: the DMA write leaves the lines of the test region stale, and only
// I (the invalidation) shows the boot sector.
const RunCase kRunCases[] = {
    {"Defaults", {}, "", false, "PASSED", "FAILED", "PASSED"},
    // Direct mapped: the program's own code shares line slots with the
    // test region, and still only the test's reads load lines.
    {"DirectMapped", {{"set", "reg", "c0", "40"}}, "", false, "PASSED", "FAILED", "PASSED"},
    // NC0 and NC1 leave 80000h cacheable.
    {"Nc0Nc1", {{"set", "reg", "c0", "03"}}, "", false, "PASSED", "FAILED", "PASSED"},
    // A plain 486: no configuration registers, FLSH# not wired.
    {"Plain486", {{"set", "cpu", "486"}}, "", false, "PASSED", "FAILED", "PASSED"},
    {"Plain486FlshWired", {{"set", "cpu", "486"}, {"set", "flsh", "dma"}}, "", false, "PASSED", "PASSED", "PASSED"},
    {"CacheOffWithTav", {}, "O Y q", false, "PASSED", "PASSED", "PASSED"},
    {"NcrOver80000h", {{"set", "reg", "ca", "00"}, {"set", "reg", "cb", "08"}, {"set", "reg", "cc", "01"}}, "", false,
     "PASSED", "PASSED", "PASSED"},
    {"Barb", {{"set", "reg", "c0", "20"}}, "", false, "PASSED", "PASSED", "PASSED"},
    {"FlushWithFlshWired", {{"set", "flsh", "dma"}, {"set", "reg", "c0", "10"}}, "", false, "PASSED", "PASSED",
     "PASSED"},
    {"FlushWithoutFlsh", {{"set", "reg", "c0", "10"}}, "", false, "PASSED", "FAILED", "PASSED"},
    {"FlshWiredFlushClear", {{"set", "flsh", "dma"}}, "", false, "PASSED", "FAILED", "PASSED"},
    // Memory holds the pattern after the read too: FAILED from the cache or not.
    {"SectorAll55", {}, "", true, "PASSED", "FAILED", "FAILED"},
};

INSTANTIATE_TEST_SUITE_P(Board, TestRun,
                         ::testing::Combine(::testing::ValuesIn(kRunCases), ::testing::ValuesIn(verdict_builds())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

#ifdef ZANTHER_EXE
// ZANTHER.EXE at every place 16 bytes apart across a kilobyte: the
// verdicts never depend on where DOS loaded the program.
class VerdictsAtEveryPlace : public TestRun {};

TEST_P(VerdictsAtEveryPlace, SameVerdicts) {
    const RunCase& c = std::get<0>(GetParam());
    for (unsigned low : ulmak_test::kilobyte_sweep()) {
        SCOPED_TRACE("--low " + std::to_string(low));
        expect_verdicts(c, run(true, kKeys, {}, c.board, c.tav_keys, low));
        if (HasFailure()) break;
    }
}

std::vector<RunCase> sweep_cases() {
    std::vector<RunCase> out;
    for (const RunCase& c : kRunCases)
        for (const char* name : {"Defaults", "DirectMapped", "Plain486"})
            if (std::string(c.name) == name) out.push_back(c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Board, VerdictsAtEveryPlace,
                         ::testing::Combine(::testing::ValuesIn(sweep_cases()), ::testing::Values(Build{"dos", true})),
                         [](const auto& info) { return std::string(std::get<0>(info.param).name); });
#endif

// --- failed reads and empty drives ------------------------------------------------

// The diskette is taken out (or its image goes away) after a test has
// read the drive, or the image is cut short: the BIOS still holds the
// drive's media byte, so the test runs; the read fails, the after-DMA
// window shows the unchanged pattern, FAILED, and the drive box; the exit
// status is the read's DOS error code.
struct FailCase {
    const char* name;
    enum { Eject, Remove, CutShort } how;
    int status;
};

class FailedRead : public ZantherTest, public ::testing::WithParamInterface<std::tuple<FailCase, Build>> {};

TEST_P(FailedRead, ShowsFailedAndTheBoxAndExitsWithTheCode) {
    const FailCase& c = std::get<0>(GetParam());
    const bool dos = std::get<1>(GetParam()).dos;
    std::vector<std::vector<std::string>> board;
    if (c.how == FailCase::CutShort) {
        fs::resize_file(image, 300);
    } else {
        ZRun first = run(dos, "a q");
        ASSERT_EQ(first.status, 0) << first.err;
        m = load_state();
        if (c.how == FailCase::Remove)
            fs::remove(image);
        else
            board = {{"eject", "a"}};
    }
    ZRun r = run(dos, "a x q", {}, board);
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_EQ(r.frames.size(), 4u);
    std::vector<std::uint8_t> pattern(512, 0x55);
    const Frame& f = r.frames[1];
    EXPECT_EQ(at(f, 71, 3, 8), " FAILED ");
    EXPECT_EQ(at(f, 53, 8, 16), "Drive not ready!");
    EXPECT_EQ(at(f, 49, 10, 28), "Press any key to continue...");
    EXPECT_TRUE(all_attr(f, 43, 7, 78, 11, 0x4F));
    // The box closed: both windows, the after-DMA one with the pattern.
    expect_window(r.frames[2], false, "PASSED", pattern, "before");
    expect_window(r.frames[2], true, "FAILED", pattern, "after");
}

INSTANTIATE_TEST_SUITE_P(Images, FailedRead,
                         ::testing::Combine(::testing::Values(FailCase{"Ejected", FailCase::Eject, 2},
                                                              FailCase{"Removed", FailCase::Remove, 2},
                                                              FailCase{"CutShort", FailCase::CutShort, 8}),
                                            ::testing::ValuesIn(builds())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class Drives : public ZantherTest, public ::testing::WithParamInterface<Build> {};

// A diskette in B: that nothing has read since the board was switched on:
// its media byte is still 0, and B has DOS read the drive first, then runs
// the test. The BIOS has set the byte by a store of the processor.
TEST_P(Drives, UnreadDiskIsFoundFirst) {
    m.eject_diskette(0);
    std::string error;
    ASSERT_TRUE(m.insert_diskette(1, image.string(), error)) << error;
    ZRun r = run(GetParam().dos, "b q");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 3u);
    std::vector<std::uint8_t> pattern(512, 0x55);
    expect_window(r.frames[1], false, "PASSED", pattern, "before");
    expect_window(r.frames[1], true, "FAILED", pattern, "after");
    EXPECT_EQ(load_state().bus_read(0x491), 0x17);
}

// Started with A: empty, A shows the box; after quitting, the diskette is
// put in with the board tool and ZANTHER started again: A finds it and
// runs the test, although an earlier run may have left a line of the
// BIOS data area in the cache.
TEST_P(Drives, DiskInsertedBetweenRunsIsFound) {
    m.eject_diskette(0);
    ZRun first = run(GetParam().dos, "a x q");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.frames.size(), 4u);
    EXPECT_EQ(at(first.frames[1], 53, 8, 16), "Drive not ready!");
    m = load_state();
    ZRun second = run(GetParam().dos, "a q", {}, {{"insert", "a", image.string()}});
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(second.frames.size(), 3u);
    expect_window(second.frames[1], true, "FAILED", std::vector<std::uint8_t>(512, 0x55), "after");
}

// A or B on an empty drive shows only the box (no DOS prompt), over
// whatever was shown, which comes back cell for cell; nothing else
// changes (exit status 0).
TEST_P(Drives, EmptyDriveShowsOnlyTheBox) {
    m.eject_diskette(0);
    ZRun r = run(GetParam().dos, "a x b x q");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.frames.size(), 6u);
    const Frame& page = r.frames[0];
    for (unsigned k : {1u, 3u}) {
        const Frame& f = r.frames[k];
        EXPECT_EQ(at(f, 43, 7, 36), "\u2554" + rep("\u2550", 34) + "\u2557");
        EXPECT_EQ(at(f, 44, 8, 34), sp(9) + "Drive not ready!" + sp(9));
        EXPECT_EQ(at(f, 44, 9, 34), sp(34));
        EXPECT_EQ(at(f, 44, 10, 34), sp(5) + "Press any key to continue..." + sp(1));
        EXPECT_EQ(at(f, 43, 11, 36), "\u255A" + rep("\u2550", 34) + "\u255D");
        EXPECT_TRUE(all_attr(f, 43, 7, 78, 11, 0x4F));
        // Outside the box, the status page.
        EXPECT_EQ(at(f, 1, 6, 42), at(page, 1, 6, 42));
        EXPECT_EQ(at(f, 1, 12, 80), at(page, 1, 12, 80));
        EXPECT_TRUE(same_screen(r.frames[k + 1], page)) << "frame " << k + 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Drives, ::testing::ValuesIn(builds()), [](const auto& info) { return info.param.name; });

// B on an empty drive after a test run on A: the box over the windows,
// then the windows again; the exit status stays the run's.
TEST_F(ZantherTest, EmptyDriveKeepsTheLastRun) {
    ZRun r = run(false, "a b x i q");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.frames.size(), 6u);
    std::vector<std::uint8_t> pattern(512, 0x55);
    expect_window(r.frames[1], true, "FAILED", pattern, "run");
    EXPECT_EQ(at(r.frames[2], 53, 8, 16), "Drive not ready!");
    EXPECT_TRUE(same_screen(r.frames[3], r.frames[1]));
    // I redraws the after-DMA window of drive A:'s run: the invalidated
    // cache now reads the boot sector (B read nothing); the rest stays.
    const Frame& retested = r.frames[4];
    expect_window(retested, true, "PASSED", ulmak_test::file_bytes(image, 512), "retest");
    for (unsigned y = 1; y <= 25; ++y) {
        EXPECT_EQ(at(retested, 1, y, 40), at(r.frames[1], 1, y, 40)) << "row " << y;
        if (y == 1 || y >= 19) {
            EXPECT_EQ(at(retested, 41, y, 40), at(r.frames[1], 41, y, 40)) << "row " << y;
        }
    }
}

// --- the board tool while ZANTHER runs --------------------------------------------------

// A fresh board with A: empty and FLUSH set in CCR0 (at rest, before the
// run). A says "Drive not ready!"; while ZANTHER waits, the diskette goes
// in with the board tool, and A runs the test. While the after-DMA window
// shows FAILED, the board tool shows the stale lines of 80000h in the
// cache and the boot sector in memory behind them. FLSH# wired to the DMA
// detector, again while ZANTHER waits, the next A shows PASSED. The
// machine is saved with what the board tool changed.
class LiveBoard : public ZantherTest, public ::testing::WithParamInterface<Build> {
protected:
    ulmak_test::ProcessResult board(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {BOARD_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        ulmak_test::ProcessOptions opt;
        opt.env = {{"ULMAK_MACHINE", state.string()}};
        return ulmak_test::run_process(argv, opt);
    }
};

TEST_P(LiveBoard, DisketteInAndFlshWiredWhileZantherRuns) {
    m.eject_diskette(0);
    std::ofstream(state, std::ios::binary) << ulmak::format_state(m);
    tool({BOARD_BIN, "set", "reg", "c0", "10"});

    const fs::path screen = dir / "frames.txt", inserted = dir / "inserted", looked = dir / "looked";
    ulmak_test::ProcessOptions opt;
    opt.env = {{"ULMAK_MACHINE", state.string()},
               {"ULMAK_SCREEN", screen.string()},
               {"ULMAK_KEYS", "a x <wait:" + inserted.string() + "> a <wait:" + looked.string() + "> a q"}};
    opt.cwd = dir;
    opt.timeout = std::chrono::seconds(60);
    std::vector<std::string> argv = {ZANTHER_BIN};
#ifdef ZANTHER_EXE
    if (GetParam().dos) argv = ulmak_test::dos_argv(ULMAK_DOS_BIN, ZANTHER_EXE, 0);
#endif
    ulmak_test::ChildProcess zanther(argv, opt);

    // The status page again after the box: in goes the diskette.
    ASSERT_TRUE(ulmak_test::wait_for_frame(screen, 3));
    auto r = board({"insert", "a", image.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(inserted).close();

    // The windows of the test, the after-DMA one stale.
    ASSERT_TRUE(ulmak_test::wait_for_frame(screen, 4));
    r = board({"cache"});
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned stale = 0;
    std::istringstream lines(r.out);
    // "  set   0 way 0  00080000: 55 55 55 55": lines of 80000h-801FFh.
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("  set ") && line.size() == 38 && (line.substr(17, 6) == "000800" ||
                                                                line.substr(17, 6) == "000801") &&
            line.ends_with(": 55 55 55 55"))
            ++stale;
    // The host build's own code never touches the cache; ZANTHER.EXE's
    // fetches after the test take some of the test's line slots.
    if (GetParam().dos)
        EXPECT_GT(stale, 0u) << r.out;
    else
        EXPECT_EQ(stale, 128u) << r.out;
    r = board({"mem", "80000", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string boot_line = "00080000:";
    for (std::uint8_t b : ulmak_test::file_bytes(image, 16)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        boot_line += hex;
    }
    EXPECT_EQ(r.out, boot_line + "\n");
    r = board({"set", "flsh", "dma"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(looked).close();

    ulmak_test::ProcessResult end = zanther.finish();
    EXPECT_EQ(end.status, 0) << end.err;
    std::vector<Frame> frames;
    std::string error;
    ASSERT_TRUE(screen_frames::parse(file_text(screen), frames, error)) << error;
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(at(frames[1], 53, 8, 16), "Drive not ready!");
    const std::vector<std::uint8_t> pattern(512, 0x55), boot = ulmak_test::file_bytes(image, 512);
    expect_window(frames[3], false, "PASSED", pattern, "first test, before");
    expect_window(frames[3], true, "FAILED", pattern, "first test, after");
    expect_window(frames[4], true, "PASSED", boot, "FLSH# wired, after");
    ulmak::Machine saved = load_state();
    EXPECT_EQ(saved.wiring().flsh, ulmak::FlshWiring::Dma);
    ASSERT_TRUE(saved.diskettes().image(0));
    EXPECT_EQ(saved.diskettes().image(0)->path, image.string());
}

INSTANTIATE_TEST_SUITE_P(Builds, LiveBoard, ::testing::ValuesIn(builds()),
                         [](const auto& info) { return info.param.name; });

// --- keys ----------------------------------------------------------------------------

// PgUp, PgDn, R, S and I (before any run) leave the status page as it is;
// S after a run brings it back, and I after S draws nothing.
TEST_F(ZantherTest, KeysThatLeaveTheStatusPage) {
    ZRun r = run(false, "<PgUp> <PgDn> r R s i <F1> a s i q");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.frames.size(), 12u);
    for (unsigned k = 1; k <= 7; ++k) EXPECT_TRUE(same_screen(r.frames[k], r.frames[0])) << "frame " << k + 1;
    // The board's defaults leave the cache stale after the read.
    EXPECT_EQ(at(r.frames[8], 71, 3, 8), " FAILED ");
    EXPECT_TRUE(same_screen(r.frames[9], r.frames[0]));
    EXPECT_TRUE(same_screen(r.frames[10], r.frames[0]));
}

// H shows the page help, G the general help over it, and each closes on a
// key back to what was below; T shows the About box.
TEST_F(ZantherTest, HelpWindowsAndAboutBox) {
    ZRun r = run(false, "h g x x t x a h g x x q");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.frames.size(), 13u);
    const Frame& page_help = r.frames[1];
    EXPECT_EQ(at(page_help, 5, 5, 71), "\u2554" + rep("\u2550", 69) + "\u2557");
    EXPECT_EQ(at(page_help, 6, 6, 44), sp(25) + kRamp + "  Help " + kReverse);
    EXPECT_EQ(at(page_help, 6, 8, 68), " First, this program will dectect if a Ulmak Pelor cpu is installed ");
    EXPECT_EQ(at(page_help, 6, 20, 64), sp(6) + "Press G for (G)eneral Help or any other key to continue...");
    EXPECT_TRUE(all_attr(page_help, 5, 5, 75, 21, 0x2F));
    const Frame& general = r.frames[2];
    EXPECT_EQ(at(general, 3, 3, 76), "\u2554" + rep("\u2550", 74) + "\u2557");
    EXPECT_EQ(at(general, 4, 4, 49), sp(23) + kRamp + " General Help " + kReverse);
    EXPECT_EQ(at(general, 4, 9, 66), "  All memory managers must be removed from the CONFIG.SYS file!!! ");
    EXPECT_EQ(at(general, 4, 18, 74),
              " (I) provides a way to \"invalidate\" the internal cache after the" + sp(10));
    EXPECT_EQ(at(general, 4, 21, 50), sp(24) + "Press any key to return...");
    EXPECT_EQ(at(general, 4, 22, 74), sp(74));
    EXPECT_TRUE(all_attr(general, 3, 3, 78, 23, 0x2F));
    EXPECT_TRUE(same_screen(r.frames[3], page_help));
    EXPECT_TRUE(same_screen(r.frames[4], r.frames[0]));
    const Frame& about = r.frames[5];
    EXPECT_EQ(at(about, 6, 8, 46), sp(20) + kRamp + " ZANTHER.EXE " + kReverse + " ");
    EXPECT_EQ(at(about, 6, 9, 68), " " + rep("\u2500", 66) + " ");
    EXPECT_EQ(at(about, 6, 10, 39), sp(27) + "Version 1.0 ");
    EXPECT_EQ(at(about, 6, 11, 44), sp(25) + "September 23, 1992 ");
    EXPECT_EQ(at(about, 6, 14, 50), sp(21) + "Press any key to continue... ");
    EXPECT_TRUE(all_attr(about, 5, 7, 75, 15, 0x4F));
    EXPECT_TRUE(same_screen(r.frames[6], r.frames[0]));
    // Over the result windows.
    EXPECT_EQ(at(r.frames[8], 6, 6, 44), sp(25) + kRamp + "  Help " + kReverse);
    EXPECT_EQ(at(r.frames[9], 4, 4, 49), sp(23) + kRamp + " General Help " + kReverse);
    EXPECT_TRUE(same_screen(r.frames[10], r.frames[8]));
    EXPECT_TRUE(same_screen(r.frames[11], r.frames[7]));
}

// --- the command line --------------------------------------------------------------

class CommandLine : public ZantherTest, public ::testing::WithParamInterface<Build> {};

TEST_P(CommandLine, VersionQueryPrintsAndExitsTwo) {
    const std::string version = "\nzanther.exe Version 0.1 Sep 18, 1992, Ulmak cache utilities\n\n";
    for (const char* arg : {"q", "Quiet"}) {
        ZRun r = run(GetParam().dos, "", {arg});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, GetParam().dos ? crlf(version) : version);
        for (const Frame& f : r.frames) EXPECT_NE(f.kind, "wait");
    }
    // Two arguments, or one not starting with Q: the program starts.
    for (std::vector<std::string> args : {std::vector<std::string>{"q", "x"}, std::vector<std::string>{"x"}}) {
        ZRun r = run(GetParam().dos, "q", args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(r.frames.size(), 2u);
        EXPECT_EQ(at(r.frames[0], 30, 1, 22), kRamp + " DMA Test " + kReverse);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, CommandLine, ::testing::ValuesIn(builds()),
                         [](const auto& info) { return info.param.name; });

// --- both builds ------------------------------------------------------------------------

#ifdef ZANTHER_EXE
std::vector<std::string> scenario_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ZANTHER_SCENARIOS))
        if (e.path().extension() == ".keys") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class BothBuilds : public ZantherTest, public ::testing::WithParamInterface<std::string> {};

// The scenario scripts on `zanther` and ZANTHER.EXE: the same frames cell
// for cell and attribute for attribute, status and output.
TEST_P(BothBuilds, SameFrames) {
    std::string keys = file_text(fs::path(ZANTHER_SCENARIOS) / (GetParam() + ".keys"));
    while (!keys.empty() && keys.back() == '\n') keys.pop_back();
    ZRun host = run(false, keys);
    ZRun dos = run(true, keys);
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(dos.status, host.status) << dos.err;
    EXPECT_EQ(dos.out, crlf(host.out));
    ASSERT_GT(host.frames.size(), 1u);
    ASSERT_EQ(dos.frames.size(), host.frames.size());
    for (std::size_t i = 0; i < host.frames.size(); ++i) {
        EXPECT_EQ(dos.frames[i].kind, host.frames[i].kind) << "frame " << i + 1;
        EXPECT_EQ(dos.frames[i].rows, host.frames[i].rows) << "frame " << i + 1;
        EXPECT_EQ(dos.frames[i].attrs, host.frames[i].attrs) << "frame " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BothBuilds, ::testing::ValuesIn(scenario_names()),
                         [](const auto& info) { return info.param; });
#endif

}  // namespace
