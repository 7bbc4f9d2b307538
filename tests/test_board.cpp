// The board tool, run as a program on a state file in a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board/state_file.h"
#include "child_process.h"
#include "diskette_images.h"
#include "state_test_util.h"
#include "wait_until.h"

#ifndef ULMAK_BOARD_PATH
#error "ULMAK_BOARD_PATH must name the built ulmak-board"
#endif

namespace ulmak {
namespace {

using test::busy_machine;
using test::expect_same_state;
using test::read_file;
using test::write_file;

using BoardRun = ulmak_test::ProcessResult;

class BoardTest : public test::ScratchDir {
protected:
    void SetUp() override {
        test::ScratchDir::SetUp();
        state_ = dir_ / "machine.state";
    }

    // Runs ulmak-board with ULMAK_MACHINE naming the scratch state file.
    BoardRun board(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ULMAK_BOARD_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        ulmak_test::ProcessOptions opt;
        opt.env = {{"ULMAK_MACHINE", state_.string()}};
        return ulmak_test::run_process(argv, opt);
    }

    Machine load() {
        Machine m;
        std::string error;
        auto file = StateFile::open(state_, m, error);
        EXPECT_NE(file, nullptr) << error;
        return m;
    }

    void store(const Machine& m) {
        Machine scratch;
        std::string error;
        auto file = StateFile::open(state_, scratch, error);
        ASSERT_NE(file, nullptr) << error;
        ASSERT_TRUE(file->save(m, error)) << error;
    }

    static bool has_line(const std::string& text, const std::string& line) {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }

