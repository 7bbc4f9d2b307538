// The host screen's parts on their own: key scripts, the BIOS teletype of
// the in-memory screen, the frame format, and consoles driven in-process.
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostcon/console.h"
#include "hostcon/key_script.h"
#include "hostcon/text_screen.h"
#include "platform/screen.h"

using ulmak::hostcon::Key;
using ulmak::hostcon::parse_key_script;
using ulmak::hostcon::TextScreen;

namespace {

Key k(std::uint8_t b) {
    return Key{{b, 0}, 1};
}
Key ext(std::uint8_t scan) {
    return Key{{0, scan}, 2};
}

std::string bytes_of(const std::vector<Key>& keys) {
    std::string s;
    char buf[4];
    for (const Key& key : keys) {
        for (int i = 0; i < key.size; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", key.bytes[i]);
            s += buf;
        }
        s += ' ';
    }
    return s;
}

struct ScriptCase {
    const char* script;
    std::vector<Key> keys;
};

}  // namespace

TEST(KeyScript, EveryKindOfToken) {
    const ScriptCase cases[] = {
        {"a Q 7 < > \x7f", {k('a'), k('Q'), k('7'), k('<'), k('>'), k(0x7F)}},
        {"<Enter> <Esc> <Bksp> <Tab> <Space>", {k(0x0D), k(0x1B), k(0x08), k(0x09), k(0x20)}},
        {"<Up> <Down> <Left> <Right> <Home> <End> <Ins> <Del> <PgUp> <PgDn>",
         {ext(SCAN_UP), ext(SCAN_DOWN), ext(SCAN_LEFT), ext(SCAN_RIGHT), ext(SCAN_HOME), ext(SCAN_END),
          ext(SCAN_INS), ext(SCAN_DEL), ext(SCAN_PGUP), ext(SCAN_PGDN)}},
        {"<F1> <F2> <F3> <F4> <F5> <F6> <F7> <F8> <F9> <F10>",
         {ext(SCAN_F1), ext(SCAN_F2), ext(SCAN_F3), ext(SCAN_F4), ext(SCAN_F5), ext(SCAN_F6), ext(SCAN_F7),
          ext(SCAN_F8), ext(SCAN_F9), ext(SCAN_F10)}},
        {"<x00> <x1b> <xFF> <x22>", {k(0x00), k(0x1B), k(0xFF), k('"')}},
        {"\"a b\" \"\" \"<Esc>\"", {k('a'), k(' '), k('b'), k('<'), k('E'), k('s'), k('c'), k('>')}},
        {"  y\t\n\r n  ", {k('y'), k('n')}},
        // Characters outside ASCII type their code page 437 bytes.
        {"\xC3\xA4 \"\xE2\x95\x94\xE2\x95\x90\"", {k(0x84), k(0xC9), k(0xCD)}},
        {"", {}},
    };
    for (const ScriptCase& c : cases) {
        std::vector<Key> keys;
        std::string error;
        ASSERT_TRUE(parse_key_script(c.script, keys, error)) << c.script << ": " << error;
        EXPECT_EQ(bytes_of(keys), bytes_of(c.keys)) << c.script;
        EXPECT_TRUE(keys == c.keys) << c.script;
    }
}

// <wait:PATH> is no key: a step that waits for a file, taken whole up to
// the blank after it.
TEST(KeyScript, WaitTokensNameTheirFile) {
    auto wait = [](const char* path) {
        Key w;
        w.size = 0;
        w.wait_for = path;
        return w;
    };
    const ScriptCase cases[] = {
        {"a <wait:/tmp/go> b", {k('a'), wait("/tmp/go"), k('b')}},
        {"<wait:x> <wait:a>b:c>", {wait("x"), wait("a>b:c")}},
        {"<wait:\"q\">", {wait("\"q\"")}},
    };
    for (const ScriptCase& c : cases) {
        std::vector<Key> keys;
        std::string error;
        ASSERT_TRUE(parse_key_script(c.script, keys, error)) << c.script << ": " << error;
        EXPECT_TRUE(keys == c.keys) << c.script;
    }
    for (const char* bad : {"<wait:>", "<wait:a b>", "<wait>", "<Wait:x>"}) {
        std::vector<Key> keys;
        std::string error;
        EXPECT_FALSE(parse_key_script(bad, keys, error)) << bad;
    }
}

