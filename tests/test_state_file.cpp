// The machine state file: its text format, the lock, atomic saving and
// where the file lives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board/state_file.h"
#include "state_test_util.h"

namespace ulmak {
namespace {

using test::busy_machine;
using test::expect_same_state;
using test::read_file;
using test::write_file;

// Splits the text at each '\n' with getline and counts the lines that begin with prefix. A last
// line without a newline is still counted. The format tests use it to count "mem " and "reg "
// lines.
std::size_t count_lines_starting(const std::string& text, std::string_view prefix) {
    std::istringstream in(text);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) ++n;
    return n;
}

// --- the text format --------------------------------------------------------------

TEST(StateFormat, RoundTripKeepsEveryPartOfTheState) {
    // The round trip is checked both ways. Parsing the formatted text must give a machine equal to
    // the original, and formatting that parsed machine must give the same bytes again, so
    // formatting is canonical.
    Machine m = busy_machine();
    std::string text = format_state(m);

    Machine back;
    std::string error;
    ASSERT_TRUE(parse_state(text, back, error)) << error;
    expect_same_state(m, back);
    EXPECT_EQ(format_state(back), text);
    // Only the blocks that hold something are written: 0, 80000h, 100000h
    // and the last one.
    EXPECT_EQ(count_lines_starting(text, "mem "), 4u);
}

// A machine fresh from power-on must format to a short text that starts with the version line.
TEST(StateFormat, PowerOnMachineIsShortAndReadable) {
    Machine m;
    std::string text = format_state(m);
    EXPECT_TRUE(text.starts_with("ulmak-machine 1\n"));
    EXPECT_LT(text.size(), 2000u);
    // Memory at power-on is all zeros, so no "mem " line is written at all.
    EXPECT_EQ(count_lines_starting(text, "mem "), 0u);
    // One "reg " line is written for each index in kConfigIndices, even when the value is zero.
    EXPECT_EQ(count_lines_starting(text, "reg "), kConfigIndices.size());
    // A register line is the index and value in lower-case two-digit hex, then two spaces and a
    // trailing comment naming the register.
    EXPECT_NE(text.find("\nreg c0 00  # CCR0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nkbc-output-port dd\n"), std::string::npos) << text;
}

// Parsing a text that holds only the version line resets everything else. Every key the text
// leaves out takes its power-on value, not the value the machine had before.
TEST(StateFormat, KeysNotGivenTakeTheirPowerOnValues) {
    Machine m = busy_machine();
    std::string error;
    ASSERT_TRUE(parse_state("ulmak-machine 1\n", m, error)) << error;
    // Switching on keeps what belongs to the board: the processor model and
    // the 8042's timing and fault.
    Machine expected = busy_machine();
    // The expected machine is built the same way, busy then powered on. The parts power_on keeps
    // (processor model, 8042 timing and fault) then match what the parsed machine kept.
    expected.power_on();
    expect_same_state(expected, m);
    EXPECT_EQ(m.cpu().model(), CpuModel::I486);
    EXPECT_EQ(m.cpu().config_register(0xC0), 0);
    // The last byte of memory is checked too, so the reset covers the whole address range and not
    // only the blocks the text could name.
    EXPECT_EQ(m.memory().read(Memory::kSize - 1), 0);
}

// The text tests leniency in several ways. It has comment and blank lines, a comment after a
// value, a CRLF ending, and a leading tab. It also has upper-case hex in indices and data, a
// one-digit register value and a decimal count with leading zeros.
TEST(StateFormat, AcceptsHandWrittenText) {
    const std::string text =
        "# written by hand\n"
        "\n"
        "ulmak-machine 1   # version\n"
        "cpu 486\r\n"
        "\treg C1 8\n"
        "cr0 60000011\n"
        "kbc-fault never-ready\n"
        "kbc-output-port DF\n"
        "post-count 00017\n"
        "mem 00000020 00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff\n";
    Machine m;
    std::string error;
    ASSERT_TRUE(parse_state(text, m, error)) << error;
    EXPECT_EQ(m.cpu().model(), CpuModel::I486);
    // "reg C1 8" is read as index c1 with value 08: neither case nor width of the hex matters.
    EXPECT_EQ(m.cpu().config_register(0xC1), 0x08);
    EXPECT_EQ(m.cpu().cr0(), 0x60000011u);
    EXPECT_EQ(m.kbc().fault(), KbcFault::NeverReady);
    EXPECT_EQ(m.kbc().output_port(), 0xDF);
    // "00017" is decimal, so leading zeros give 17, not an octal value.
    EXPECT_EQ(m.post().count(), 17u);
    // The mem line at 20h carries 64 hex digits, that is 32 bytes covering 20h to 3Fh. The first
    // pair "00" lands at 20h, "11" at 21h, and the last pair "FF" at 20h + 31 = 3Fh.
    EXPECT_EQ(m.memory().read(0x20), 0x00);
    EXPECT_EQ(m.memory().read(0x21), 0x11);
    EXPECT_EQ(m.memory().read(0x3F), 0xFF);
}

// One malformed input. It holds the line number the error must name and a fragment the error
// message must contain.
struct BadText {
    const char* name;
    std::string text;
    int line;
    std::string reason;  // the message after "line N: " contains this
};

// One memory line's worth of data: 64 hex digits, that is 32 bytes, the first 31 zero and the last
// ABh.
const std::string kMem64 = std::string(62, '0') + "ab";

const BadText kBadTexts[] = {
    {"empty", "", 1, "missing the version line"},
    {"comments only", "# nothing\n\n", 1, "missing the version line"},
    {"no version line", "cpu ulmak\n", 1, "expected the version line \"ulmak-machine 1\" before \"cpu\""},
    {"later version", "ulmak-machine 2\n", 1, "unsupported state file version 2"},
    {"version without number", "ulmak-machine\n", 1, "missing value for \"ulmak-machine\""},
    {"version not a number", "ulmak-machine one\n", 1, "bad decimal number \"one\""},
    {"control characters", "\x1B[2J\x01\n", 1, "before \"<x1b>[2J<x01>\""},
    {"version twice", "ulmak-machine 1\nulmak-machine 1\n", 2, "\"ulmak-machine\" given twice"},
    {"unknown key", "ulmak-machine 1\ncpu ulmak\nfoo 1\n", 3, "unknown key \"foo\""},
    {"key in capitals", "ulmak-machine 1\nCPU ulmak\n", 2, "unknown key \"CPU\""},
    {"unknown processor", "ulmak-machine 1\ncpu 386\n", 2, "unknown processor \"386\""},
    {"duplicate key", "ulmak-machine 1\ncpu ulmak\ncpu 486\n", 3, "\"cpu\" given twice"},
    {"missing value", "ulmak-machine 1\ncr0\n", 2, "missing value for \"cr0\""},
    {"extra value", "ulmak-machine 1\ncpu ulmak 486\n", 2, "unexpected \"486\" after the value of \"cpu\""},
    {"bad hex", "ulmak-machine 1\ncr0 0000001g\n", 2, "bad hexadecimal number \"0000001g\""},
    {"hex with prefix", "ulmak-machine 1\neflags 0x202\n", 2, "bad hexadecimal number \"0x202\""},
    {"cr0 beyond 32 bits", "ulmak-machine 1\ncr0 100000010\n", 2, "out of range for \"cr0\" (at most ffffffff)"},
    {"cr0 NW without CD", "ulmak-machine 1\ncr0 20000010\n", 2,
     "CR0 20000010 sets NW with CD clear, which a 486 refuses"},
    {"cr0 PG without PE", "ulmak-machine 1\ncr0 80000010\n", 2,
     "CR0 80000010 sets PG with PE clear, which a 486 refuses"},
    {"cr0 beyond 64 bits", "ulmak-machine 1\ncr0 10000000000000000\n", 2,
     "value 10000000000000000 out of range for \"cr0\" (at most ffffffff)"},
    {"byte out of range", "ulmak-machine 1\nkbc-output-port 100\n", 2, "value 100 out of range"},
    {"huge hex", "ulmak-machine 1\npost-last 123456789abcdef0123\n", 2, "out of range for \"post-last\""},
    {"negative count", "ulmak-machine 1\nkbc-ready-delay -1\n", 2, "bad decimal number \"-1\""},
    {"count beyond 32 bits", "ulmak-machine 1\nkbc-ready-delay 4294967296\n", 2, "out of range"},
    {"count beyond 64 bits", "ulmak-machine 1\npost-count 18446744073709551616\n", 2, "out of range"},
    {"count with junk", "ulmak-machine 1\npost-count 12x\n", 2, "bad decimal number \"12x\""},
    {"unknown fault", "ulmak-machine 1\nkbc-fault sometimes\n", 2, "unknown keyboard controller fault"},
    {"register index too big", "ulmak-machine 1\nreg 100 00\n", 2, "out of range for \"reg\" (at most ff)"},
    {"cache slot too big", "ulmak-machine 1\ncache-line 100 00000000 00000000\n", 2,
     "out of range for \"cache-line\" (at most ff)"},
    // A long word is named by its start: the message stays one short line.
    {"long unknown processor", "ulmak-machine 1\ncpu " + std::string(2 << 20, 'z') + "\n", 2,
     "unknown processor \"" + std::string(40, 'z') + "...\""},
    {"long number", "ulmak-machine 1\ncr0 " + std::string(2 << 20, '1') + "\n", 2,
     "value " + std::string(40, '1') + "... out of range"},
    {"long unknown key", "ulmak-machine 1\n" + std::string(2 << 20, 'k') + " 1\n", 2,
     "unknown key \"" + std::string(40, 'k') + "...\""},
    {"register value missing", "ulmak-machine 1\nreg c0\n", 2, "missing value for \"reg\""},
    {"register twice", "ulmak-machine 1\nreg c0 01\nreg C0 02\n", 3, "configuration register c0 given twice"},
    {"truncated mem line", "ulmak-machine 1\nmem 00080000 " + kMem64.substr(1) + "\n", 2,
     "needs 64 hexadecimal digits, found 63"},
    {"mem line without data", "ulmak-machine 1\nmem 00080000\n", 2, "missing value for \"mem\""},
    {"bad digit in mem", "ulmak-machine 1\nmem 00080000 " + kMem64.substr(0, 63) + "z\n", 2,
     "bad hexadecimal digit in the memory line"},
    {"unaligned mem", "ulmak-machine 1\nmem 00080010 " + kMem64 + "\n", 2, "not a multiple of 20h"},
    {"mem past the end", "ulmak-machine 1\nmem 00400000 " + kMem64 + "\n", 2, "beyond the end of memory"},
    {"mem block twice", "ulmak-machine 1\nmem 00000020 " + kMem64 + "\nmem 20 " + kMem64 + "\n", 3,
     "memory block 00000020 given twice"},
    {"fault after good lines", "ulmak-machine 1\ncpu 486\nreg c0 ff\nmem 00000000 " + kMem64 + "\n\n# x\ncr0 zz\n",
     7, "bad hexadecimal number \"zz\""},
};

TEST(StateFormat, FaultyTextIsReportedByLineAndLeavesTheMachineAlone) {
    for (const BadText& c : kBadTexts) {
        SCOPED_TRACE(c.name);
        Machine m = busy_machine();
        const std::string before = format_state(m);
        std::string error;
        EXPECT_FALSE(parse_state(c.text, m, error));
        const std::string prefix = "line " + std::to_string(c.line) + ": ";
        EXPECT_TRUE(error.starts_with(prefix)) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The message must be one line under 160 bytes even when the input holds a 2 MiB word, so
        // it can be printed as it is.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_LT(error.size(), 160u) << error.substr(0, 160);
        EXPECT_EQ(format_state(m), before);
    }
}

// --- the file -----------------------------------------------------------------------

using StateFileTest = test::ScratchDir;

// The same bad texts, now as a file on disk. open must return null and wrap the parse message with
// the path. It must leave the file byte for byte as written and add nothing beside it but the lock
// file.
TEST_F(StateFileTest, FaultyFileIsRefusedWithItsPathAndLeftByteForByte) {
    const auto path = dir_ / "machine.state";
    for (const BadText& c : kBadTexts) {
        SCOPED_TRACE(c.name);
        write_file(path, c.text);
        Machine m;
        std::string error;
        EXPECT_EQ(StateFile::open(path, m, error), nullptr);
        const std::string prefix =
            "cannot read machine state file " + path.string() + ": line " + std::to_string(c.line) + ": ";
        EXPECT_TRUE(error.starts_with(prefix)) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(read_file(path), c.text);
        // The lock file stays in the folder after a refused open; no temporary file is left.
        EXPECT_EQ(listing(), (std::set<std::string>{"machine.state", "machine.state.lock"}));
    }
}

// A folder at the state path fails at read time. The message is the path and the system's reason
// for EISDIR, with no line number, and the folder is left in place.
TEST_F(StateFileTest, UnreadableFileIsReportedWithTheSystemsReason) {
    const auto path = dir_ / "machine.state";
    std::filesystem::create_directory(path);
    Machine m;
    std::string error;
    EXPECT_EQ(StateFile::open(path, m, error), nullptr);
    EXPECT_EQ(error, "cannot read machine state file " + path.string() + ": " + std::strerror(EISDIR));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// When neither the file nor its parent folders exist, open succeeds and sets the machine to
// power-on. It creates both missing folders with mode 0700.
TEST_F(StateFileTest, MissingFileGivesPowerOnAndCreatesPrivateFolders) {
    const auto path = dir_ / "home" / "ulmak" / "machine.state";
    Machine m = busy_machine();
    std::string error;
    auto file = StateFile::open(path, m, error);
    ASSERT_NE(file, nullptr) << error;
    Machine expected = busy_machine();
    expected.power_on();
    expect_same_state(expected, m);
    EXPECT_FALSE(std::filesystem::exists(path));  // nothing written until saved
    for (const auto& d : {dir_ / "home", dir_ / "home" / "ulmak"}) {
        // Only the permission bits are compared (mask 0777), so file-type bits in st_mode do not
        // matter.
        struct stat st {};
        ASSERT_EQ(::stat(d.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
}

// The file first holds a short hand-written text, which open reads (cpu 486). A save then replaces
// it with exactly format_state(m), leaving no temporary file behind.
TEST_F(StateFileTest, SaveThenOpenAgainFindsTheSameMachineAndLeavesNoTemporaryFile) {
    const auto path = dir_ / "machine.state";
    write_file(path, "ulmak-machine 1\ncpu 486\n");
    const Machine m = busy_machine();
    {
        Machine loaded;
        std::string error;
        auto file = StateFile::open(path, loaded, error);
        ASSERT_NE(file, nullptr) << error;
        EXPECT_EQ(loaded.cpu().model(), CpuModel::I486);
        ASSERT_TRUE(file->save(m, error)) << error;
        EXPECT_EQ(read_file(path), format_state(m));
        EXPECT_EQ(listing(), (std::set<std::string>{"machine.state", "machine.state.lock"}));
    }
    // The first StateFile was destroyed at the closing brace above, which released the lock. While
    // it was held, this open would be refused as in use.
    Machine again;
    std::string error;
    auto file = StateFile::open(path, again, error);
    ASSERT_NE(file, nullptr) << error;
    expect_same_state(m, again);
}

// A save writes the file only when what it would write differs from what
// the file holds: any part of the machine changed (cache counters alone
// too), or the file is not the one that was read.
TEST_F(StateFileTest, SaveWritesOnlyWhenTheMachineOrTheFileChanged) {
    // Each case opens a file holding `file`, applies `change` to the loaded machine, then does
    // `meanwhile` to the file on disk. It then checks whether save rewrote the file.
    const auto path = dir_ / "machine.state";
    struct Case {
        const char* what;
        std::string file;  // the file's text at open
        std::function<void(Machine&)> change;
        std::function<void()> meanwhile;  // done to the file during the run
        bool written;
    };
    // The text a busy machine formats to. Opening it and saving without change matches the file
    // exactly, so nothing needs writing.
    const std::string canonical = format_state(busy_machine());
    // These cases count as no change: writing back the value a byte already held, or writing zero
    // into an empty block (still no mem line). Any real change counts: a set byte, a cleared byte,
    // a cache counter, the POST count. So does a file removed or replaced since open, or a file
    // whose text was not canonical.
    const Case cases[] = {
        {"nothing changed", canonical, [](Machine&) {}, [] {}, false},
        {"a byte written with the value it had", canonical, [](Machine& m) { m.memory().write(0x80000, 0xAA); },
         [] {}, false},
        {"zero written where memory was empty", canonical, [](Machine& m) { m.memory().write(0x200000, 0); }, [] {},
         false},
        {"one memory byte", canonical, [](Machine& m) { m.memory().write(0x200000, 1); }, [] {}, true},
        {"a byte cleared", canonical, [](Machine& m) { m.memory().write(0x80000, 0); }, [] {}, true},
        {"cache counters only", canonical, [](Machine& m) { ++m.cache().counters().hits; }, [] {}, true},
        {"POST count only", canonical, [](Machine& m) { m.post().restore(m.post().last(), m.post().count() + 1); },
         [] {}, true},
        {"file removed meanwhile", canonical, [](Machine&) {}, [&] { std::filesystem::remove(path); }, true},
        {"file replaced meanwhile", canonical, [](Machine&) {},
         [&] {
             // The replacement arrives by rename. The path then names a new inode whose text
             // differs from what open read.
             write_file(dir_ / "other", "ulmak-machine 1\n");
             std::filesystem::rename(dir_ / "other", path);
         },
         true},
        {"file written by hand", "ulmak-machine 1\ncpu 486\n", [](Machine&) {}, [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.file);
        Machine m;
        std::string error;
        auto file = StateFile::open(path, m, error);
        ASSERT_NE(file, nullptr) << error;
        c.change(m);
        c.meanwhile();
        // A save puts a new file in place; the one there before stays
        // while it is written, so the two never share an inode.
        struct stat before {};
        // In the "removed" case the file does not exist here. Whether it was written is then
        // judged only by its existing after the save.
        const bool existed = ::stat(path.c_str(), &before) == 0;
        ASSERT_TRUE(file->save(m, error)) << error;
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // A write always ends with a new inode at the path and a skipped write keeps the old one.
        // So "written" is exactly: the file was absent, or its inode changed.
        EXPECT_EQ(!existed || after.st_ino != before.st_ino, c.written);
        // A skipped save leaves the text the file had at open, which can differ from
        // format_state(m), as for the hand-written case.
        EXPECT_EQ(read_file(path), c.written ? format_state(m) : c.file);
        // Saved once, the same machine is not written again.
        ASSERT_TRUE(file->save(m, error)) << error;
        struct stat again {};
        ASSERT_EQ(::stat(path.c_str(), &again), 0);
        EXPECT_EQ(again.st_ino, after.st_ino);
        EXPECT_EQ(listing(), (std::set<std::string>{"machine.state", "machine.state.lock"}));
    }
}

// open succeeds on a missing file. A folder is then made at the state path before the save.
TEST_F(StateFileTest, FailedSaveRemovesItsTemporaryFileAndSaysSo) {
    const auto path = dir_ / "machine.state";
    Machine m;
    std::string error;
    auto file = StateFile::open(path, m, error);
    ASSERT_NE(file, nullptr) << error;
    // Something that is not a file now sits where the state goes: the
    // rename fails after the temporary file has been written.
    std::filesystem::create_directory(path);
    // The folder gets a file inside it. The test then checks that the failed save did not touch
    // that file.
    write_file(path / "keep", "x");
    EXPECT_FALSE(file->save(busy_machine(), error));
    // The error names the path with "cannot write" and then the system's reason.
    EXPECT_TRUE(error.starts_with("cannot write machine state file " + path.string() + ": ")) << error;
    // The temporary file the save wrote was removed: only the folder and the lock are left.
    EXPECT_EQ(listing(), (std::set<std::string>{"machine.state", "machine.state.lock"}));
    EXPECT_EQ(read_file(path / "keep"), "x");
}

// This program, as the holder of a lock names it.
const std::string kHolder = "test_state_file (process " + std::to_string(getpid()) + ")";

// One StateFile holds the lock. A second open must be refused without touching the machine or the
// file, and must succeed once the first is destroyed.
TEST_F(StateFileTest, HeldLockRefusesASecondOpenUntilReleased) {
    const auto path = dir_ / "machine.state";
    write_file(path, "ulmak-machine 1\ncpu 486\n");
    // A longer text of an earlier holder is written over and cut.
    write_file(dir_ / "machine.state.lock", "1234567890 a-program-with-a-long-name\n");
    Machine first;
    std::string error;
    auto held = StateFile::open(path, first, error);
    ASSERT_NE(held, nullptr) << error;
    // The lock file holds the holder's process id and program name, then a newline.
    EXPECT_EQ(read_file(dir_ / "machine.state.lock"), std::to_string(getpid()) + " test_state_file\n");

    Machine second = busy_machine();
    const std::string before = format_state(second);
    // The second open comes from the same process and is still refused: the lock holds within one
    // process too.
    EXPECT_EQ(StateFile::open(path, second, error), nullptr);
    // The holder wrote its name and process id into the lock file.
    EXPECT_EQ(error, "machine state file " + path.string() + " is in use by " + kHolder);
    EXPECT_EQ(format_state(second), before);
    EXPECT_EQ(read_file(path), "ulmak-machine 1\ncpu 486\n");

    // Destroying the StateFile releases the lock.
    held.reset();
    EXPECT_NE(StateFile::open(path, second, error), nullptr) << error;
}

// Links: the file a link leads to is the state file, locked, read and
// replaced; the link stays a link.
TEST_F(StateFileTest, ALinkStandsForTheFileItLeadsTo) {
    namespace fs = std::filesystem;
    // machine.state is a relative link into real/, and again.state is a link to that link. Both
    // chains end at the same regular file.
    fs::create_directory(dir_ / "real");
    const auto target = dir_ / "real" / "machine.state";
    write_file(target, "ulmak-machine 1\ncpu 486\n");
    const auto link = dir_ / "machine.state";
    fs::create_symlink("real/machine.state", link);
    const auto link_to_link = dir_ / "again.state";
    fs::create_symlink(link, link_to_link);

    for (const auto& given : {link, link_to_link}) {
        SCOPED_TRACE(given.string());
        Machine m;
        std::string error;
        auto file = StateFile::open(given, m, error);
        ASSERT_NE(file, nullptr) << error;
        EXPECT_EQ(m.cpu().model(), CpuModel::I486);
        // path() gives the file the links lead to, not the name it was opened by.
        EXPECT_EQ(file->path(), target);
        // One lock for the file, whichever name it is reached by.
        Machine other;
        // The lock belongs to the target file, so opening it by the target's name or through
        // either link is refused while one is held.
        for (const auto& p : {target, link, link_to_link}) {
            EXPECT_EQ(StateFile::open(p, other, error), nullptr) << p;
            EXPECT_EQ(error, "machine state file " + p.string() + " is in use by " + kHolder);
        }
        // The save replaces the target file and leaves the given link a link.
        ASSERT_TRUE(file->save(busy_machine(), error)) << error;
        EXPECT_TRUE(fs::is_symlink(given));
        EXPECT_EQ(read_file(target), format_state(busy_machine()));
        // The target gets its short text back, so the next round reads cpu 486 again. The file is
        // destroyed at the end of each round, which frees the lock.
        write_file(target, "ulmak-machine 1\ncpu 486\n");
    }
    // The top of the scratch folder holds only the folder and the two links; no lock file is named
    // after either link.
    EXPECT_EQ(listing(), (std::set<std::string>{"real", "machine.state", "again.state"}));

    // A link to a file not made yet: the first save makes it.
    const auto fresh = dir_ / "fresh.state";
    // A link whose target does not exist yet: open treats it like a missing file, and the save
    // creates the target through the link.
    fs::create_symlink("real/fresh.state", fresh);
    Machine m;
    std::string error;
    auto file = StateFile::open(fresh, m, error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(file->save(busy_machine(), error)) << error;
    EXPECT_TRUE(fs::is_symlink(fresh));
    EXPECT_EQ(read_file(dir_ / "real" / "fresh.state"), format_state(busy_machine()));
}

// Things that are no state file: refused at once with a message, and left
// as they are; nothing that is no state file gets a lock file beside it.
TEST_F(StateFileTest, WhatIsNoStateFileIsRefusedAndLeftAlone) {
    namespace fs = std::filesystem;
    // Each case builds something at a path that is no regular file, or is too large. open must
    // refuse it with an exact message and leave the machine and the folder unchanged.
    const auto in_dir = dir_ / "machine.state";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;  // after "cannot read machine state file PATH: "
        fs::path path;       // the state path given
        fs::path lock;       // a lock file that must not be made, or empty
    };
    // The size one byte past the limit, as it appears in the message.
    const std::string too_big = std::to_string(state_file_max_bytes() + 1);
    // For /dev/null, directly or through a link, no /dev/null.lock may be made. A path with a
    // trailing slash would put its lock at machine.state/.lock inside the folder. The too-large
    // file has an empty lock path because its lock file is allowed; the loop of links must fail
    // with the reason for ELOOP.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(in_dir.c_str(), 0600), 0); }, "not a regular file", in_dir,
         dir_ / "machine.state.lock"},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", in_dir); }, "not a regular file", in_dir,
         "/dev/null.lock"},
        {"a device", [] {}, "not a regular file", "/dev/null", "/dev/null.lock"},
        {"a folder", [&] { fs::create_directory(in_dir); }, std::strerror(EISDIR), in_dir,
         dir_ / "machine.state.lock"},
        {"a folder, with a slash", [&] { fs::create_directory(in_dir); }, std::strerror(EISDIR), in_dir / "",
         in_dir / ".lock"},
        {"a file larger than any machine's state",
         [&] {
             write_file(in_dir, "ulmak-machine 1\n# ");
             // resize_file extends the file with zeros, so the test needs no data write to pass
             // the limit.
             fs::resize_file(in_dir, state_file_max_bytes() + 1);  // the rest zeros, sparse
         },
         too_big + " bytes, more than any machine's state takes (at most " +
             std::to_string(state_file_max_bytes()) + " bytes)",
         in_dir, ""},
        {"a loop of links",
         [&] {
             fs::create_symlink("loop.state", in_dir);
             fs::create_symlink("machine.state", dir_ / "loop.state");
         },
         std::strerror(ELOOP), in_dir, dir_ / "machine.state.lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scratch folder is emptied before each case, so one case's leftovers do not show up
        // in the next listing.
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
        c.make();
        const auto before = listing();
        Machine m = busy_machine();
        const std::string machine_before = format_state(m);
        std::string error;
        EXPECT_EQ(StateFile::open(c.path, m, error), nullptr);
        EXPECT_EQ(error, "cannot read machine state file " + c.path.string() + ": " + c.reason);
        EXPECT_EQ(format_state(m), machine_before);
        if (!c.lock.empty()) {
            EXPECT_FALSE(fs::exists(c.lock)) << c.lock;
        }
        auto after = listing();
        // Only the too-large regular file gets a lock beside it. Erasing that one name leaves the
        // listing to compare with the one taken before.
        after.erase("machine.state.lock");  // beside a regular file that is too large
        EXPECT_EQ(after, before);
    }
}

// The limit is far above what a machine writes, and a file of exactly the
// limit is read.
TEST_F(StateFileTest, TheFullestMachineIsWellWithinTheLimit) {
    // a | 1 is odd, so every memory byte is nonzero and every block gets a mem line. Every cache
    // line is valid, and each drive gets a 4096-character path. Together these give about the
    // longest text a machine formats to.
    Machine full = busy_machine();
    for (std::uint32_t a = 0; a < Memory::kSize; ++a) full.memory().write(a, static_cast<std::uint8_t>(a | 1));
    for (unsigned slot = 0; slot < Cache::kLines; ++slot)
        full.cache().line(slot) = Cache::Line{true, (slot % Cache::kSets) * 4 + (slot / Cache::kSets) * 512,
                                              {1, 2, 3, 4}};
    for (unsigned unit = 0; unit < DisketteDrives::kDrives; ++unit)
        full.load_diskette(unit, "/" + std::string(4095, '#'), diskette_format_by_name("1.44m"));
    std::string text = format_state(full);
    // The fullest text must take at least a third and at most half of the limit.
    EXPECT_LE(2 * text.size(), state_file_max_bytes());
    EXPECT_GE(3 * text.size(), state_file_max_bytes()) << "a limit near what machines write";

    const auto path = dir_ / "machine.state";
    // The text is padded with a comment line to exactly state_file_max_bytes() bytes, which the
    // first check above ensures is longer than the text. The padding is: "# ", then 'x' up to one
    // byte short, then '\n'. A file of exactly the limit must be read.
    text += "# ";
    text.resize(state_file_max_bytes() - 1, 'x');
    text += '\n';
    write_file(path, text);
    Machine m;
    std::string error;
    auto file = StateFile::open(path, m, error);
    ASSERT_NE(file, nullptr) << error;
    expect_same_state(full, m);
}

// A save killed half-way leaves its temporary file; the next program to
// take the lock removes it, and only what a save makes.
TEST_F(StateFileTest, TemporariesOfKilledSavesGoWhenTheLockIsTakenNext) {
    namespace fs = std::filesystem;
    const auto path = dir_ / "machine.state";
    Machine big = busy_machine();
    // A quarter of memory is set to 5Ah so each save writes a large file, which widens the window
    // in which a kill can land.
    for (std::uint32_t a = 0; a < Memory::kSize / 4; ++a) big.memory().write(a, 0x5A);
    // Each round forks a child that takes the lock, reports through the pipe, then saves in a loop
    // until it is SIGKILLed. The next round's child must open again, so a killed holder must not
    // keep the lock.
    for (int round = 0; round < 12; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            Machine m;
            std::string error;
            auto file = StateFile::open(path, m, error);
            // _exit leaves the forked child without running the test framework's exit handlers.
            if (file == nullptr) ::_exit(1);
            if (::write(ready[1], "r", 1) != 1) ::_exit(1);
            for (;;) file->save(big, error);
        }
        ::close(ready[1]);
        char c;
        // The parent waits until the child holds the lock before timing the kill.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(1000 * (round * 7 % 30)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    }
    // Lookalikes that are not a save's temporary file stay.
    const std::set<std::string> kept = {".machine.state.backup", ".machine.state.Ab3x-9", ".machine.state.Ab3",
                                        ".other.state.Ab3xY9",   ".machine.state.save4",  ".other.state.save0"};
    for (const auto& n : kept) {
        write_file(dir_ / n, "ulmak-machine 1\n");
        fs::permissions(dir_ / n, n == ".machine.state.backup" ? fs::perms(0644) : fs::perms(0600));
    }
    // Killed saves leave their temporary files under the names of a small
    // fixed set: one half-written under each, whenever the kills fell.
    for (int i = 0; i < 4; ++i) {
        const std::string stale = (dir_ / (".machine.state.save" + std::to_string(i))).string();
        int fd = ::open(stale.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "ulmak-machine 1\ncpu", 19), 19);
        ::close(fd);
    }
    {
        Machine m;
        std::string error;
        auto file = StateFile::open(path, m, error);
        ASSERT_NE(file, nullptr) << error;
        // If any save finished, the state file must hold the complete text, never a partial one.
        if (fs::exists(path)) {  // never half-written
            EXPECT_EQ(read_file(path), format_state(big));
        }
    }
    std::set<std::string> want = kept;
    want.insert("machine.state.lock");
    if (fs::exists(path)) want.insert("machine.state");
    // Opening with the lock removed the four stale temporaries and kept every lookalike.
    EXPECT_EQ(listing(), want);
}

// A name of the set that holds something else (a file of another mode, a
// folder, a link) is left as it is, and saves use the next name.
TEST_F(StateFileTest, SavesGoAroundWhatElseBearsTheirTemporaryNames) {
    namespace fs = std::filesystem;
    // save0 is a file of another mode, save1 a folder, and save2 a link. The only name left for
    // this file's temporary is save3.
    const auto path = dir_ / "machine.state";
    write_file(dir_ / "elsewhere", "kept\n");
    write_file(dir_ / ".machine.state.save0", "not ours\n");
    fs::permissions(dir_ / ".machine.state.save0", fs::perms(0644));
    fs::create_directory(dir_ / ".machine.state.save1");
    fs::create_symlink(dir_ / "elsewhere", dir_ / ".machine.state.save2");
    const std::set<std::string> others = {"elsewhere", ".machine.state.save0", ".machine.state.save1",
                                          ".machine.state.save2"};
    const Machine m = busy_machine();
    for (int run = 0; run < 2; ++run) {
        Machine loaded;
        std::string error;
        auto file = StateFile::open(path, loaded, error);
        ASSERT_NE(file, nullptr) << error;
        if (run == 1) expect_same_state(m, loaded);
        std::set<std::string> want = others;
        want.insert({"machine.state.lock", ".machine.state.save3"});
        if (run == 1) want.insert("machine.state");
        // open has already made the temporary file under the first free name, save3.
        EXPECT_EQ(listing(), want);  // the save's own temporary file, made at open
        ASSERT_TRUE(file->save(m, error)) << error;
    }
    // After the second run the temporary save3 is gone and the three other names are untouched.
    std::set<std::string> want = others;
    want.insert({"machine.state", "machine.state.lock"});
    EXPECT_EQ(listing(), want);
    EXPECT_EQ(read_file(dir_ / "elsewhere"), "kept\n");
    EXPECT_EQ(read_file(dir_ / ".machine.state.save0"), "not ours\n");

    // With every name taken, a run is refused before it starts, saying so.
    write_file(dir_ / ".machine.state.save3", "not ours either\n");
    fs::permissions(dir_ / ".machine.state.save3", fs::perms(0640));
    Machine loaded;
    std::string error;
    EXPECT_EQ(StateFile::open(path, loaded, error), nullptr);
    EXPECT_EQ(error, "cannot write machine state file " + path.string() + ": File exists");
}

// --- where the file lives -------------------------------------------------------------

class StatePathTest : public ::testing::Test {
protected:
    // The variables the path lookup reads. SetUp saves them and TearDown restores them, so each
    // test leaves the process environment as it found it.
    static constexpr const char* kVars[] = {"ULMAK_MACHINE", "XDG_STATE_HOME", "HOME"};
    void SetUp() override {
        for (const char* v : kVars) {
            const char* s = std::getenv(v);
            saved_.push_back(s != nullptr ? std::optional<std::string>(s) : std::nullopt);
        }
    }
    void TearDown() override {
        // A variable that was absent before the test is unset again, not set to an empty string.
        for (std::size_t i = 0; i < saved_.size(); ++i) set(kVars[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // A null value unsets the variable; anything else replaces it.
    static void set(const char* name, const char* value) {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(StatePathTest, MachineVariableThenStateHomeThenHome) {
    struct Case {
        const char* machine;
        const char* state_home;
        const char* home;
        const char* expected;
    };
    // A nonempty ULMAK_MACHINE wins, even when it is relative, while an empty one counts as unset.
    // XDG_STATE_HOME is used only when absolute, and otherwise HOME gives ~/.local/state/ulmak.
    // With all three unset the result is an empty path.
    const Case cases[] = {
        {"/a/m.state", "/x", "/h", "/a/m.state"},
        {"rel.state", "/x", "/h", "rel.state"},
        {"", "/x", "/h", "/x/ulmak/machine.state"},
        {nullptr, "/x", "/h", "/x/ulmak/machine.state"},
        {nullptr, "", "/h", "/h/.local/state/ulmak/machine.state"},
        {nullptr, "relative", "/h", "/h/.local/state/ulmak/machine.state"},
        {nullptr, nullptr, "/h", "/h/.local/state/ulmak/machine.state"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine ? c.machine : "(unset)") + " " + (c.state_home ? c.state_home : "(unset)") +
                     " " + (c.home ? c.home : "(unset)"));
        set("ULMAK_MACHINE", c.machine);
        set("XDG_STATE_HOME", c.state_home);
        set("HOME", c.home);
        EXPECT_EQ(state_path_from_env(), std::filesystem::path(c.expected));
    }
}

// An empty path, as the lookup gives with no variables set, is refused. The message names
// ULMAK_MACHINE.
TEST(StateFileOpen, NoPathIsRefusedWithAMessage) {
    Machine m;
    std::string error;
    EXPECT_EQ(StateFile::open({}, m, error), nullptr);
    EXPECT_NE(error.find("ULMAK_MACHINE"), std::string::npos) << error;
}

}  // namespace
}  // namespace ulmak
