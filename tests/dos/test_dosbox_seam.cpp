// The DOS side of the screen, keyboard and file seam, run in DOSBox, and
// the same drawing on both builds.
//
// DRAW draws one fixed screen with the console layer, writes two lines to
// standard output and saves the 4000 bytes of the screen. On DOS a
// standard output that is not redirected is the console device, which
// writes through the BIOS teletype at the cursor; the host does the same
// when its standard output is a terminal (here a pseudo-terminal). Both
// saved screens must be equal byte for byte, and equal again when standard
// output is redirected and the screen is left alone.
//
// DOSBox's console device is not a real BIOS teletype in every detail:
// after a scroll the new bottom line is always light grey on black (a real
// BIOS takes the attribute of the cell under the cursor), a line feed not
// preceded by a carriage return gets one, tabs become blanks up to the next
// eighth column of the cursor, and escape sequences are taken as ANSI
// commands whose colour then stays for all later text. DRAW stays clear of
// all four: the run time sends every line feed as CR LF, the text has no
// tab and no escape, and the cell under the cursor when the screen scrolls
// is light grey on black, so a real BIOS, DOSBox and the host give the
// same cells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "programs/files_output.h"
#include "child_process.h"
#include "dosbox.h"
#include "hostcon/cp437.h"
#include "screen_frames.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDosBin = ULMAK_DOS_BIN_DIR;
const fs::path kScratch = ULMAK_DOSBOX_SCRATCH;

// --- the host build of DRAW ----------------------------------------------------

struct HostRun {
    int status = -1;
    std::string err;
};

// Runs the host DRAW in `dir` as a scripted run with no keys (a wait for a
// key would end it with status 125): standard output on a pseudo-terminal,
// or redirected to `out_file`. Frames go to screen.txt.
HostRun run_host_draw(const fs::path& dir, const fs::path& out_file) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    ulmak_test::ProcessOptions opt;
    opt.cwd = dir;
    opt.stderr_file = dir / "stderr.txt";
    opt.stdout_file = out_file;
    opt.terminal = out_file.empty();
    opt.env = {{"ULMAK_KEYS", ""},
               {"ULMAK_SCREEN", (dir / "screen.txt").string()},
               {"ULMAK_MACHINE", (dir / "machine.state").string()}};
    HostRun run;
    run.status = ulmak_test::run_process({DRAW_HOST_BIN}, opt).status;
    run.err = ulmak_test::read_file(dir / "stderr.txt").value_or("");
    return run;
}

// --- screens -------------------------------------------------------------------

// A saved screen: 80 x 25 cells of character and attribute, row by row.
struct Screen {
    std::string bytes;

    bool complete() const { return bytes.size() == 4000; }
    // 1-based column and row, as the console counts.
    uint8_t ch(int col, int row) const { return static_cast<uint8_t>(bytes[cell(col, row)]); }
    uint8_t attr(int col, int row) const { return static_cast<uint8_t>(bytes[cell(col, row) + 1]); }
    std::string text(int row, int from, int to) const {
        std::string s;
        for (int c = from; c <= to; ++c) s += static_cast<char>(ch(c, row));
        return s;
    }
    bool attrs_are(int row, int from, int to, uint8_t a) const {
        for (int c = from; c <= to; ++c)
            if (attr(c, row) != a) return false;
        return true;
    }
    static std::size_t cell(int col, int row) { return static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2); }
};

Screen load_screen(const fs::path& p) {
    return Screen{ulmak_test::read_file(p).value_or("")};
}

// Equal screens, or where they first differ and in how many cells.
::testing::AssertionResult same_screen(const Screen& dos, const Screen& host) {
    if (!dos.complete() || !host.complete())
        return ::testing::AssertionFailure() << "screen sizes " << dos.bytes.size() << " and " << host.bytes.size();
    int cells = 0, first = -1;
    for (int i = 0; i < 2000; ++i)
        if (dos.bytes.compare(2 * i, 2, host.bytes, 2 * i, 2) != 0) {
            if (first < 0) first = i;
            ++cells;
        }
    if (cells == 0) return ::testing::AssertionSuccess();
    int col = first % 80 + 1, row = first / 80 + 1;
    char detail[128];
    std::snprintf(detail, sizeof detail, "%d cells differ, the first at column %d row %d: DOS %02X/%02X, host %02X/%02X",
                  cells, col, row, dos.ch(col, row), dos.attr(col, row), host.ch(col, row), host.attr(col, row));
    return ::testing::AssertionFailure() << detail;
}

