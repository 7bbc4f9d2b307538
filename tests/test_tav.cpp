// TAV's modules on a fresh machine and the in-memory screen: the register
// transfers, the configuration file, the page texts, and whole runs of the
// program in-process where the bus must be seen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <csignal>
#include <sys/resource.h>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "machine/machine.h"
#include "machine_fixture.h"
#include "platform/out.h"
#include "platform/screen.h"
#include "tav/tav_edit.h"
#include "tav/tav_file.h"
#include "tav/tav_help.h"
#include "tav/tav_regs.h"
#include "tav/tav_scrn.h"

namespace fs = std::filesystem;

namespace {

// The fourteen configuration register indices, in the order the register image is read and
// written. Entry i belongs to field i. C2h and C3h are not among them, so the tests can check that
// neither is ever touched.
const std::vector<std::uint8_t> kIndices = {0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8,
                                            0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

// Reaches the i-th member of CC_data through the CC_FIELD table of member pointers, so a test can
// loop over the image by number. The returned reference lets a test both set and check a field.
int16_t& field(int i) { return CC_data.*CC_FIELD[i]; }

// Each test starts from a machine powered on as the Ulmak model, an all-zero CC_data, and its own
// empty scratch directory as the working directory. Relative file names used by the program
// therefore land there and vanish after the test.
class TavTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        m.power_on(ulmak::CpuModel::Ulmak);
        CC_data = CC_data_struct{};
        // The process id and test name keep concurrent runs and different tests apart. Removing
        // first clears anything that an interrupted earlier run left under the same name.
        dir = fs::temp_directory_path() /
              ("ulmak-tav-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The old working directory is kept so TearDown can step out of the scratch directory
        // before deleting it.
        old_cwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        // Returning to the old directory comes before the removal, so the process is never left
        // inside a deleted directory.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
        MachineTest::TearDown();
    }

    // The configuration register accesses on the bus: index and, for a
    // write, the value; reads have value -1.
    std::vector<std::pair<int, int>> register_accesses() const {
        std::vector<std::pair<int, int>> out;
        // Each data-port access at 23h is paired with the index last written to port 22h, and an
        // access seen before any index write gets index -1. For example, Out 22h C4h followed by
        // In 23h gives {0xC4, -1}.
        int index = -1;
        for (const auto& e : bus) {
            if (e.op == ulmak::BusOp::Out && e.addr == 0x22) index = static_cast<int>(e.value);
            if (e.op == ulmak::BusOp::Out && e.addr == 0x23) out.push_back({index, static_cast<int>(e.value)});
            if (e.op == ulmak::BusOp::In && e.addr == 0x23) out.push_back({index, -1});
        }
        return out;
    }

    static void put_file(const std::string& name, const std::string& contents) {
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the next line reads or opens it.
        std::ofstream(name, std::ios::binary) << contents;
    }
    static std::string slurp(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs the whole program in-process with these key bytes queued.
    int run_tav(const std::vector<std::string>& args, const std::vector<std::uint8_t>& keys) {
        // The keys replace anything left in the queue, and the program takes its key bytes from
        // that queue.
        queue.assign(keys.begin(), keys.end());
        std::vector<std::string> words = {"tav"};
        words.insert(words.end(), args.begin(), args.end());
        // argv points into the strings of words, which live until program_main returns. argv[0] is
        // "tav", so argc is one more than the size of args.
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        return program_main(static_cast<int>(argv.size()), argv.data());
    }

    // Both refer to the console's state: tests inspect the screen's cells and cursor, and they
    // fill the key queue that the program reads.
    ulmak::hostcon::TextScreen& screen = console.screen();
    std::deque<std::uint8_t>& queue = console.key_queue();
    fs::path dir, old_cwd;
};

}  // namespace

// --- register image -----------------------------------------------------------

TEST_F(TavTest, WriteRegsWritesFourteenLowBytesInIndexOrderEachBetweenTwoInvalidations) {
    // Every field gets a high byte that must be dropped. For example, field 3 = 0x133 must reach
    // its register as 0x33, and field 0 = 0x1A5 must reach it as 0xA5.
    for (int i = 0; i < CC_FIELDS; ++i) field(i) = static_cast<int16_t>(0x100 + 0x11 * i);
    field(0) = 0x1A5;
    record();
    write_regs();
    auto acc = register_accesses();
    ASSERT_EQ(acc.size(), 14u);
    for (int i = 0; i < CC_FIELDS; ++i) {
        EXPECT_EQ(acc[i].first, kIndices[i]);
        EXPECT_EQ(acc[i].second, i == 0 ? 0xA5 : (0x11 * i) & 0xFF);
        EXPECT_EQ(m.cpu().config_register(kIndices[i]), acc[i].second);
    }
    // Two invalidations for each of the fourteen register writes give 28. There is one post() mark
    // per write, and the last mark is 0x55.
    EXPECT_EQ(m.cpu().invd_count(), 28u);
    EXPECT_EQ(m.post().count(), 14u);
    EXPECT_EQ(m.post().last(), 0x55);
}

TEST_F(TavTest, ReadRegsReadsFourteenInIndexOrderAndFieldsStayBytes) {
    // The registers hold 0xF0 + i. C2h holds 0x77, which must never be read because it is not part
    // of the image.
    for (std::size_t i = 0; i < kIndices.size(); ++i) m.cpu().set_config_register(kIndices[i], static_cast<uint8_t>(0xF0 + i));
    m.cpu().set_config_register(0xC2, 0x77);
    // A wide value in field 3 must be replaced whole by the byte read, 0xF3, not merged with it.
    field(3) = 0x1234;
    record();
    read_regs();
    auto acc = register_accesses();
    ASSERT_EQ(acc.size(), 14u);
    for (int i = 0; i < CC_FIELDS; ++i) {
        EXPECT_EQ(acc[i], std::make_pair(static_cast<int>(kIndices[i]), -1));
        EXPECT_EQ(field(i), 0xF0 + i);
    }
    EXPECT_EQ(m.cpu().invd_count(), 0u);

    // Read then write puts back what each register holds.
    record();
    write_regs();
    for (std::size_t i = 0; i < kIndices.size(); ++i) EXPECT_EQ(m.cpu().config_register(kIndices[i]), 0xF0 + i);
}

// --- configuration file ----------------------------------------------------------

TEST_F(TavTest, WriteThenLoadGivesBackAnyByteValues) {
    std::mt19937 rng(1992);
    for (int round = 0; round < 20; ++round) {
        int16_t want[CC_FIELDS];
        for (int i = 0; i < CC_FIELDS; ++i) want[i] = field(i) = static_cast<int16_t>(round == 0 ? 0 : round == 1 ? 0xFF : rng() % 256);
        ASSERT_EQ(write_file("tav.cfg"), 0);
        // Clearing the image before loading means a loaded value cannot simply be the value just
        // written, left in place.
        CC_data = CC_data_struct{};
        // rd_file_to_struct takes its file name from filename_in.
        std::strcpy(filename_in, "tav.cfg");
        rd_file_to_struct();
        for (int i = 0; i < CC_FIELDS; ++i) EXPECT_EQ(field(i), want[i]) << "field " << i << " round " << round;
    }
}

TEST_F(TavTest, WrittenFileIsTheFifteenLinesByteForByte) {
    // 0x5a must come out as upper-case "5A", and 1 as the two digits "01".
    const int16_t values[CC_FIELDS] = {0x00, 0x0A, 0xFF, 0x5a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xC0};
    for (int i = 0; i < CC_FIELDS; ++i) field(i) = values[i];
    ASSERT_EQ(write_file("out.cfg"), 0);
    const std::string want =
        "Setup Strings (all values in HEX)\r\n"
        "CC_0=00\r\nCC_1=0A\r\n"
        "NCR_1_C4=FF\r\nNCR_1_C5=5A\r\nNCR_1_C6=01\r\n"
        "NCR_2_C7=02\r\nNCR_2_C8=03\r\nNCR_2_C9=04\r\n"
        "NCR_3_CA=05\r\nNCR_3_CB=06\r\nNCR_3_CC=07\r\n"
        "NCR_4_CD=08\r\nNCR_4_CE=09\r\nNCR_4_CF=C0\r\n";
    // 209 bytes in all: the 33-character header plus CR LF is 35, the two CC lines of 9 bytes are
    // 18, and the twelve NCR lines of 13 bytes are 156.
    EXPECT_EQ(want.size(), 209u);
    EXPECT_EQ(slurp("out.cfg"), want);

    // Wider fields take as many digits as they need.
    field(0) = 0x1FF;
    // As an int16_t this is -1, yet it is written as FFFF, so the value is printed as 16 unsigned
    // bits.
    field(1) = static_cast<int16_t>(0xFFFF);
    ASSERT_EQ(write_file("out.cfg"), 0);
    std::string wide = slurp("out.cfg");
    EXPECT_NE(wide.find("\r\nCC_0=1FF\r\nCC_1=FFFF\r\n"), std::string::npos) << wide;
    // 212 is 209 plus one more digit for 1FF and two more for FFFF.
    EXPECT_EQ(wide.size(), 212u);
}

TEST_F(TavTest, WriteFileReportsAFileItCannotCreateOrFinish) {
    // The directory does not exist, so opening fails before any byte is written.
    EXPECT_EQ(write_file("no-such-folder/tav.cfg"), FILE_OUT_NOT_CREATED);
    // /dev/full opens but takes no byte: a short file is never "written".
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(write_file("/dev/full"), FILE_OUT_NOT_WRITTEN);
    }
}

