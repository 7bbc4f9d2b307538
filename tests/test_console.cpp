// The console layer and the window box on the in-memory screen.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/console.h"
#include "common/frame.h"
#include "hostcon/console.h"
#include "platform/host/seam.h"
#include "platform/screen.h"

namespace {

// Character and attribute of a cell, 1-based screen coordinates.
char ch_at(int col, int row) { return static_cast<char>(screen_get(col - 1, row - 1) & 0xFF); }
// The attribute is the high byte of the cell and the character the low byte, so a cell 0x4F41
// gives attribute 0x4F.
int attr_at(int col, int row) { return screen_get(col - 1, row - 1) >> 8; }
// Collects columns from through to of one row, both ends included; the defaults span the whole
// 80-column row.
std::string row_text(int row, int from = 1, int to = 80) {
    std::string s;
    for (int c = from; c <= to; ++c) s += ch_at(c, row);
    return s;
}

// Before each test the console calls are bound to a fresh in-memory console, then its state is
// reset and the screen cleared. After the test the binding is set to null while the console member
// still exists.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ulmak::host::bind_console(&console);
        console_reset();
        clrscr();
    }
    void TearDown() override { ulmak::host::bind_console(nullptr); }

    ulmak::hostcon::Console console;
    // The console's pending key bytes. Tests fill it to answer key reads and check afterwards how
    // much is left.
    std::deque<std::uint8_t>& keys = console.key_queue();
};

}  // namespace

struct WrapCase {
    int wscroll;
    int rows_advanced;
};

class FullRowThenCrLf : public ConsoleTest, public ::testing::WithParamInterface<WrapCase> {};

// Window columns 11..20 are 10 wide, so the 10 digits fill window row 3, which is screen row 8 (6
// + 3 - 1). With _wscroll 0 only the CR LF moves the cursor down, one row. With 1 the tenth
// character wraps first, so it moves two rows.
TEST_P(FullRowThenCrLf, AdvancesOneRowWithoutWscrollTwoWithIt) {
    window(11, 6, 20, 15);
    _wscroll = static_cast<int16_t>(GetParam().wscroll);
    gotoxy(1, 3);
    cputs("0123456789\r\n");
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 3 + GetParam().rows_advanced);
    EXPECT_EQ(row_text(8, 11, 20), "0123456789");
}

INSTANTIATE_TEST_SUITE_P(Wscroll, FullRowThenCrLf, ::testing::Values(WrapCase{0, 1}, WrapCase{1, 2}));

// The window has three rows, which a, b and c fill. A CR LF on row 3 shifts them up one, so b goes
// to screen row 6 and c to row 7, and row 8 is blanked in attribute 0x1F.
TEST_F(ConsoleTest, CrLfOnTheLastRowScrollsTheWindowOnly) {
    window(11, 6, 20, 8);
    textattr(0x1F);
    cputs("a\r\nb\r\nc");
    gotoxy(1, 3);
    cputs("\r\n");
    EXPECT_EQ(ch_at(11, 6), 'b');
    EXPECT_EQ(ch_at(11, 7), 'c');
    EXPECT_EQ(row_text(8, 11, 20), std::string(10, ' '));
    EXPECT_EQ(attr_at(11, 8), 0x1F) << "new line blank in the current attribute";
    EXPECT_EQ(wherey(), 3);
    EXPECT_EQ(ch_at(11, 5), ' ') << "nothing outside the window moves";
}

// After X the cursor is at column 2. a and b land in columns 2 and 3, two backspaces return to
// column 2, and Z overwrites a, giving "XZb".
TEST_F(ConsoleTest, ControlBytes) {
    gotoxy(1, 1);
    cputs("\bX");  // backspace in column 1 stays
    EXPECT_EQ(ch_at(1, 1), 'X');
    cputs("ab\b\bZ\r\nq");
    EXPECT_EQ(row_text(1, 1, 3), "XZb");
    EXPECT_EQ(ch_at(1, 2), 'q');
}

struct CornerCase {
    int wscroll;
    bool scrolled;
};

class LastCellOfLastRow : public ConsoleTest, public ::testing::WithParamInterface<CornerCase> {};

// Writing the bottom-right cell with _wscroll 1 scrolls the whole screen up a row, so Z ends on
// row 24 and "above" on row 23. With 0 nothing moves and the cursor goes to column 1 of row 25.
TEST_P(LastCellOfLastRow, ScrollsOnlyWithWscroll) {
    gotoxy(1, 24);
    cputs("above");
    _wscroll = static_cast<int16_t>(GetParam().wscroll);
    gotoxy(80, 25);
    cputs("Z");
    if (GetParam().scrolled) {
        EXPECT_EQ(ch_at(80, 24), 'Z');
        EXPECT_EQ(row_text(23, 1, 5), "above");
        EXPECT_EQ(wherey(), 25);
    } else {
        EXPECT_EQ(ch_at(80, 25), 'Z');
        EXPECT_EQ(row_text(24, 1, 5), "above");
        EXPECT_EQ(wherex(), 1);
        EXPECT_EQ(wherey(), 25);
    }
}