    std::filesystem::path state_;
};

TEST_F(BoardTest, ShowOnAFreshMachine) {
    BoardRun r = board({"show"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line : {"Processor          ulmak", "CR0                00000010h", "EFLAGS             00000202h",
                             "  CCR0   (C0h) = 00", "  CCR1   (C1h) = 00", "  ARR1.0 (C4h) = 00",
                             "  ARR4.2 (CFh) = 00", "8042 output port   DDh (A20 gate masked)",
                             "POST port 80h      last 00h, 0 writes"})
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    EXPECT_FALSE(std::filesystem::exists(state_));  // show writes nothing
}

TEST_F(BoardTest, ShowReadsTheStateFile) {
    Machine m;
    m.cpu().set_config_register(0xC1, 0x5A);
    m.cpu().set_config_register(0xCE, 0x0F);
    m.cpu().write_cr0(0x60000011);
    m.kbc().set_output_port(0x03);
    m.post().restore(0x55, 3);
    store(m);
    BoardRun r = board({"show"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"CR0                60000011h", "  CCR1   (C1h) = 5A", "  ARR4.1 (CEh) = 0F",
                             "8042 output port   03h (A20 gate unmasked)", "POST port 80h      last 55h, 3 writes"})
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
}

TEST_F(BoardTest, SetCpuChangesOnlyTheModel) {
    Machine m = busy_machine();
    m.cpu().set_model(CpuModel::Ulmak);
    store(m);

    BoardRun r = board({"set", "cpu", "486"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    Machine expected = m;
    expected.cpu().set_model(CpuModel::I486);
    expect_same_state(expected, load());

    r = board({"show"});
    EXPECT_TRUE(has_line(r.out, "Processor          486")) << r.out;
}

TEST_F(BoardTest, ResetGivesPowerOnAndKeepsTheBoardsSettings) {
    store(busy_machine());
    BoardRun r = board({"reset"});
    ASSERT_EQ(r.status, 0) << r.err;
    Machine m = load();
    EXPECT_EQ(m.cpu().model(), CpuModel::I486);
    EXPECT_EQ(m.cpu().cr0(), kCr0PowerOn);
    EXPECT_EQ(m.cpu().config_register(0xC1), 0);
    EXPECT_EQ(m.kbc().output_port(), kKbcOutputPortPowerOn);
    EXPECT_EQ(m.kbc().fault(), KbcFault::NeverAnswers);
    EXPECT_EQ(m.post().count(), 0u);
    EXPECT_EQ(m.memory().read(0x00100000), 0);
    Machine expected = busy_machine();
    expected.power_on();
    expect_same_state(expected, m);
}

TEST_F(BoardTest, SetsTheKeyboardControllersTestModes) {
    ASSERT_EQ(board({"set", "kbc-delay", "9"}).status, 0);
    ASSERT_EQ(board({"set", "kbc-fault", "never-ready"}).status, 0);
    Machine m = load();
    EXPECT_EQ(m.kbc().ready_delay(), 9u);
    EXPECT_EQ(m.kbc().fault(), KbcFault::NeverReady);
}

TEST_F(BoardTest, MachineOptionOverridesTheEnvironment) {
    const auto other = dir_ / "other.state";
    BoardRun r = board({"--machine", other.string(), "set", "cpu", "486"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(state_));
    EXPECT_NE(read_file(other).find("\ncpu 486\n"), std::string::npos);
}

TEST_F(BoardTest, BadArgumentsGiveOneLineAndStatus2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frob"},
        {"show", "extra"},
        {"set"},
        {"set", "cpu"},
        {"set", "cpu", "386"},
        {"set", "cpu", "486", "ulmak"},
        {"set", "kbc-delay", "-1"},
        {"set", "kbc-delay", "010x"},
        {"set", "kbc-delay", "4294967296"},
        {"set", "kbc-fault", "sometimes"},
        {"--machine"},
        {"--machine", "", "show"},
        {"--frob", "show"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        BoardRun r = board(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("ulmak-board: ")) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(listing(), std::set<std::string>{}) << "nothing opened";
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"frob"}, {"set", "frob"}, {"--machine", "x", "frob"}})
        EXPECT_EQ(board(args).err, "ulmak-board: unknown command \"frob\" (see ulmak-board --help)\n");
}

// show decodes what it shows below the raw lines, which stay for scripts:
// CR0's cache bits, CCR0 and CCR1 by name, each address region.
TEST_F(BoardTest, ShowDecodesTheRegisters) {
    Machine m;
    m.cpu().set_config_register(0xC0, 0x14);  // A20M, FLUSH
    m.cpu().set_config_register(0xC1, 0x10);  // WP1: region 1 is CWP
    m.cpu().set_config_register(0xC4, 0x00);  // ARR1: 10000h, 64 Kbytes
    m.cpu().set_config_register(0xC5, 0x01);
    m.cpu().set_config_register(0xC6, 0x05);
    m.cpu().set_config_register(0xCA, 0x00);  // ARR3: 80000h, 4 Kbytes
    m.cpu().set_config_register(0xCB, 0x08);
    m.cpu().set_config_register(0xCC, 0x01);
    m.cpu().write_cr0(0x60000010);
    store(m);
    BoardRun r = board({"show"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"  CCR0   (C0h) = 14", "Decoded",
                             "  CR0              CD 1 (no line filled), NW 1 (write hits stay in the cache)",
                             "  CCR0             set: A20M FLUSH; clear: NC0 NC1 KEN BARB CO SUSPEND",
                             "  CCR1             set: WP1; clear: RPL SMI SMAC MMAC WP2 WP3 SM4",
                             "  ARR1             00010000h, 64 Kbytes, CWP", "  ARR2             disabled (size code 0)",
                             "  ARR3             00080000h, 4 Kbytes, NCR"})
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("plain 486"), std::string::npos);
    m.cpu().set_model(CpuModel::I486);
    store(m);
    EXPECT_TRUE(has_line(board({"show"}).out, "  (a plain 486 has no configuration registers: none of them acts)"));
}

TEST_F(BoardTest, HelpExitsZero) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"set", "--help"}, {"-h"}}) {
        BoardRun r = board(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
    }
    const std::string help = board({"--help"}).out;
    EXPECT_NE(help.find("It empties the cache, and keeps the processor model, the 8042's kbc-delay and kbc-fault"),
              std::string::npos)
        << help;
    // Each paragraph once: the tool's help has both, a command's help only
    // the one about it.
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const struct {
        std::vector<std::string> args;
        std::size_t reset, media;
    } cases[] = {{{"--help"}, 1, 1},       {{"reset", "--help"}, 1, 0}, {{"insert", "--help"}, 0, 1},
                 {{"set", "--help"}, 0, 0}, {{"set", "cr0", "--help"}, 0, 0}};
    for (const auto& c : cases) {
        const std::string out = board(c.args).out;
        EXPECT_EQ(count(out, "reset gives the board"), c.reset) << out;
        EXPECT_EQ(count(out, "insert and eject write no memory"), c.media) << out;
    }
}