// A disk that fills up after part of the file: the file is cut back to
// nothing rather than left with some of its lines.
TEST_F(TavTest, WriteFileLeavesNoPartOfAFileItCouldNotFinish) {
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which would end the test process. Ignoring the
    // signal makes the oversized write fail with an error instead, and write_file must notice that
    // error.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;  // the header and a few lines of the 212 bytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int16_t result = write_file("part.cfg");
    // The limit and the handler are restored before any assertion, so a failing check cannot leave
    // the rest of the run limited.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, FILE_OUT_NOT_WRITTEN);
    ASSERT_TRUE(fs::exists("part.cfg"));
    EXPECT_EQ(fs::file_size("part.cfg"), 0u);
}

// Mode 1 needs filename_in to exist, and mode 2 creates or empties filename_out. An output name in
// a missing directory gives FILE_OUT_NOT_CREATED and prints nothing. Mode 3 is out of range: it
// prints a complaint to out and still returns 0.
TEST_F(TavTest, ChkFiles) {
    std::strcpy(filename_in, "in.cfg");
    std::strcpy(filename_out, "out.cfg");
    EXPECT_EQ(chk_files(1), FILE_IN_NOT_FOUND);
    put_file("in.cfg", "x");
    EXPECT_EQ(chk_files(1), 0);
    put_file("out.cfg", "old contents");
    EXPECT_EQ(chk_files(2), 0);
    EXPECT_TRUE(fs::exists("out.cfg"));
    EXPECT_EQ(fs::file_size("out.cfg"), 0u);
    std::strcpy(filename_out, "nodir/out.cfg");
    EXPECT_EQ(chk_files(2), FILE_OUT_NOT_CREATED);
    EXPECT_EQ(out, "");
    EXPECT_EQ(chk_files(3), 0);
    EXPECT_EQ(out, "Out of range in chk_files!\n");
}