TEST(KeyScript, UnknownTokensAreRefusedByName) {
    struct Bad {
        const char* script;
        const char* named;  // what the message must name
    };
    const Bad cases[] = {
        {"a <Foo> b", "\"<Foo>\""},
        {"ab", "\"ab\""},
        {"<enter>", "\"<enter>\""},  // names are spelled exactly
        {"<F11>", "\"<F11>\""},
        {"<x1>", "\"<x1>\""},
        {"<x1G>", "\"<x1G>\""},
        {"<x123>", "\"<x123>\""},
        {"<>", "\"<>\""},
        {"\"ab\"c", "\"\"ab\"c\""},      // something glued to the closing quote
        {"\"a\"b\"", "\"\"a\"b\"\""},
        {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},  // the euro sign: not in code page 437
        {"\xC3", "\"\xC3\""},                  // a broken UTF-8 sequence
        // e-acute (E9h) in more bytes than it takes: overlong forms
        {"\xE0\x83\xA9", "\"\xE0\x83\xA9\""},
        {"\xF0\x80\x83\xA9", "\"\xF0\x80\x83\xA9\""},
        {"\"a\xE0\x83\xA9\"", "\"\"a\xE0\x83\xA9\"\""},
        {"\xC1\xA9", "\"\xC1\xA9\""},          // and 'i' in two bytes
        {"\"", "\""},                          // a quote that is never closed
        {"q \"abc", "\"abc"},
        // An unclosed text is named up to its line break; control
        // characters are shown as <xNN>, never sent to the terminal.
        {"\"ab\n<Enter>", ": \"ab...\n"},
        {"\"ab\r\n", ": \"ab...\n"},
        {"a\x1B[2J", "\"a<x1B>[2J\""},
        {"\"x\ty", ": \"x<x09>y\n"},
    };
    for (const Bad& c : cases) {
        std::vector<Key> keys = {k('z')};
        std::string error;
        EXPECT_FALSE(parse_key_script(c.script, keys, error)) << c.script;
        EXPECT_NE((error + "\n").find(c.named), std::string::npos) << c.script << " -> " << error;
        EXPECT_TRUE(std::none_of(error.begin(), error.end(), [](char ch) { return ch >= 0 && ch < 0x20; }))
            << c.script << " -> " << error;
        EXPECT_EQ(keys.size(), 1u) << "keys untouched on failure: " << c.script;
    }
    // A long token is named by its start: the message stays one short line.
    const std::string big(2 << 20, 'x');
    const std::pair<std::string, std::string> long_tokens[] = {
        {"<" + big + ">", "\"<xxxxxxxx"}, {"a " + big, "\"xxxxxxxx"}, {"\"" + big, ": \"xxxxxxxx"}};
    for (const auto& [script, start] : long_tokens) {
        std::vector<Key> keys;
        std::string error;
        EXPECT_FALSE(parse_key_script(script, keys, error));
        EXPECT_NE(error.find(start), std::string::npos) << error.substr(0, 100);
        EXPECT_LT(error.size(), 100u) << error.substr(0, 100);
    }
}

// The BIOS teletype on the in-memory screen.
class Teletype : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& row : s.cells)
            for (auto& cell : row) cell = {'.', 0x1F};
    }
    void at(unsigned col, unsigned row) {
        s.cursor_col = static_cast<std::uint8_t>(col);
        s.cursor_row = static_cast<std::uint8_t>(row);
    }
    std::string chars(unsigned row, unsigned from, unsigned to) const {
        std::string t;
        for (unsigned c = from; c <= to; ++c) t += static_cast<char>(s.cells[row][c].ch);
        return t;
    }
    TextScreen s;
};

TEST_F(Teletype, CharactersKeepTheCellsAttributes) {
    s.cells[4][11].attr = 0x4E;
    at(10, 4);
    s.teletype("ab");
    EXPECT_EQ(chars(4, 9, 12), ".ab.");
    EXPECT_EQ(s.cells[4][10].attr, 0x1F);
    EXPECT_EQ(s.cells[4][11].attr, 0x4E);
    EXPECT_EQ(s.cursor_col, 12);
    EXPECT_EQ(s.cursor_row, 4);
}

TEST_F(Teletype, ControlCharactersAct) {
    at(10, 4);
    s.teletype("ab\nc");  // a line feed alone keeps the column
    EXPECT_EQ(chars(5, 12, 12), "c");
    s.teletype("\rd\b\be\a");  // CR to column 1; BS moves left and erases nothing
    EXPECT_EQ(chars(5, 0, 1), "e.");
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.beeps, 1u);
    EXPECT_EQ(s.cells[5][7].ch, '.') << "BEL writes no cell";
    at(0, 7);
    s.teletype("\b");
    EXPECT_EQ(s.cursor_col, 0);
    EXPECT_EQ(s.cursor_row, 7) << "BS stops at column 1";
}

TEST_F(Teletype, WrapsPastTheLastColumn) {
    at(78, 3);
    s.teletype("xyz");
    EXPECT_EQ(chars(3, 78, 79), "xy");
    EXPECT_EQ(chars(4, 0, 1), "z.");
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.cursor_row, 4);
}