TEST_F(BoardTest, HeldLockOrUnreadableFileGiveStatus1AndChangeNothing) {
    const std::string text = "ulmak-machine 1\ncpu 486\n";
    write_file(state_, text);
    {
        Machine m;
        std::string error;
        auto held = StateFile::open(state_, m, error);
        ASSERT_NE(held, nullptr) << error;
        // The holder serves no board requests: the message names it, with
        // its process id, and says what to do.
        for (const auto& args : std::vector<std::vector<std::string>>{{"show"}, {"reset"}}) {
            BoardRun r = board(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "ulmak-board: machine state file " + state_.string() + " is in use by test_board (process " +
                                 std::to_string(getpid()) +
                                 "), which does not answer board requests now; give the command again in a moment, "
                                 "or once that program has ended\n");
        }
        EXPECT_EQ(read_file(state_), text);
    }

    const std::string bad = "ulmak-machine 1\ncpu 486\nfoo 1\n";
    write_file(state_, bad);
    for (const auto& args : std::vector<std::vector<std::string>>{{"show"}, {"reset"}, {"set", "cpu", "ulmak"}}) {
        BoardRun r = board(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ulmak-board: cannot read machine state file " + state_.string() +
                             ": line 3: unknown key \"foo\"\n");
        EXPECT_EQ(read_file(state_), bad);
    }
}

// insert and eject change the drive, not memory: the BIOS byte that show
// reports is 0 until the drive is read, and stays after the eject.
TEST_F(BoardTest, InsertShowAndEjectDiskettes) {
    std::filesystem::path image = dir_ / "disk one.img";
    ulmak_test::make_fat_image(image, 720);
    // A relative path is kept as the absolute path of the image.
    ulmak_test::ProcessOptions opt;
    opt.env = {{"ULMAK_MACHINE", state_.string()}};
    opt.cwd = dir_;
    BoardRun r = ulmak_test::run_process({ULMAK_BOARD_PATH, "insert", "b", "disk one.img"}, opt);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    Machine m = load();
    ASSERT_TRUE(m.diskettes().image(1));
    EXPECT_EQ(m.diskettes().image(1)->path, image.string());
    EXPECT_EQ(m.memory().read(0x491), 0);

    const std::string drive_b = "Drive B:           720k diskette, " + image.string() + " (media state 97h), ";
    r = board({"show"});
    EXPECT_TRUE(has_line(r.out, "Drive A:           empty, BIOS byte 00h: not read since reset")) << r.out;
    EXPECT_TRUE(has_line(r.out, drive_b + "BIOS byte 00h: not read since reset")) << r.out;

    // A program reads B: as the machine's one running program would.
    ASSERT_EQ(m.disk_read(1, 1, 0, 0x80000), 0);
    store(m);
    r = board({"show"});
    EXPECT_TRUE(has_line(r.out, drive_b + "BIOS byte 97h")) << r.out;

    r = board({"eject", "B"});
    ASSERT_EQ(r.status, 0) << r.err;
    m = load();
    EXPECT_FALSE(m.diskettes().image(1));
    EXPECT_EQ(m.memory().read(0x491), 0x97);
    r = board({"show"});
    EXPECT_TRUE(has_line(r.out, "Drive B:           empty, BIOS byte 97h: left from an earlier read")) << r.out;
}

