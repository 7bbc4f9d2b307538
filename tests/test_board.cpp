// The board tool, run as a program on a state file in a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "diskette_images.h"
#include "machine/state_file.h"
#include "state_test_util.h"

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

TEST_F(BoardTest, HelpExitsZero) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"set", "--help"}, {"-h"}}) {
        BoardRun r = board(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
    }
    const std::string help = board({"--help"}).out;
    EXPECT_NE(help.find("It keeps the processor model and the 8042's kbc-delay and kbc-fault settings."),
              std::string::npos)
        << help;
}

TEST_F(BoardTest, HeldLockOrUnreadableFileGiveStatus1AndChangeNothing) {
    const std::string text = "ulmak-machine 1\ncpu 486\n";
    write_file(state_, text);
    {
        Machine m;
        std::string error;
        auto held = StateFile::open(state_, m, error);
        ASSERT_NE(held, nullptr) << error;
        for (const auto& args : std::vector<std::vector<std::string>>{{"show"}, {"reset"}}) {
            BoardRun r = board(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "ulmak-board: machine state file " + state_.string() + " is in use by another program\n");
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
    EXPECT_EQ(m.memory().read(0x491), 0x97);

    r = board({"show"});
    EXPECT_TRUE(has_line(r.out, "Drive A:           empty")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Drive B:           720k diskette, " + image.string() + " (media state 97h)"))
        << r.out;

    r = board({"eject", "B"});
    ASSERT_EQ(r.status, 0) << r.err;
    m = load();
    EXPECT_FALSE(m.diskettes().image(1));
    EXPECT_EQ(m.memory().read(0x491), 0);
}

// Bad input says what is wrong and leaves the state file as it was.
TEST_F(BoardTest, BadInsertOrEjectChangesNothing) {
    std::filesystem::path image = dir_ / "a.img";
    ulmak_test::make_fat_image(image, 1440);
    ASSERT_EQ(board({"insert", "a", image.string()}).status, 0);
    std::filesystem::path odd = dir_ / "odd.img";
    write_file(odd, std::string(737281, '\0'));
    std::string before = read_file(state_);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"insert", "a", (dir_ / "missing.img").string()}, 1, "no diskette image " + (dir_ / "missing.img").string()},
        {{"insert", "a", odd.string()}, 1, "is 737281 bytes, not the size of a diskette: 360 KB (368640 bytes)"},
        {{"insert", "c", image.string()}, 2, "insert: \"c\" is not a diskette drive (a or b)"},
        {{"eject", "1"}, 2, "eject: \"1\" is not a diskette drive (a or b)"},
        {{"insert", "a"}, 2, "image is required"},
    };
    for (const auto& c : cases) {
        BoardRun r = board(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(state_), before);
    }
}

}  // namespace
}  // namespace ulmak