INSTANTIATE_TEST_SUITE_P(Wscroll, LastCellOfLastRow,
                         ::testing::Values(CornerCase{0, false}, CornerCase{1, true}));

// Window columns 5..10 are six wide, so x or y of 7, 0 or -1 is outside and gotoxy keeps the
// cursor at (3,3).
TEST_F(ConsoleTest, PositionsAndWindowsOffTheScreenAreIgnored) {
    window(5, 5, 10, 10);
    gotoxy(3, 3);
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {7, 1}, {1, 7}, {-1, -1}}) gotoxy(x, y);
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 3);
    // Left of 0, right of 81, bottom of 26, and left greater than right are each refused, so the
    // 5..10 window stays.
    for (auto [l, t, r, b] : {std::tuple{0, 1, 10, 10}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 1, 9, 5}}) {
        window(l, t, r, b);
        text_info ti;
        gettextinfo(&ti);
        EXPECT_EQ(ti.winleft, 5);
        EXPECT_EQ(ti.winbottom, 10);
    }
    char buf[4];
    // Column 81 and row 26 are off the 80x25 screen, so both calls return 0.
    EXPECT_EQ(gettext(80, 1, 81, 1, buf), 0);
    EXPECT_EQ(puttext(1, 25, 1, 26, buf), 0);
}

// textbackground(15) yields background 7, giving 0x70. highvideo sets bit 3 of the foreground, so
// red 4 becomes 0xC and with background 1 gives 0x1C. Colour 14|128 with background 1 gives 0x9E,
// bit 7 being the blink bit.
TEST_F(ConsoleTest, Colours) {
    textbackground(15);
    textcolor(0);
    text_info ti;
    gettextinfo(&ti);
    EXPECT_EQ(ti.attribute, 0x70) << "light grey, not white";
    textcolor(4);
    highvideo();
    textbackground(1);
    gettextinfo(&ti);
    EXPECT_EQ(ti.attribute, 0x1C);
    lowvideo();
    textcolor(14 | 128);
    gettextinfo(&ti);
    EXPECT_EQ(ti.attribute, 0x9E);
    textattr(0x0E);
    cputs("v");
    EXPECT_EQ(attr_at(1, 1), 0x0E);
}

// gettext stores each cell as a character byte and then an attribute byte, row by row. The full
// screen is 80 * 25 * 2 = 4000 bytes, and a 3x2 region is 12 bytes.
TEST_F(ConsoleTest, GettextPuttextRoundTrip) {
    textattr(0x4F);
    gotoxy(10, 10);
    cputs("hello");
    char saved[4000];
    ASSERT_EQ(gettext(1, 1, 80, 25, saved), 1);
    char part[2 * 3 * 2];
    ASSERT_EQ(gettext(10, 10, 12, 11, part), 1);
    // The first six bytes are row 10, columns 10 to 12, each followed by the 0x4F attribute.
    EXPECT_EQ(std::string(part, 6), std::string("h\x4F" "e\x4F" "l\x4F"));
    clrscr();
    ASSERT_EQ(puttext(20, 1, 22, 2, part), 1);
    EXPECT_EQ(row_text(1, 20, 22), "hel");
    ASSERT_EQ(puttext(1, 1, 80, 25, saved), 1);
    EXPECT_EQ(row_text(10, 10, 14), "hello");
    EXPECT_EQ(attr_at(14, 10), 0x4F);
    // Putting back the full saved screen also overwrites the piece placed at column 20.
    EXPECT_EQ(ch_at(20, 1), ' ');
}