// show gives the byte a program would read: a cached line of it, which a
// store with CR0.NW set updated while memory kept 00h.
TEST_F(BoardTest, ShowsTheMediaByteAsTheProcessorReadsIt) {
    std::filesystem::path image = dir_ / "a.img";
    ulmak_test::make_fat_image(image, 1440);
    Machine m;
    m.power_on();
    std::string error;
    ASSERT_TRUE(m.insert_diskette(0, image.string(), error)) << error;
    ASSERT_EQ(m.far_read(0x0040, 0x0090), 0);
    ASSERT_TRUE(m.write_cr0(0x60000010));  // CD and NW
    ASSERT_EQ(m.disk_read(0, 1, 0, 0x80000), 0);
    ASSERT_EQ(m.memory().read(0x490), 0);
    store(m);
    BoardRun r = board({"show"});
    EXPECT_TRUE(has_line(r.out, "Drive A:           1.44m diskette, " + image.string() +
                                    " (media state 17h), BIOS byte 17h"))
        << r.out;
}

// Bad input says what is wrong and leaves the state file as it was.
TEST_F(BoardTest, BadInsertOrEjectChangesNothing) {
    std::filesystem::path image = dir_ / "a.img";
    ulmak_test::make_fat_image(image, 1440);
    ASSERT_EQ(board({"insert", "a", image.string()}).status, 0);
    std::filesystem::path odd = dir_ / "odd.img";
    write_file(odd, std::string(737281, '\0'));
    std::filesystem::path one = dir_ / "one.img";
    write_file(one, "x");
    std::filesystem::path fifo = dir_ / "fifo.img";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string before = read_file(state_);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"insert", "a", (dir_ / "missing.img").string()}, 1, "no diskette image " + (dir_ / "missing.img").string()},
        {{"insert", "a", odd.string()}, 1, "is 737281 bytes, not the size of a diskette: 360 KB (368640 bytes)"},
        {{"insert", "a", one.string()}, 1, "is 1 byte, not the size of a diskette"},
        {{"insert", "a", fifo.string()}, 1, "diskette image " + fifo.string() + " is not a regular file"},
        {{"insert", "a", dir_.string()}, 1, "diskette image " + dir_.string() + " is not a regular file"},
        {{"insert", "a", "/dev/stdin"}, 1,
         "diskette image /dev/stdin stands for an open file of whichever program reads it: name the image file "
         "itself"},
        {{"insert", "c", image.string()}, 2, "insert: \"c\" is not a diskette drive (a or b)"},
        {{"eject", "1"}, 2, "eject: \"1\" is not a diskette drive (a or b)"},
        {{"insert", "a"}, 2, "image is required"},
        // After --, a word that starts with "-" is the image's name.
        {{"insert", "a", "--", "-img"}, 1, "no diskette image " + (std::filesystem::current_path() / "-img").string()},
        {{"insert", "a", (dir_ / "\x1b]0;x\x07.img").string()}, 1,
         "no diskette image " + (dir_ / "<x1b>]0;x<x07>.img").string()},
    };
    for (const auto& c : cases) {
        BoardRun r = board(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(state_), before);
    }
}

// Paths are shown with their control characters as <xnn>: none of them
// reaches the terminal from a file's name.
TEST_F(BoardTest, ShowGivesControlCharactersOfPathsAsCodes) {
    state_ = dir_ / "m\x1b[1m.state";
    const std::filesystem::path image = dir_ / "i\x1b]0;title\x07.img";
    ulmak_test::make_fat_image(image, 720);
    ASSERT_EQ(board({"insert", "a", image.string()}).status, 0);
    BoardRun r = board({"show"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "State file         " + (dir_ / "m<x1b>[1m.state").string())) << r.out;
    EXPECT_TRUE(has_line(r.out, "Drive A:           720k diskette, " + (dir_ / "i<x1b>]0;title<x07>.img").string() +
                                    " (media state 97h), BIOS byte 00h: not read since reset"))
        << r.out;
    EXPECT_EQ(r.out.find_first_of("\x07\x1b"), std::string::npos);
}

// --- the wiring, the cache and looks at the machine ---------------------------