// One read_file case: a name for the test and for failure output, the file's bytes, the key looked
// up, and the expected value before it is cut to int16_t.
struct ReadCase {
    const char* name;
    std::string contents;
    const char* key;
    int value;
};

// Google Test uses this overload to print a failing parameter, so only the case name shows, not
// the raw file bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Built on TavTest, so each case writes t.cfg into its own scratch directory.
class ReadFile : public TavTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadFile, FirstLineWithTheKeyAndAnEqualsSignDecides) {
    put_file("t.cfg", GetParam().contents);
    EXPECT_EQ(read_file("t.cfg", GetParam().key), static_cast<int16_t>(GetParam().value));
}

// Has the same shape as write_file's output, but each key has its own value, so reading the wrong
// line shows up.
const std::string kFullFile =
    "Setup Strings (all values in HEX)\r\n"
    "CC_0=12\r\nCC_1=34\r\nNCR_1_C4=56\r\nNCR_1_C5=78\r\nNCR_1_C6=9A\r\nNCR_2_C7=BC\r\nNCR_2_C8=DE\r\n"
    "NCR_2_C9=F0\r\nNCR_3_CA=01\r\nNCR_3_CB=23\r\nNCR_3_CC=45\r\nNCR_4_CD=67\r\nNCR_4_CE=89\r\nNCR_4_CF=AB\r\n";