// By a line feed on the last row, and by a character in its last column.
TEST_F(Teletype, TheWholeScreenScrollsAtTheBottom) {
    for (const char* how : {"\n", "last column"}) {
        SCOPED_TRACE(how);
        SetUp();
        s.cells[1][0].ch = 'B';
        s.cells[24][5] = {'Z', 0x4E};
        s.cells[24][0].attr = 0x4E;
        if (std::string(how) == "\n") {
            at(5, 24);
            s.teletype("\n");
            EXPECT_EQ(s.cursor_col, 5);
        } else {
            at(79, 24);
            s.teletype("!");
            EXPECT_EQ(s.cells[23][79].ch, '!');
            EXPECT_EQ(s.cursor_col, 0);
        }
        EXPECT_EQ(s.cursor_row, 24);
        EXPECT_EQ(s.cells[0][0].ch, 'B') << "row 2 moved to row 1";
        EXPECT_EQ(s.cells[23][5].ch, 'Z');
        EXPECT_EQ(chars(24, 0, 79), std::string(80, ' '));
        // The new line takes the attribute of the cell the cursor is on
        // when the BIOS scrolls (after a wrap, column 1).
        EXPECT_EQ(s.cells[24][0].attr, 0x4E);
        EXPECT_EQ(s.cells[24][79].attr, 0x4E);
    }
}

TEST(Frame, Format) {
    TextScreen s;
    s.cells[0][0] = {0xC9, 0x1F};  // ╔
    s.cells[0][1] = {0x00, 0x8C};  // a NUL cell shows as a blank
    s.cells[24][79] = {'z', 0xF0};
    std::string f = s.frame(3, "wait");

    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = f.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(f.substr(start, nl - start));
    ASSERT_EQ(start, f.size()) << "every line ends in a line feed";
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[0], "=== frame 3 wait");
    EXPECT_EQ(lines[1], "\xE2\x95\x94 " + std::string(78, ' '));
    EXPECT_EQ(lines[25], std::string(79, ' ') + "z");
    EXPECT_EQ(lines[26], "--- attr");
    std::string grey;
    for (int i = 0; i < 78; ++i) grey += "07";
    EXPECT_EQ(lines[27], "1F8C" + grey);
    EXPECT_EQ(lines[51].substr(156), "07F0");
    EXPECT_EQ(lines[51].size(), 160u);
}

// A scripted console: each key comes as its bytes, and the screen file gets
// a wait frame each time a key is waited for (not for the scan code of a
// key already read in part, nor when the program only looks for a key),
// then an exit frame at the end, once.
TEST(ScriptedConsole, KeyBytesAndTheFramesOfTheWaits) {
    char path[] = "/tmp/ulmak-frames-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::vector<Key> script;
        std::string error;
        ASSERT_TRUE(parse_key_script("<PgUp> a", script, error)) << error;
        auto console = ulmak::hostcon::Console::scripted(script, std::fopen(path, "ab"), path);
        EXPECT_FALSE(console->keys_redirected());
        EXPECT_EQ(console->read_key(), 0);
        EXPECT_EQ(console->read_key(), SCAN_PGUP);
        console->put(0, 0, 'X', 0x1F);
        EXPECT_TRUE(console->key_waiting());
        EXPECT_EQ(console->read_key(), 'a');
        EXPECT_FALSE(console->key_waiting());
        console->end(true);
        console->end(true);
    }
    std::ifstream in(path, std::ios::binary);
    std::string frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    std::vector<std::string> heads;
    for (std::size_t at = 0; (at = frames.find("=== frame", at)) != std::string::npos; ++at)
        heads.push_back(frames.substr(at, frames.find('\n', at) - at));
    EXPECT_EQ(heads, (std::vector<std::string>{"=== frame 1 wait", "=== frame 2 wait", "=== frame 3 exit"}));
    const std::size_t second = frames.find("=== frame 2");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(frames.substr(frames.find('\n', second) + 1, 2), "X ") << "the frame shows the screen of the wait";
}

// Keys from a descriptor: its bytes as they stand, a look ahead that leaves
// the byte for the read, and -1 once the input has ended.
TEST(RedirectedConsole, BytesAsTheyStandThenTheEnd) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string bytes("a\0\x49\xFF", 4);
    ASSERT_EQ(write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(p[1]);
    auto console = ulmak::hostcon::Console::redirected(p[0]);
    EXPECT_TRUE(console->keys_redirected());
    EXPECT_TRUE(console->key_waiting());
    std::string got;
    for (int b; (b = console->read_key()) >= 0;) got += static_cast<char>(b);
    EXPECT_EQ(got, bytes);
    EXPECT_FALSE(console->key_waiting());
    EXPECT_EQ(console->read_key(), -1);
    close(p[0]);
}