TEST_F(BoardTest, SetsTheWiringAndShowsIt) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"set", "flsh", "dma"}, {"set", "a20m", "gate"}, {"set", "ken", "board"}, {"set", "gate", "masked"}}) {
        BoardRun r = board(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    Machine m = load();
    EXPECT_EQ(m.wiring(), (BoardWiring{FlshWiring::Dma, A20mWiring::Gate, KenWiring::Board}));
    EXPECT_EQ(m.kbc().gate(), GateWiring::Masked);
    BoardRun r = board({"show"});
    EXPECT_TRUE(has_line(r.out, "Wiring             FLSH# dma, A20M# gate, KEN# board, A20 gate masked")) << r.out;
    // The wiring belongs to the board: switching it off and on keeps it.
    ASSERT_EQ(board({"reset"}).status, 0);
    EXPECT_EQ(load().wiring(), m.wiring());
}

TEST_F(BoardTest, SetsCr0AndRegisters) {
    ASSERT_EQ(board({"set", "cr0", "60000011"}).status, 0);
    ASSERT_EQ(board({"set", "reg", "c0", "24h"}).status, 0);
    ASSERT_EQ(board({"set", "reg", "0xCF", "A3"}).status, 0);
    // Several registers in one command, as a region needs three.
    ASSERT_EQ(board({"set", "reg", "ca", "00", "cb", "08", "cc", "01"}).status, 0);
    Machine m = load();
    EXPECT_EQ(m.cpu().cr0(), 0x60000011u);
    EXPECT_EQ(m.cpu().config_register(0xC0), 0x24);
    EXPECT_EQ(m.cpu().config_register(0xCF), 0xA3);
    EXPECT_EQ(m.cpu().config_register(0xCA), 0x00);
    EXPECT_EQ(m.cpu().config_register(0xCB), 0x08);
    EXPECT_EQ(m.cpu().config_register(0xCC), 0x01);
}

// Bad input: one line naming the fault, status 2, the state file as it was.
TEST_F(BoardTest, RefusesBadSettingsAndChangesNothing) {
    store(busy_machine());
    const std::string before = read_file(state_);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"set", "flsh", "maybe"}, "maybe not in {none,dma}"},
        {{"set", "gate", "open"}, "open not in {8042,masked,unmasked}"},
        {{"set", "cr0", "20000010"}, "cr0: \"20000010\" sets NW with CD clear, which a 486 refuses"},
        {{"set", "cr0", "80000010"}, "cr0: \"80000010\" sets PG with PE clear, which a 486 refuses"},
        {{"set", "cr0", "1G"}, "cr0: \"1G\" is not a hexadecimal value"},
        {{"set", "reg", "c2", "1"}, "reg: \"c2\" is not a configuration register index"},
        {{"set", "reg", "c0", "100"}, "reg: \"100\" is not a hexadecimal byte"},
        // A bad pair refuses the whole command: the first pair is not set either.
        {{"set", "reg", "c0", "01", "c1"}, "reg: \"c1\" has no value after it"},
        {{"set", "reg", "c0", "01", "c2", "01"}, "reg: \"c2\" is not a configuration register index"},
        {{"why", "12345:0"}, "why: \"12345:0\" is not an address"},
        {{"mem", "0", "0"}, "mem: \"0\" is not a count of 1 to 65536 bytes"},
        {{"mem", "0", "65537"}, "mem: \"65537\" is not a count"},
        // The address space ends at FFFFFFFFh: no count wraps round to 0.
        {{"mem", "FFFFFFFF", "5"}, "mem: 5 bytes from FFFFFFFF go past FFFFFFFF, the top of the address space"},
        {{"mem", "FFFF0001", "65536"}, "mem: 65536 bytes from FFFF0001 go past FFFFFFFF"},
        // Words are shown with their control characters as <xnn>, whoever
        // complains of them.
        {{"set", "cr0", "\x1b[2J"}, "cr0: \"<x1b>[2J\" is not a hexadecimal value"},
        {{"set", "flsh", "\x1b[2J"}, "<x1b>[2J not in {none,dma}"},
        {{"why", "1\n2"}, "why: \"1<x0a>2\" is not an address"},
        {{"frob\x07"}, "unknown command \"frob<x07>\""},
        // An image named like an option: what -- is for.
        {{"insert", "a", "-img"}, "insert: \"-img\" is taken for an option; an image whose name starts with \"-\" goes "
                                  "after --, which ends the options: ulmak-board insert a -- -img"},
    };
    for (const Case& c : cases) {
        BoardRun r = board(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find_first_of("\x01\x07\x1b\x7f"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(state_), before) << c.args.back();
    }
}