// In PiecesOfALongLine, 78 blanks plus "A=" fill the first 80-character piece. The second piece,
// "1CC_0=5", holds the key, and its first equals sign is followed by 5. In KeySplitAcrossPieces,
// 78 blanks plus "CC" fill the first piece, so neither piece holds the whole key and the next
// line's 7 wins. A missing key and a first matching line without a number both give 0, and reading
// stops at byte 1Ah.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFile,
    ::testing::Values(
        ReadCase{"Written", kFullFile, "NCR_2_C8", 0xDE},
        ReadCase{"OtherOrderExtraLinesNoHeader", "note\r\n\r\nNCR_4_CF=AB\r\nsome = thing\r\nCC_1=34\r\n", "CC_1", 0x34},
        ReadCase{"BareLineFeeds", "Setup\nCC_0=12\nNCR_2_C8=DE\n", "NCR_2_C8", 0xDE},
        ReadCase{"TwoCarriageReturns", "Setup\r\r\nCC_0=12\r\r\nNCR_2_C8=DE\r\r\n", "NCR_2_C8", 0xDE},
        ReadCase{"MissingKey", "CC_0=12\r\nNCR_2_C7=BC\r\nNCR_2_C9=F0\r\n", "NCR_2_C8", 0},
        ReadCase{"FirstLineDecidesEvenWithoutANumber", "CC_0=zz\r\nCC_0=12\r\n", "CC_0", 0},
        ReadCase{"LineWithoutEqualsSkipped", "CC_0 12\r\nCC_0=12\r\n", "CC_0", 0x12},
        ReadCase{"KeysAreCaseSensitive", "cc_0=12\r\n", "CC_0", 0},
        ReadCase{"LowerCaseDigits", "CC_0=af\r\n", "CC_0", 0xAF},
        ReadCase{"BlankBeforeNumber", "CC_0= AF\r\n", "CC_0", 0xAF},
        ReadCase{"HexPrefix", "CC_0=0xAF\r\n", "CC_0", 0xAF},
        ReadCase{"KeyAsSubstring", "XCC_0=5\r\n", "CC_0", 5},
        ReadCase{"NumberAfterTheFirstEqualsSign", "A=1 CC_0=5\r\n", "CC_0", 1},
        ReadCase{"NothingAfterOneA", std::string("CC_1=3\r\n\x1A" "CC_0=12\r\n"), "CC_0", 0},
        ReadCase{"BeforeOneA", std::string("CC_0=12\r\n\x1A" "CC_0=34\r\n"), "CC_0", 0x12},
        ReadCase{"WiderValueKeepsLowSixteenBits", "CC_0=12345\r\n", "CC_0", 0x2345},
        ReadCase{"FourDigits", "CC_0=1FF\r\n", "CC_0", 0x1FF},
        // The key in the second 80-character piece of a long line, the
        // equals sign in the first: the piece alone decides.
        ReadCase{"PiecesOfALongLine", std::string(78, ' ') + "A=1" + "CC_0=5\r\nCC_0=7\r\n", "CC_0", 5},
        ReadCase{"KeySplitAcrossPieces", std::string(78, ' ') + "CC_0=5\r\nCC_0=7\r\n", "CC_0", 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TavTest, ReadFileOfAMissingFileGivesZero) {
    // A file that cannot be opened gives 0, the same as an absent key.
    EXPECT_EQ(read_file("missing.cfg", "CC_0"), 0);
}

// The name editor with a field number it does not know: every showing,
// and the storing, print its complaint; the screen and both names stay.
TEST_F(TavTest, NameEditorOfAnUnknownFieldComplainsAndStoresNothing) {
    std::strcpy(filename_in, "in.cfg");
    std::strcpy(filename_out, "out.cfg");
    // Packs each cell's character and attribute into one int, so two whole screens compare with a
    // single equality.
    auto cells = [this] {
        std::vector<int> v;
        for (const auto& row : screen.cells)
            for (const auto& c : row) v.push_back(c.ch << 8 | c.attr);
        return v;
    };
    const std::vector<int> cells_before = cells();
    // 0 followed by SCAN_DEL is one extended key. The editor must consume every byte up to the
    // closing Return.
    queue = {'a', '\b', 'b', 0, SCAN_DEL, '\r'};
    edit_filename(3);
    std::string line = "Out of range in edit_filename!\n";
    // Blanking, a, Backspace (twice), b, the extended key, storing.
    std::string want;
    // One complaint for each of the seven steps listed above.
    for (int i = 0; i < 7; ++i) want += line;
    EXPECT_EQ(out, want);
    EXPECT_STREQ(filename_in, "in.cfg");
    EXPECT_STREQ(filename_out, "out.cfg");
    EXPECT_EQ(cells(), cells_before);
    EXPECT_TRUE(queue.empty());
}

// --- page texts -------------------------------------------------------------------

// Every title bar is 80 cells with its page counter in columns 71 to 80;
// every page keeps inside the box without scrolling it.
TEST_F(TavTest, TitleBarsAndPagesFitTheirPlaces) {
    for (int16_t page = 1; page <= TAV_PAGES; ++page) {
        // Each page is drawn on a freshly reset and cleared console, so text left by an earlier
        // page cannot satisfy the checks.
        console_reset();
        clrscr();
        do_title_bar(page);
        do_scrn(page);
        std::string title;
        for (int c = 0; c < 80; ++c) title += static_cast<char>(screen.at(c, 0).ch);
        // Columns 71 to 80 are indices 70 to 79. "pg 1 of 5 " is exactly ten characters for a
        // one-digit page. The total 5 is written out here, so it must change along with TAV_PAGES.
        EXPECT_EQ(title.substr(70), "pg " + std::to_string(page) + " of 5 ");
        // The whole bar carries attribute 0x70, not just its text.
        for (int c = 0; c < 80; ++c) EXPECT_EQ(screen.at(c, 0).attr, 0x70);
        // The box's top and bottom edges are still in place.
        EXPECT_EQ(screen.at(0, 1).ch, 0xC9);
        EXPECT_EQ(screen.at(79, 17).ch, 0xBC);
        EXPECT_EQ(screen.at(0, 16).ch, 0xBA) << "page " << page;
        EXPECT_EQ(screen.at(79, 16).ch, 0xBA) << "page " << page;
    }
    EXPECT_EQ(out, "");
    // 6 is one past the last page and 0 is below the first. Each call prints one complaint, and
    // the complaints come in call order.
    do_title_bar(6);
    do_scrn(0);
    EXPECT_EQ(out,
              "Value out of range for the do_title_bar function!\n"
              "Value out of range for the do_scrn function!\n");
}

// --- whole runs ---------------------------------------------------------------

TEST_F(TavTest, InvalidateOnceThenRegistersReadAgain) {
    m.cpu().set_config_register(0xC1, 0x5A);
    record();
    // The image is read once at start and again after the single invalidation: 28 reads in all,
    // with no writes.
    ASSERT_EQ(run_tav({}, {'i', 'Q'}), 0);
    EXPECT_EQ(m.cpu().invd_count(), 1u);
    auto acc = register_accesses();
    ASSERT_EQ(acc.size(), 28u);
    for (std::size_t i = 0; i < acc.size(); ++i) EXPECT_EQ(acc[i], std::make_pair(static_cast<int>(kIndices[i % 14]), -1));
    // The invalidation comes between the two sets of reads.
    std::size_t invd_at = 0, reads = 0;
    for (std::size_t i = 0; i < bus.size(); ++i) {
        if (bus[i].op == ulmak::BusOp::Invd) invd_at = reads;
        if (bus[i].op == ulmak::BusOp::In && bus[i].addr == 0x23) ++reads;
    }
    EXPECT_EQ(invd_at, 14u);
}

TEST_F(TavTest, WriteCommandWritesFourteenThenReadsFourteen) {
    record();
    // The extended PgDn changes page, and '3' there edits the image before 'w' writes it. That
    // makes 14 reads at start, 14 writes and 14 reads afterwards, 42 accesses in all.
    ASSERT_EQ(run_tav({}, {0, SCAN_PGDN, '3', 'w', 'q'}), 0);
    auto acc = register_accesses();
    ASSERT_EQ(acc.size(), 42u);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(acc[i], std::make_pair(static_cast<int>(kIndices[i]), -1));
        EXPECT_EQ(acc[14 + i].first, kIndices[i]);
        // After the '3' edit, the first register is written as 0x08 and every other register as 0.
        EXPECT_EQ(acc[14 + i].second, i == 0 ? 0x08 : 0);
        EXPECT_EQ(acc[28 + i], std::make_pair(static_cast<int>(kIndices[i]), -1));
    }
}