// The exit frame of a scripted run shows the same cells as the screen the
// program saved just before it ended.
::testing::AssertionResult frame_matches(const fs::path& frames_file, const Screen& screen) {
    std::vector<screen_frames::Frame> frames;
    std::string error;
    if (!screen_frames::parse(ulmak_test::read_file(frames_file).value_or(""), frames, error))
        return ::testing::AssertionFailure() << frames_file << ": " << error;
    if (frames.size() != 1 || frames[0].kind != "exit")
        return ::testing::AssertionFailure() << "expected one exit frame, got " << frames.size() << " frames";
    const screen_frames::Frame& f = frames[0];
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            char32_t want = ulmak::hostcon::cp437_to_unicode(screen.ch(col, row));
            if (f.rows[row - 1][col - 1] != want || f.attr(col - 1, row - 1) != screen.attr(col, row))
                return ::testing::AssertionFailure() << "frame and saved screen differ at column " << col << " row " << row;
        }
    return ::testing::AssertionSuccess();
}

const std::string kStdoutText = "stdout: 1234\nsecond line";
const std::string kStdoutTextDos = "stdout: 1234\r\nsecond line";

}  // namespace

// Standard output on the screen: "stdout: 123" fills columns 70 to 80 of
// row 24 over the footer's bottom edge, keeping its white on blue; "4"
// wraps to row 25, and the line feed there scrolls the whole screen up one
// line, blanking row 25 light grey on black; "second line" starts in
// column 1 of row 25 (the line feed went out as CR LF).
TEST(DrawOnBothBuilds, StandardOutputOnTheScreen) {
    const fs::path dos_dir = kScratch / "draw_console";
    auto run = ulmak_test::run_in_dosbox(dos_dir, {kDosBin / "DRAW.EXE"}, {"DRAW.EXE"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses, std::vector<int>{0});
    Screen dos = load_screen(dos_dir / "VIDEO.BIN");
    ASSERT_TRUE(dos.complete());

    // Scrolled by one line: the page box's top edge is on row 1, the
    // message box's top left corner on row 12.
    EXPECT_EQ(dos.text(1, 1, 2), "\xC9\xCD");
    EXPECT_EQ(dos.attr(1, 1), 0x1F);
    EXPECT_EQ(dos.text(12, 5, 6), "\xC9\xCD");
    EXPECT_EQ(dos.attr(5, 12), 0x4F);
    EXPECT_EQ(dos.text(23, 69, 80), "\xCDstdout: 123");
    EXPECT_TRUE(dos.attrs_are(23, 69, 80, 0x1F));
    EXPECT_EQ(dos.text(24, 1, 2), "4 ");
    EXPECT_TRUE(dos.attrs_are(24, 1, 80, 0x07));
    EXPECT_EQ(dos.text(25, 1, 12), "second line ");
    EXPECT_TRUE(dos.attrs_are(25, 1, 80, 0x07));

    const fs::path host_dir = kScratch / "draw_console_host";
    HostRun host_run = run_host_draw(host_dir, {});
    ASSERT_EQ(host_run.status, 0) << host_run.err;
    EXPECT_EQ(host_run.err, "");
    Screen host = load_screen(host_dir / "VIDEO.BIN");
    EXPECT_TRUE(same_screen(dos, host));
    EXPECT_TRUE(frame_matches(host_dir / "screen.txt", host));
}

// Redirected: the text is in the file and the screen is as drawn, the
// footer's bottom edge whole on row 24 and row 25 blank.
TEST(DrawOnBothBuilds, StandardOutputRedirected) {
    const fs::path dos_dir = kScratch / "draw_redirected";
    auto run = ulmak_test::run_in_dosbox(dos_dir, {kDosBin / "DRAW.EXE"}, {"DRAW.EXE > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses, std::vector<int>{0});
    EXPECT_EQ(ulmak_test::read_file(dos_dir / "OUT.TXT"), kStdoutTextDos);
    Screen dos = load_screen(dos_dir / "VIDEO.BIN");
    ASSERT_TRUE(dos.complete());

    EXPECT_EQ(dos.text(1, 1, 6), "\xB0\xB0\xB1\xB1\xB2\xB2");
    EXPECT_TRUE(dos.attrs_are(1, 1, 80, 0x70));
    EXPECT_EQ(dos.text(13, 5, 6), "\xC9\xCD");
    EXPECT_EQ(dos.text(24, 69, 80), std::string(11, '\xCD') + "\xBC");
    EXPECT_TRUE(dos.attrs_are(24, 69, 80, 0x1F));
    EXPECT_EQ(dos.text(25, 1, 80), std::string(80, ' '));
    EXPECT_TRUE(dos.attrs_are(25, 1, 80, 0x07));

    const fs::path host_dir = kScratch / "draw_redirected_host";
    HostRun host_run = run_host_draw(host_dir, host_dir / "out.txt");
    ASSERT_EQ(host_run.status, 0) << host_run.err;
    EXPECT_EQ(host_run.err, "");
    EXPECT_EQ(ulmak_test::read_file(host_dir / "out.txt"), kStdoutText);
    Screen host = load_screen(host_dir / "VIDEO.BIN");
    EXPECT_TRUE(same_screen(dos, host));
    EXPECT_TRUE(frame_matches(host_dir / "screen.txt", host));
}

// Keys from a redirected standard input: every byte as it stands (0 and a
// scan code included, no line-end or end-of-file character treated
// specially); when the input has run out the program ends with status 125
// and says so on standard error.
struct KeyInput {
    const char* name;
    std::string bytes;
};

void PrintTo(const KeyInput& k, std::ostream* os) { *os << k.name; }

class DosKeysFromInput : public ::testing::TestWithParam<KeyInput> {};

TEST_P(DosKeysFromInput, EveryByteThenStatus125) {
    const std::string name = std::string("keys_") + GetParam().name;
    const fs::path dir = kScratch / name;
    // run_in_dosbox empties the folder and copies the key file in.
    const fs::path keys = kScratch / (name + "_input") / "KEYS.TXT";
    fs::create_directories(keys.parent_path());
    std::ofstream(keys, std::ios::binary) << GetParam().bytes;
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "READKEYS.EXE", keys},
                                         {"READKEYS.EXE KEYS.OUT ERR.TXT < KEYS.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    EXPECT_EQ(run.exit_statuses, std::vector<int>{125});
    EXPECT_EQ(ulmak_test::read_file(dir / "KEYS.OUT"), GetParam().bytes);
    EXPECT_EQ(ulmak_test::read_file(dir / "ERR.TXT"), "key script exhausted\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DosKeysFromInput,
    ::testing::Values(KeyInput{"Empty", ""},
                      KeyInput{"Keys", std::string("a\0\x49\0\x51\r\n\x1B\x1A\x03\xFFqz", 13)}),
    [](const ::testing::TestParamInfo<KeyInput>& info) { return std::string(info.param.name); });

// From the console: the keys come from the keyboard buffer, typed by the
// timer tick while the program waits; a key without a character arrives as
// 0 and its scan code. The console's input status reads "nothing waiting"
// at each wait: that must not be taken for the end of a key script.
TEST(DosKeysFromConsole, TypedKeysArriveAndTheConsoleNeverRunsOut) {
    const fs::path dir = kScratch / "keys_console";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "READKEYS.EXE"}, {"READKEYS.EXE KEYS.OUT ERR.TXT T"});
    ASSERT_EQ(run.runner_status, 0);
    EXPECT_EQ(run.exit_statuses, std::vector<int>{0});
    EXPECT_EQ(ulmak_test::read_file(dir / "KEYS.OUT"), std::string("a\0\x49q", 4));
    EXPECT_EQ(ulmak_test::read_file(dir / "ERR.TXT"), "");
}

// The file functions, each case answered by DOS itself.
TEST(DosFiles, EveryCallAnswersAsDosDoes) {
    const fs::path dir = kScratch / "files";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "FILES.EXE"}, {"FILES.EXE > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    EXPECT_EQ(run.exit_statuses, std::vector<int>{0});
    EXPECT_EQ(ulmak_test::read_file(dir / "OUT.TXT"),
              kFilesProgramOutput);
    EXPECT_EQ(ulmak_test::read_file(dir / "F.TXT"), "abc");
}