// why answers from the machine's own decision, in words.
TEST_F(BoardTest, WhyExplainsTheCacheability) {
    Machine m;
    m.cpu().set_config_register(0xC7, 0x00);  // ARR2: 80000h, 64 Kbytes, NCR
    m.cpu().set_config_register(0xC8, 0x08);
    m.cpu().set_config_register(0xC9, 0x05);
    store(m);
    struct Case {
        const char* address;
        const char* verdict;
    };
    const Case cases[] = {
        {"80000", "not cacheable: inside ARR2, 80000h, 64 Kbytes, non-cacheable region"},
        {"8000:FFFF", "not cacheable: inside ARR2, 80000h, 64 Kbytes, non-cacheable region"},
        {"90000h", "cacheable"},
        {"FFFF:041A",
         "cacheable: the A20 gate is masked, but A20M# is not wired, so the cache sees 10040Ah while memory "
         "answers from 40Ah"},
    };
    for (const Case& c : cases) {
        BoardRun r = board({"why", c.address});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.verdict) << c.address;
        EXPECT_TRUE(has_line(r.out, "  CR0.CD is clear: read misses fill lines")) << r.out;
    }
    ASSERT_EQ(board({"set", "cr0", "40000010"}).status, 0);
    EXPECT_EQ(board({"why", "90000"}).out.substr(0, 40), "not cacheable: CR0.CD is set: the cache ");
}