TEST_F(TavTest, QuitLeavesAClearLightGreyScreenWithANormalCursor) {
    // Whatever state the page change, 'A' and 'Y' leave behind, quitting must blank all 2000 cells
    // with attribute 0x07 and restore the normal cursor.
    ASSERT_EQ(run_tav({}, {0, SCAN_PGUP, 'A', 'Y', 'Q'}), 0);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(screen.at(c, r).ch, ' ');
            ASSERT_EQ(screen.at(c, r).attr, 0x07);
        }
    EXPECT_EQ(screen.cursor_shape, CURSOR_NORMAL);
    EXPECT_TRUE(queue.empty());
}

// --- region editor ------------------------------------------------------------

struct RegionEditCase {
    const char* name;
    int16_t start_size;               // the size code left by an earlier edit
    std::vector<std::uint8_t> keys;   // after the region's digit on page 4
    std::uint8_t region;
    // The three image bytes expected for the edited region.
    std::uint8_t bytes[3];
    // The size code expected in size after the run.
    int16_t size_after;
};

// Prints only the case name when a case fails.
void PrintTo(const RegionEditCase& c, std::ostream* os) { *os << c.name; }

class RegionEdit : public TavTest, public ::testing::WithParamInterface<RegionEditCase> {};

// a is a copy, so key lists can be built from temporaries without touching the caller's vectors.
std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Region bytes in the image after one edit, run from page 4; the
// processor keeps its registers.
TEST_P(RegionEdit, StoresTheRoundedRegionInTheImage) {
    const RegionEditCase& c = GetParam();
    // Registers C4h to CFh start at 0xEE, which the start-up read copies into fields 2 to 13. The
    // edit must change only its own three fields, and nothing may be written back.
    for (std::size_t i = 2; i < kIndices.size(); ++i) m.cpu().set_config_register(kIndices[i], 0xEE);
    // An earlier edit of ARR4 leaves its size code: Return, then + or -
    // to the code, then Esc.
    std::vector<std::uint8_t> keys = {0, SCAN_PGUP, 0, SCAN_PGUP};
    // A non-zero start_size first edits region 4 and leaves size at that code, so the case's own
    // edit starts from it. Esc ends that first edit.
    if (c.start_size != 0) {
        keys = cat(keys, {'4', '\r'});
        for (int16_t i = 0; i < c.start_size; ++i) keys.push_back('+');
        keys.push_back(0x1B);
    }
    keys.push_back(static_cast<std::uint8_t>('0' + c.region));
    keys = cat(cat(keys, c.keys), {'q'});
    record();
    ASSERT_EQ(run_tav({}, keys), 0);
    EXPECT_TRUE(queue.empty());
    // Region r's bytes start at field 2 + 3(r - 1): region 1 is fields 2 to 4, and region 3 is
    // fields 8 to 10.
    int first = 2 + 3 * (c.region - 1);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(field(first + b), c.bytes[b]) << b;
    EXPECT_EQ(size, c.size_after);
    // A region edit changes only the in-memory image, so every register access must be a read.
    for (auto& a : register_accesses()) EXPECT_EQ(a.second, -1) << "nothing written";
    for (std::size_t i = 2; i < kIndices.size(); ++i) EXPECT_EQ(m.cpu().config_register(kIndices[i]), 0xEE);
}