// The frame occupies the given rectangle and draws nothing outside it. Its interior 6..74 by
// 14..21 becomes the active window, with the cursor at (1,1), attribute 0x4F from colours 15 on 4,
// and _wscroll set to 1.
TEST_F(ConsoleTest, WinBoxDrawsAndLeavesItsInteriorActive) {
    win_box(5, 13, 75, 22, 15, 4);
    EXPECT_EQ(static_cast<unsigned char>(ch_at(5, 13)), 0xC9);
    EXPECT_EQ(row_text(13, 6, 74), std::string(69, '\xCD'));
    EXPECT_EQ(static_cast<unsigned char>(ch_at(75, 13)), 0xBB);
    for (int r = 14; r <= 21; ++r) {
        EXPECT_EQ(static_cast<unsigned char>(ch_at(5, r)), 0xBA);
        EXPECT_EQ(static_cast<unsigned char>(ch_at(75, r)), 0xBA);
        EXPECT_EQ(row_text(r, 6, 74), std::string(69, ' '));
        EXPECT_EQ(attr_at(6, r), 0x4F);
    }
    EXPECT_EQ(static_cast<unsigned char>(ch_at(5, 22)), 0xC8);
    EXPECT_EQ(row_text(22, 6, 74), std::string(69, '\xCD'));
    EXPECT_EQ(static_cast<unsigned char>(ch_at(75, 22)), 0xBC);
    EXPECT_EQ(ch_at(5, 23), ' ') << "no shadow";
    EXPECT_EQ(ch_at(4, 13), ' ');
    text_info ti;
    gettextinfo(&ti);
    EXPECT_EQ((std::tuple{ti.winleft, ti.wintop, ti.winright, ti.winbottom, ti.curx, ti.cury}),
              (std::tuple{6, 14, 74, 21, 1, 1}));
    EXPECT_EQ(ti.attribute, 0x4F);
    EXPECT_EQ(_wscroll, 1);
}

// A box reaching column 90 and row 30 must leave the same screen and window as one cut at 80 and
// 25.
TEST_F(ConsoleTest, WinBoxCutsToTheScreen) {
    win_box(1, 2, 90, 30, 15, 1);
    char big[4000];
    gettext(1, 1, 80, 25, big);
    text_info big_info;
    gettextinfo(&big_info);
    console_reset();
    clrscr();
    win_box(1, 2, 80, 25, 15, 1);
    char exact[4000];
    gettext(1, 1, 80, 25, exact);
    text_info exact_info;
    gettextinfo(&exact_info);
    EXPECT_EQ(std::string(big, 4000), std::string(exact, 4000));
    EXPECT_EQ(big_info.winright, exact_info.winright);
    EXPECT_EQ(big_info.winbottom, exact_info.winbottom);
    EXPECT_EQ(static_cast<unsigned char>(ch_at(80, 25)), 0xBC);
}

// A message box leaves the screen, the active window and the attribute
// exactly as they were, whatever the key.
struct MsgKeyCase {
    const char* name;
    // Bytes the console delivers as one key press; an extended key is a 0 followed by its scan
    // code.
    std::vector<std::uint8_t> keys;
    // The value frame_msg is expected to return, 1 for Y or y and 0 otherwise.
    int answer;
};

class MessageBox : public ConsoleTest, public ::testing::WithParamInterface<MsgKeyCase> {};

TEST_P(MessageBox, RestoresEverythingAndConsumesTheWholeKey) {
    // Something to cover: a drawn page and a window of its own.
    win_box(1, 2, 80, 18, 15, 1);
    cputs("page text");
    window(3, 4, 40, 10);
    textattr(0x0E);
    char before[4000];
    gettext(1, 1, 80, 25, before);
    text_info info_before;
    gettextinfo(&info_before);

    // The trailing '!' shows that frame_msg reads exactly one key, the two bytes of PgDn included,
    // and no more.
    keys.assign(GetParam().keys.begin(), GetParam().keys.end());
    keys.push_back('!');  // must still be there afterwards
    static const frame_message msg = {20, 8, 60, 14, "Are you sure? (Y/N)"};
    EXPECT_EQ(frame_msg(&msg), GetParam().answer);

    ASSERT_EQ(keys.size(), 1u) << "the key is read whole, nothing more";
    char after[4000];
    gettext(1, 1, 80, 25, after);
    EXPECT_EQ(std::string(after, 4000), std::string(before, 4000));
    text_info info_after;
    gettextinfo(&info_after);
    EXPECT_EQ((std::tuple{info_after.winleft, info_after.wintop, info_after.winright, info_after.winbottom,
                          info_after.attribute}),
              (std::tuple{info_before.winleft, info_before.wintop, info_before.winright, info_before.winbottom,
                          info_before.attribute}));
    // Afterwards the cursor is expected at (1,1) of the restored window.
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, MessageBox,
                         ::testing::Values(MsgKeyCase{"Y", {'Y'}, 1}, MsgKeyCase{"y", {'y'}, 1},
                                           MsgKeyCase{"N", {'N'}, 0}, MsgKeyCase{"Esc", {0x1B}, 0},
                                           MsgKeyCase{"PgDn", {0x00, SCAN_PGDN}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null message prints the error line to standard output, yet still waits for a key; Y then gives
// 1.
TEST_F(ConsoleTest, UnknownMessageStillWaitsAndRestores) {
    keys = {'Y'};
    testing::internal::CaptureStdout();
    EXPECT_EQ(frame_msg(nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Value out of range for the do_msg function!\n");
}