// mem shows what the bus holds, cache shows what the processor kept.
TEST_F(BoardTest, MemAndCacheShowBothSidesOfAStaleLine) {
    Machine m;
    m.memory().write(0x40A, 0x55);
    m.cache().fill(0x408, {0x00, 0x00, 0xAA, 0x00}, false);
    m.cache().counters() = Cache::Counters{3, 2, 1, 0};
    store(m);
    BoardRun r = board({"mem", "400", "20"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "00000400: 00 00 00 00 00 00 00 00 00 00 55 00 00 00 00 00\n"
              "00000410: 00 00 00 00\n");
    r = board({"cache"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "Counters           3 hits, 2 misses, 1 fills, 0 invalidations")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Lines valid        1")) << r.out;
    EXPECT_TRUE(has_line(r.out, "  set   2 way 0  00000408: 00 00 AA 00")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(state_.string() + ".tmp"));
}

// One machine for every program: TAV writes CCR0, the board tool shows it
// with the wiring, and what QUILVARE leaves in the cache is there for the
// next run.
TEST_F(BoardTest, SettingsAndCacheCarryFromProgramToProgram) {
    auto program = [&](const char* bin, const std::string& keys) {
        ulmak_test::ProcessOptions opt;
        opt.env = {{"ULMAK_MACHINE", state_.string()}, {"ULMAK_KEYS", keys}};
        opt.cwd = dir_;
        return ulmak_test::run_process({bin}, opt);
    };
    // Page 2, A20M (bit 2) flipped in the image, W writes it.
    BoardRun r = program(TAV_BIN, "<PgDn> 2 w q");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(board({"set", "a20m", "gate"}).status, 0);
    r = board({"show"});
    EXPECT_TRUE(has_line(r.out, "  CCR0   (C0h) = 04")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Wiring             FLSH# none, A20M# gate, KEN# none, A20 gate 8042")) << r.out;

    r = program(QUILVARE_BIN, "<PgDn> r q");
    ASSERT_EQ(r.status, 0) << r.err;
    Machine first = load();
    EXPECT_GT(first.cache().valid_lines(), 0u);
    // The processor's address was masked with the gate: the line of 0040Ah
    // holds what the test left there, and no line of 10040Ah is stale.
    r = board({"why", "FFFF:041A"});
    EXPECT_NE(r.out.find("A20M# masks the processor's address too"), std::string::npos) << r.out;

    r = program(QUILVARE_BIN, "<PgDn> r q");
    ASSERT_EQ(r.status, 0) << r.err;
    Machine second = load();
    EXPECT_GT(second.cache().counters().hits, first.cache().counters().hits);
    // The test empties the cache once as it starts, so that each run shows
    // what the first one showed; nothing else in it invalidates.
    EXPECT_EQ(second.cache().counters().invalidations, first.cache().counters().invalidations + 1);
}

// --- live: the machine of a running program ------------------------------------

// While TAV waits for a key, the board tool reaches its machine: it shows
// the registers TAV's W wrote, changes what a person at the board could
// change, and refuses what the running program owns. TAV's end saves the
// machine with the changes.
TEST_F(BoardTest, LiveRequestsWhileTavRuns) {
    const std::filesystem::path go = dir_ / "go", screen = dir_ / "frames.txt";
    ulmak_test::ProcessOptions opt;
    // Page 2, A20M (bit 2) flipped in the image, W writes it; then TAV
    // waits for a key until the test is done.
    opt.env = {{"ULMAK_MACHINE", state_.string()},
               {"ULMAK_KEYS", "<PgDn> 2 w <wait:" + go.string() + "> q"},
               {"ULMAK_SCREEN", screen.string()}};
    opt.cwd = dir_;
    opt.timeout = std::chrono::seconds(60);
    ulmak_test::ChildProcess tav({TAV_BIN}, opt);
    ASSERT_TRUE(ulmak_test::wait_for_frame(screen, 4));

    const std::string refused = " is refused while tav (process ";
    const std::string why = "runs on the machine: the processor is running it; give the command again once it has ended\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string shows;  // a line of standard output, or the start of standard error
    } cases[] = {
        {{"show"}, 0, "  CCR0   (C0h) = 04"},
        {{"show"}, 0, "State file         " + state_.string()},
        {{"set", "flsh", "dma"}, 0, ""},
        {{"show"}, 0, "Wiring             FLSH# dma, A20M# none, KEN# none, A20 gate 8042"},
        {{"set", "kbc-delay", "3"}, 0, ""},
        {{"cache"}, 0, "Lines valid        0"},
        {{"mem", "400", "4"}, 0, "00000400: 00 00 00 00"},
        {{"why", "90000"}, 0, "cacheable"},
        {{"reset"}, 1, "ulmak-board: reset" + refused},
        {{"set", "cpu", "486"}, 1, "ulmak-board: set cpu" + refused},
        {{"set", "reg", "c0", "00"}, 1, "ulmak-board: set reg" + refused},
        {{"set", "cr0", "60000010"}, 1, "ulmak-board: set cr0" + refused},
        {{"set", "cr0", "20000010"}, 2, "ulmak-board: cr0: \"20000010\" sets NW with CD clear, which a 486 refuses"},
    };
    for (const auto& c : cases) {
        BoardRun r = board(c.args);
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            if (!c.shows.empty()) {
                EXPECT_TRUE(has_line(r.out, c.shows)) << r.out;
            }
        } else {
            EXPECT_TRUE(r.err.starts_with(c.shows)) << r.err;
            EXPECT_EQ(r.out, "");
        }
        if (c.status == 1) {
            EXPECT_TRUE(r.err.ends_with(why)) << r.err;
        }
    }

    test::write_file(go, "");
    ulmak_test::ProcessResult end = tav.finish();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.err, "");
    Machine m = load();
    EXPECT_EQ(m.wiring().flsh, FlshWiring::Dma);
    EXPECT_EQ(m.kbc().ready_delay(), 3u);
    EXPECT_EQ(m.cpu().config_register(0xC0), 0x04);
    EXPECT_EQ(m.cpu().model(), CpuModel::Ulmak);
    EXPECT_FALSE(std::filesystem::exists(state_.string() + ".live"));
}

}  // namespace
}  // namespace ulmak