// '+' and '-' step the size code and wrap both ways: '-' from 0 gives 15, and '+' from 15 gives 0.
// In every case the low four bits of the third byte equal size_after, for example 0x51 with code
// 1. Address digits beyond those stored are dropped, such as the 678 of 12345678. Esc is ignored
// in the address but stores like Return in the size.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionEdit,
    ::testing::Values(
        RegionEditCase{"A0000With64K", 0, {'A', '0', '0', '0', '0', '\r', '+', '+', '+', '+', '+', '\r'}, 1, {0x00, 0x0A, 0x05}, 5},
        // The eighth digit ends the address; no Return before the size.
        RegionEditCase{"EightDigitsEndTheAddress", 1, {'1', '2', '3', '4', '5', '6', '7', '8', '\r'}, 2, {0x12, 0x34, 0x51}, 1},
        RegionEditCase{"FFFFFFFFWithCode15", 0, {'F', 'F', 'F', 'F', 'f', 'f', 'f', 'f', '-', '\r'}, 3, {0xFC, 0x00, 0x0F}, 15},
        RegionEditCase{"Code15WrapsToCode0", 15, {'1', '8', '0', '0', '\r', '+', '\r'}, 4, {0x00, 0x00, 0x10}, 0},
        RegionEditCase{"ReturnAtOnceThenEsc", 10, {'\r', 0x1B}, 1, {0x00, 0x00, 0x0A}, 10},
        // g to z, Esc, arrows (Up's code is 48h, H) and F7 (41h, A) add no
        // digit; Backspace on an empty field leaves it empty.
        RegionEditCase{"OtherKeysIgnored", 0,
                       {'\b', 'g', 'z', 'G', 0x1B, 0, SCAN_UP, 0, SCAN_F7, '\b', '3', '\b', '\b', '5', '6', 'k', '7', '8', '9', '\r', 0, SCAN_DOWN, '\r'},
                       2, {0x00, 0x05, 0x60}, 0},
        RegionEditCase{"EscInTheSizeStoresLikeReturn", 0, {'C', '8', '0', '0', '0', '\r', '+', '+', '+', 0x1B}, 3, {0x00, 0x0C, 0x83}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// --- help windows -------------------------------------------------------------

class HelpTest : public TavTest {
protected:
    void SetUp() override {
        TavTest::SetUp();
        // Something to restore: a pattern, a small window, an odd attribute.
        for (unsigned r = 0; r < 25; ++r)
            for (unsigned c = 0; c < 80; ++c) screen.at(c, r) = {static_cast<std::uint8_t>('A' + (r + c) % 26), static_cast<std::uint8_t>(r * 7 + c)};
        window(10, 4, 30, 9);
        textattr(0x35);
        screen.cursor_shape = CURSOR_NONE;
        before = screen.cells;
        gettextinfo(&info_before);
    }
    // Every cell, the window edges and the text attribute must match the snapshot. The cursor must
    // be normal rather than the hidden shape it started with, and every queued key must be
    // consumed.
    void expect_restored() {
        bool same = true;
        for (unsigned r = 0; r < 25; ++r)
            for (unsigned c = 0; c < 80; ++c)
                same = same && screen.at(c, r).ch == before[r][c].ch && screen.at(c, r).attr == before[r][c].attr;
        EXPECT_TRUE(same);
        text_info now;
        gettextinfo(&now);
        EXPECT_EQ(now.winleft, info_before.winleft);
        EXPECT_EQ(now.wintop, info_before.wintop);
        EXPECT_EQ(now.winright, info_before.winright);
        EXPECT_EQ(now.winbottom, info_before.winbottom);
        EXPECT_EQ(now.attribute, info_before.attribute);
        EXPECT_EQ(screen.cursor_shape, CURSOR_NORMAL);
        EXPECT_TRUE(queue.empty()) << "every key consumed";
    }
    // The snapshot taken at the end of SetUp.
    decltype(ulmak::hostcon::TextScreen::cells) before;
    text_info info_before{};
};

TEST_F(HelpTest, EveryWindowRestoresScreenWindowAttributeAndNormalCursor) {
    struct Case {
        int16_t page;
        std::vector<std::uint8_t> keys;
    };
    // The cases include pages 0, 7 and -1 as well as 1, 3 and 5. Each key list must be exactly
    // what that window consumes, since expect_restored requires an empty queue.
    for (const Case& c : {Case{0, {'x'}}, Case{1, {'g', 'x', 'y'}}, Case{5, {0, SCAN_UP}}, Case{3, {'G', 'G', 'G', 'G', 'a', 'b', 'c', 'd', 0, SCAN_DOWN}},
                          Case{7, {'G', 'x', 'q'}}, Case{-1, {0x1B}}}) {
        SCOPED_TRACE(c.page);
        // The cursor is hidden again each round, since the previous help call left it normal.
        screen.cursor_shape = CURSOR_NONE;
        queue.assign(c.keys.begin(), c.keys.end());
        help(c.page);
        expect_restored();
    }
}
