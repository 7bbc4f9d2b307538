// The host `tav` run with the scenario key scripts of tests/tav/scenarios:
// the frames it shows, what it leaves in the machine, what it prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"
#include "board/state_text.h"
#include "screen_frames.h"

namespace fs = std::filesystem;
using screen_frames::Frame;
using screen_frames::at;
using screen_frames::in_box;
using screen_frames::attr;
using screen_frames::box_attr;
using screen_frames::all_attr;

namespace {

// Runs the `tav` binary against an emulated machine and checks its screens, output and the state
// it leaves. A test first shapes the machine m (model, CR0, EFLAGS, configuration registers).
// run() saves m to the state file and starts tav with that file, the key script and a screen-file
// path passed in environment variables. It then parses the frames tav wrote, one per key plus a
// final "exit" frame. Only load_machine() reads back what tav left behind, and it never copies
// that into m, so every run starts from m as the test last set it. at/attr take screen columns and
// rows from 1; in_box/box_attr take box coordinates, where box (6, 3) is screen column 7, row 5.
const std::string kRamp = "\u2591\u2591\u2592\u2592\u2593\u2593";
// The same six cells as kRamp in reverse order; titles are framed ramp-then-reverse, while the
// instruction bar uses reverse-then-ramp.
const std::string kReverse = "\u2593\u2593\u2592\u2592\u2591\u2591";
// set_regs puts value i into register kIndices[i]: C0, C1, then C4 to CF, fourteen indices with C2
// and C3 left out. The summary page lists them in this order, with ARR4 as CD-CE-CF.
const std::vector<std::uint8_t> kIndices = {0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8,
                                            0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

// Reads the whole file as bytes; if the file cannot be opened, the stream supplies nothing and the
// result is empty.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// An empty or missing script is reported as a failure but still returned. Trailing newlines are
// cut so the ULMAK_KEYS value ends at the last key.
std::string script(const std::string& name) {
    std::string s = slurp(fs::path(TAV_SCENARIOS) / (name + ".keys"));
    EXPECT_FALSE(s.empty()) << name;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}


// status stays -1 until run() fills it. screen_file is the raw screen text and is empty when tav
// wrote none; frames is what screen_frames::parse made of it.
struct TavRun {
    int status = -1;
    std::string out, err;
    std::vector<Frame> frames;
    std::string screen_file;
};

// SetUp powers m on as an Ulmak model before every test, so each case starts from power-on values
// and changes only what it needs.
class TavScenario : public ulmak_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        m.power_on(ulmak::CpuModel::Ulmak);
    }

    // Writes m in the text state format that tav reads from ULMAK_MACHINE; load_machine parses the
    // file tav left, and a parse error fails the test.
    void save_machine() { std::ofstream(state, std::ios::binary) << ulmak::format_state(m); }
    ulmak::Machine load_machine() {
        ulmak::Machine out;
        std::string error;
        EXPECT_TRUE(ulmak::parse_state(slurp(state), out, error)) << error;
        return out;
    }

    // Runs tav on m (saved first) with a key script; m is not reloaded.
    TavRun run(const std::string& keys, std::vector<std::string> args = {}) {
        // tav reads the machine from the file, so m is saved first; changes to m made after this
        // call do not reach the run.
        save_machine();
        fs::path screen = dir / "frames.txt";
        // The old screen file is deleted so a run that draws nothing shows an empty screen_file,
        // not the previous run's frames; the command-line tests check for that.
        fs::remove(screen);
        ulmak_test::ProcessOptions opt;
        opt.env = {{"ULMAK_MACHINE", state.string()}, {"ULMAK_SCREEN", screen.string()}};
        // ULMAK_KEYS is left unset when keys is empty, which is how the command-line tests start
        // tav with no key script.
        if (!keys.empty()) opt.env.push_back({"ULMAK_KEYS", keys});
        // Relative names such as "my.cfg" or "configuration-files/…" resolve inside the scratch
        // directory.
        opt.cwd = dir;
        opt.timeout = std::chrono::seconds(60);  // only a hang takes this long
        // TAV_BIN becomes argv[0]; the caller's args follow it unchanged.
        args.insert(args.begin(), TAV_BIN);
        auto r = ulmak_test::run_process(args, opt);
        // If no screen file exists, screen_file stays empty and frames comes only from parsing
        // that empty text.
        TavRun out{r.status, r.out, r.err, {}, fs::exists(screen) ? slurp(screen) : ""};
        std::string error;
        EXPECT_TRUE(screen_frames::parse(out.screen_file, out.frames, error)) << error;
        return out;
    }
    // Runs the named script from TAV_SCENARIOS on the current m.
    TavRun scenario(const std::string& name) { return run(script(name)); }

    // A short list sets only the first registers: {0x00, ccr1} touches C0 and C1 and leaves C4 to
    // CF as they were.
    void set_regs(const std::vector<std::uint8_t>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) m.cpu().set_config_register(kIndices[i], values[i]);
    }

    // The machine each test prepares; tav's changes are visible only through load_machine().
    ulmak::Machine m;
};

// The frame of page p: title bar, box, instruction bar, footer.
void expect_page_frame(const Frame& f, int page) {
    // Indexed by page - 1. lead is the count of spaces before the ramp, and gap is the count
    // between the ramp and the title.
    static const char* const titles[] = {"Ulmak Microprocessor Status", "Cache Control", "RPL and SMM Control",
                                         "Address Region Register Control", "Control Register Summary"};
    static const unsigned lead[] = {19, 27, 24, 18, 21};
    static const unsigned gap[] = {1, 1, 1, 1, 2};
    SCOPED_TRACE("page " + std::to_string(page));
    std::string t = titles[page - 1];
    // Page 1 trace: 19 spaces, 6 ramp cells and 1 space come to 26 cells, so the 27-cell title
    // starts at column 27 and the reverse ramp ends at column 60.
    std::string want = std::string(lead[page - 1], ' ') + kRamp + std::string(gap[page - 1], ' ') + t + " " + kReverse;
    // Only the first want.size() bytes of the row are compared; the page counter is checked
    // separately in columns 71 to 80.
    EXPECT_EQ(at(f, 1, 1, 80).substr(0, want.size()), want);
    EXPECT_EQ(at(f, 71, 1, 10), "pg " + std::to_string(page) + " of 5 ");
    // The whole title bar, all 80 cells, is 0x70.
    EXPECT_TRUE(all_attr(f, 1, 1, 80, 0x70));
    // Box corners: top-left at screen column 1, row 2; bottom-right at column 80, row 18.
    EXPECT_EQ(at(f, 1, 2, 1), "\u2554");
    EXPECT_EQ(at(f, 80, 18, 1), "\u255D");
    EXPECT_EQ(attr(f, 1, 2), 0x1Fu);
    // Box row 2 from box column 2 is a rule of 76 single horizontal lines, built by the lambda.
    EXPECT_EQ(in_box(f, 2, 2, 76), [] { std::string s; for (int i = 0; i < 76; ++i) s += "\u2500"; return s; }());
    // The instruction bar on row 19 is 80 cells and carries the ramps in the opposite order to the
    // title bar.
    EXPECT_EQ(at(f, 1, 19, 80), kReverse + "             Active \"Hot\" keys are enclosed in parenthesis()        " + kRamp);
    EXPECT_TRUE(all_attr(f, 1, 19, 80, 0x70));
    // Footer: frame and labels white on blue, hot letters and key names
    // light red.
    EXPECT_EQ(at(f, 1, 20, 13), "\u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2564");
    EXPECT_EQ(at(f, 67, 24, 1), "\u2567");
    EXPECT_EQ(at(f, 4, 21, 7), "(W)rite");
    EXPECT_EQ(at(f, 27, 23, 13), "(I)nvalidate\u2502");
    EXPECT_EQ(at(f, 59, 21, 6), "(PgUp)");
    EXPECT_EQ(at(f, 71, 23, 6), "(Q)uit");
    // Each pair is (column, row) of a hot letter. In "(W)rite" at column 4, the W sits at column 5
    // and takes 0x1C, while the parentheses at 4 and 6 stay 0x1F.
    const unsigned hot[][2] = {{5, 21}, {18, 21}, {30, 22}, {28, 23}, {45, 21}, {72, 21}, {72, 22}, {72, 23}};
    for (auto& h : hot) EXPECT_EQ(attr(f, h[0], h[1]), 0x1Cu) << h[0] << "," << h[1];
    // For "(PgUp)" at column 59, the four letters in columns 60 to 63 are light red and the
    // parentheses at 59 and 64 are not; row 22 has the same four-cell run.
    EXPECT_TRUE(all_attr(f, 60, 21, 4, 0x1C));
    EXPECT_TRUE(all_attr(f, 60, 22, 4, 0x1C));
    EXPECT_EQ(attr(f, 59, 21), 0x1Fu);
    EXPECT_EQ(attr(f, 64, 22), 0x1Fu);
    EXPECT_EQ(attr(f, 4, 21), 0x1Fu);
    EXPECT_EQ(attr(f, 6, 21), 0x1Fu);
    // Row 25 stays blank.
    EXPECT_EQ(at(f, 1, 25, 80), std::string(80, ' '));
}

}  // namespace

// The pages script yields twelve page frames and the exit frame.
TEST_F(TavScenario, PagesTurnAndWrapBothWays) {
    TavRun r = scenario("pages");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 13u);
    // pages[i] is the page in frame i: pages 1 to 5 forward, a wrap from 5 to 1, a wrap back from
    // 1 to 5, then five keys that leave page 5 alone.
    const int pages[] = {1, 2, 3, 4, 5, 1, 5, 5, 5, 5, 5, 5};
    for (int i = 0; i < 12; ++i) expect_page_frame(r.frames[i], pages[i]);
    // F1, an arrow, 8, 9 and x change nothing.
    for (int i = 7; i < 12; ++i) EXPECT_EQ(r.frames[i].rows, r.frames[6].rows);
    // The frame after quitting has kind "exit"; nothing is printed to stdout.
    EXPECT_EQ(r.frames[12].kind, "exit");
    EXPECT_EQ(r.out, "");
}

TEST_F(TavScenario, PageTextsAndHotDigits) {
    // Reuses the pages script: frames 0 to 4 are pages 1 to 5 in order.
    TavRun r = scenario("pages");
    ASSERT_EQ(r.frames.size(), 13u);
    const Frame& p1 = r.frames[0];
    EXPECT_EQ(in_box(p1, 34, 1, 11), "Main Status");
    EXPECT_EQ(in_box(p1, 4, 7, 70), "Paging            :   Disabled          Contents of CR0   : 00000010 h");
    const Frame& p2 = r.frames[1];
    EXPECT_EQ(in_box(p2, 2, 3, 14), "Bit(0)= 0 NCO:");
    EXPECT_EQ(box_attr(p2, 6, 3), 0x1Cu);  // screen column 7, row 5
    EXPECT_EQ(box_attr(p2, 5, 3), 0x1Fu);
    EXPECT_EQ(box_attr(p2, 7, 3), 0x1Fu);
    // Box column 10 holds the bit's value in 0x0E; the bit tests read the same column.
    EXPECT_EQ(box_attr(p2, 10, 3), 0x0Eu);
    EXPECT_EQ(box_attr(p2, 11, 3), 0x1Fu);
    // Box rows of the hot digits 0 to 7 on page 2 and page 3. Digit d sits in column 6 of row
    // rows2[d] or rows3[d], in light red.
    const unsigned rows2[] = {3, 6, 7, 8, 9, 10, 12, 14}, rows3[] = {3, 4, 6, 8, 10, 11, 12, 13};
    for (unsigned d = 0; d < 8; ++d) {
        EXPECT_EQ(in_box(p2, 6, rows2[d], 1), std::to_string(d));
        EXPECT_EQ(box_attr(p2, 6, rows2[d]), 0x1Cu);
        EXPECT_EQ(in_box(r.frames[2], 6, rows3[d], 1), std::to_string(d));
        EXPECT_EQ(box_attr(r.frames[2], 6, rows3[d]), 0x1Cu);
    }
    EXPECT_EQ(in_box(p2, 50, 13, 17), "1 = direct-mapped");
    EXPECT_EQ(in_box(r.frames[2], 19, 14, 50), "SMM memory space, otherwise SMI# input is ignored.");
    const Frame& p4 = r.frames[3];
    for (unsigned n = 1; n <= 4; ++n) {
        // Region n is on box row 2n+2 (4, 6, 8, 10). In "ARR1 Address Region (1) S" starting at
        // column 2, column 23 is the digit inside the parentheses, and that digit is the hot key.
        EXPECT_EQ(in_box(p4, 2, 2 * n + 2, 25), "ARR" + std::to_string(n) + " Address Region (" + std::to_string(n) + ") S");
        EXPECT_EQ(box_attr(p4, 23, 2 * n + 2), 0x1Cu);
        EXPECT_EQ(in_box(p4, 70, 2 * n + 2, 5), "Type:");
    }
    EXPECT_EQ(in_box(p4, 24, 14, 35), "SMM = System Management Mode Region");
    const Frame& p5 = r.frames[4];
    // Page 5 lists each register with its index and value; ARR4 spans three indices on one row,
    // and its data bytes appear on the next row.
    EXPECT_EQ(in_box(p5, 10, 3, 45), "Cache Configuration 0  CCR0    C0h       00 h");
    EXPECT_EQ(in_box(p5, 15, 13, 46), "Address Region 4  ARR4    index     CD-CE-CF h");
    EXPECT_EQ(in_box(p5, 41, 14, 20), "data      00 00 00 h");
}

// Inputs (model, CR0, EFLAGS, keyboard-controller output port) and the padded texts page 1 should
// show for them.
struct StatusCase {
    const char* name;
    ulmak::CpuModel model;
    std::uint32_t cr0, eflags;
    std::uint8_t port;
    const char *type, *mode, *a20, *cr0_text, *eflags_text, *paging, *iopl, *cache, *cache_mode, *et, *em;
};

// Lets gtest print a case by its name, not by its bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusPage : public TavScenario, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusPage, ShowsTheProcessorState) {
    const StatusCase& c = GetParam();
    // The machine is changed before scenario(), because run() saves it; the status script shows
    // page 1 and then quits.
    m.cpu().set_model(c.model);
    m.cpu().write_cr0(c.cr0);
    m.cpu().set_eflags(c.eflags);
    m.kbc().set_output_port(c.port);
    TavRun r = scenario("status");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 2u);
    const Frame& f = r.frames[0];
    // Checks the text at a box position and that every cell of it is 0x0E.
    auto field = [&](unsigned col, unsigned row, const std::string& text) {
        EXPECT_EQ(in_box(f, col, row, static_cast<unsigned>(text.size())), text) << col << "," << row;
        for (unsigned i = 0; i < text.size(); ++i) EXPECT_EQ(box_attr(f, col + i, row), 0x0Eu) << col + i << "," << row;
    };
    // The processor type is shown with one extra leading space at column 25.
    field(25, 3, std::string(" ") + c.type);
    field(25, 5, c.mode);
    field(64, 5, c.a20);
    field(64, 7, c.cr0_text);
    field(64, 8, c.eflags_text);
    field(25, 7, c.paging);
    field(25, 8, c.iopl);
    field(25, 11, c.cache);
    field(44, 11, c.cache_mode);
    field(28, 13, c.et);
    field(28, 14, c.em);
    // CR0 fills box columns 64 to 71 and the "h" follows at column 73.
    EXPECT_EQ(in_box(f, 73, 7, 1), "h");
}

// The shown EFLAGS drops 200h: 00003202h shows 00003002. IOPL is taken from bits 12–13, so 3202h
// gives 3 and 21202h gives 1. VM86 follows from 20000h in EFLAGS. Ports DDh and DFh differ only in
// 02h, which turns "Masked" into "Unmasked". CR0 60000015h shows the cache off, "No Write Through"
// and EM emulation.
INSTANTIATE_TEST_SUITE_P(
    Machines, StatusPage,
    ::testing::Values(
        StatusCase{"PowerOn", ulmak::CpuModel::Ulmak, 0x00000010, 0x00000202, 0xDD, "   Ulmak   ", "   Real  ",
                   "  Masked  ", "00000010", "00000002", " Disabled ", " 0 ", "  Enabled ", " Write-Through ",
                   " 387 Enabled ", " 387 NOT emulated with Exception 7 "},
        StatusCase{"PagingProtectedPlain486", ulmak::CpuModel::I486, 0x80000011, 0x00003202, 0xDF, "   Intel   ",
                   " Protected ", " Unmasked ", "80000011", "00003002", "  Enabled ", " 3 ", "  Enabled ",
                   " Write-Through ", " 387 Enabled ", " 387 NOT emulated with Exception 7 "},
        StatusCase{"Vm86CacheOffEmulated", ulmak::CpuModel::Ulmak, 0x60000015, 0x00021202, 0xDF, "   Ulmak   ",
                   "   VM86    ", " Unmasked ", "60000015", "00021002", " Disabled ", " 1 ", " Disabled ",
                   " No Write Through ", " 387 Enabled ", " 387 Emulated with Exception 7 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TavScenario, DigitsFlipCcr0BitsInTheImageOnly) {
    TavRun r = scenario("ccr0_bits");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 13u);
    // rows[b] is the box row of bit b, the same rows as the page 2 hot digits.
    const unsigned rows[] = {3, 6, 7, 8, 9, 10, 12, 14};
    // Frame 2 + k: after key k; keys 0 to 7 on an image of 00h give FFh.
    for (unsigned k = 0; k < 8; ++k)
        for (unsigned b = 0; b < 8; ++b) EXPECT_EQ(in_box(r.frames[2 + k], 10, rows[b], 1), b <= k ? "1" : "0") << k << " " << b;
    // rows[3] is box row 8, so this is bit 3: pressing 3 again clears it, and the next frame shows
    // it set once more.
    EXPECT_EQ(in_box(r.frames[10], 10, 8, 1), "0");  // 3 again
    EXPECT_EQ(in_box(r.frames[11], 10, 8, 1), "1");
    // The digits changed only the on-screen image; register C0 still holds its power-on 00h.
    EXPECT_EQ(load_machine().cpu().config_register(0xC0), 0x00);
    EXPECT_EQ(r.out, "");
}

TEST_F(TavScenario, Sm4OnPage3ChangesRegion4sType) {
    // Runs once with CCR1 bit 80h clear and once with it set, so the flip is seen in both
    // directions.
    for (std::uint8_t ccr1 : {0x00, 0x80}) {
        set_regs({0x00, ccr1});
        TavRun r = scenario("ccr1_region_type");
        ASSERT_EQ(r.frames.size(), 6u);
        // Box row 13 is rows3[7], bit 7 on page 3. Frame 2 shows its starting value and frame 3
        // shows it flipped.
        EXPECT_EQ(in_box(r.frames[2], 10, 13, 1), ccr1 ? "1" : "0");
        EXPECT_EQ(in_box(r.frames[3], 10, 13, 1), ccr1 ? "0" : "1");
        // Frame 4 is page 4: region 4's type at row 10 reads SMM when the flipped bit is 1 and NCR
        // when it is 0.
        EXPECT_EQ(in_box(r.frames[4], 75, 10, 3), ccr1 ? "NCR" : "SMM");
    }
}

TEST_F(TavScenario, DigitsOnPagesWithoutBitsOnlyReport) {
    // All fourteen registers get distinct values, so any write by the digits would show in the
    // saved state.
    set_regs({0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    TavRun r = scenario("digits_out_of_range");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Out of range do_edit\nOut of range do_edit\nOut of range do_edit\n"
              "Out of range do_edit case 4\nOut of range do_edit case 4\nOut of range do_edit case 4\n");
    ASSERT_EQ(r.frames.size(), 10u);
    // Frames 0 to 2 are page 1, frames 3 and 4 are page 5, and frames 5 to 8 are page 4; within
    // each page the digits leave the screen unchanged.
    EXPECT_EQ(r.frames[1].rows, r.frames[0].rows);
    EXPECT_EQ(r.frames[2].rows, r.frames[0].rows);
    EXPECT_EQ(r.frames[4].rows, r.frames[3].rows);  // page 5
    // The summary shows C0's value 12h at box column 51 of row 3.
    EXPECT_EQ(in_box(r.frames[4], 51, 3, 2), "12");
    for (int i = 6; i <= 8; ++i) EXPECT_EQ(r.frames[i].rows, r.frames[5].rows);  // page 4
    auto after = load_machine();
    EXPECT_EQ(after.cpu().config_register(0xC0), 0x12);
    EXPECT_EQ(after.post().count(), 14u);  // the start's reads, nothing written
}

// regs is the fourteen-byte image; addr, size and type are the padded texts expected for regions 1
// to 4.
struct RegionCase {
    const char* name;
    std::vector<std::uint8_t> regs;
    const char* addr[4];
    const char* size[4];
    const char* type[4];
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class RegionPage : public TavScenario, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionPage, DecodesTheImage) {
    const RegionCase& c = GetParam();
    set_regs(c.regs);
    TavRun r = scenario("regions");
    ASSERT_EQ(r.frames.size(), 4u);
    // Frame 2 is page 4; frames 0 and 1 lead there and frame 3 follows.
    const Frame& f = r.frames[2];
    for (unsigned n = 0; n < 4; ++n) {
        // Region n sits on box row 4+2n. Address is in columns 43–50, size in 57–68, type in
        // 75–77; the first address cell and the last size and type cells are checked for 0x0E.
        unsigned row = 4 + 2 * n;
        EXPECT_EQ(in_box(f, 43, row, 8), c.addr[n]) << n;
        EXPECT_EQ(in_box(f, 57, row, 12), c.size[n]) << n;
        EXPECT_EQ(in_box(f, 75, row, 3), c.type[n]) << n;
        EXPECT_EQ(box_attr(f, 43, row), 0x0Eu);
        EXPECT_EQ(box_attr(f, 68, row), 0x0Eu);
        EXPECT_EQ(box_attr(f, 77, row), 0x0Eu);
    }
}

// Address = first byte, second byte, then the high nibble of the third byte, shifted up 12 bits:
// 12 34 51 gives 12345000. The low nibble is the size code: 0 is Disabled, 1 to E give 4K << (code
// - 1) (3 gives 16K, E gives 32M), and F gives 4G. CCR1 bits 10h, 20h, 40h make regions 1 to 3
// CWP; 80h makes region 4 SMM; the low nibble is ignored.
INSTANTIATE_TEST_SUITE_P(
    Images, RegionPage,
    ::testing::Values(
        RegionCase{"TypesClear",
                   {0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xA3},
                   {"   a0000", "       0", "fffff000", "    a000"},
                   {"   Disabled ", "   Disabled ", "   4 Gbytes ", "  16 Kbytes "},
                   {"NCR", "NCR", "NCR", "NCR"}},
        RegionCase{"TypesSet",
                   {0x00, 0xF0, 0x12, 0x34, 0x51, 0x00, 0x0A, 0x05, 0xFC, 0x00, 0x0F, 0x00, 0x00, 0x01},
                   {"12345000", "   a0000", "fc000000", "       0"},
                   {"   4 Kbytes ", "  64 Kbytes ", "   4 Gbytes ", "   4 Kbytes "},
                   {"CWP", "CWP", "CWP", "SMM"}},
        RegionCase{"OtherCcr1BitsDoNotMatter",
                   {0x00, 0x4F, 0, 0, 0x07, 0, 0, 0x08, 0, 0, 0x0E, 0, 0, 0x09},
                   {"       0", "       0", "       0", "       0"},
                   {" 256 Kbytes ", " 512 Kbytes ", "  32 Mbytes ", "   1 Mbytes "},
                   {"NCR", "NCR", "CWP", "NCR"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TavScenario, SummaryShowsTheFourteenBytes) {
    // Fourteen distinct bytes, so a misplaced byte on the summary would show.
    set_regs({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A});
    TavRun r = scenario("summary");
    ASSERT_EQ(r.frames.size(), 3u);
    const Frame& f = r.frames[1];
    EXPECT_EQ(in_box(f, 51, 3, 4), "01 h");
    EXPECT_EQ(in_box(f, 51, 5, 4), "23 h");
    // Each region's three bytes go on one row after "data". In "data      3C 4B 5A h" from column
    // 41, 5A starts at column 57 and the space before "h" is column 59.
    EXPECT_EQ(in_box(f, 41, 8, 20), "data      45 67 89 h");
    EXPECT_EQ(in_box(f, 41, 10, 20), "data      AB CD EF h");
    EXPECT_EQ(in_box(f, 41, 12, 20), "data      0F 1E 2D h");
    EXPECT_EQ(in_box(f, 41, 14, 20), "data      3C 4B 5A h");
    EXPECT_EQ(box_attr(f, 57, 14), 0x0Eu);
    EXPECT_EQ(box_attr(f, 59, 14), 0x1Fu);
}

TEST_F(TavScenario, WriteProgramsTheImageAndReadsItBack) {
    TavRun r = scenario("write");
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = load_machine();
    // C0 reads 08h: the script flipped bit 3 in the image, and writing sent it to the processor.
    EXPECT_EQ(after.cpu().config_register(0xC0), 0x08);
    // Fourteen reads at the start, fourteen writes, fourteen reads.
    EXPECT_EQ(after.post().count(), 42u);
    // The counter's last recorded value is AAh after this sequence.
    EXPECT_EQ(after.post().last(), 0xAA);
    ASSERT_EQ(r.frames.size(), 5u);
    // Frame 3 shows bit 3 still set after the write and the reread that follows it.
    EXPECT_EQ(in_box(r.frames[3], 10, 8, 1), "1");
}

TEST_F(TavScenario, ReadDropsAnUnwrittenFlipAndWritesNothing) {
    TavRun r = scenario("read");
    // Bit 3 is flipped in frame 2; the read then restores the processor's 0 in frame 3.
    ASSERT_EQ(r.frames.size(), 5u);
    EXPECT_EQ(in_box(r.frames[2], 10, 8, 1), "1");
    EXPECT_EQ(in_box(r.frames[3], 10, 8, 1), "0");
    auto after = load_machine();
    EXPECT_EQ(after.cpu().config_register(0xC0), 0x00);
    // 14 accesses at the start plus 14 for the read, and no writes, so C0 stays 00h.
    EXPECT_EQ(after.post().count(), 28u);
    EXPECT_EQ(after.post().last(), 0xAA);
}

TEST_F(TavScenario, CautionAnsweredYesSwitchesTheCache) {
    TavRun r = scenario("cache_toggle_yes");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 4u);
    // Frame 1 is the caution window, drawn over page 1 at columns 5 to 75, rows 13 to 22, in 0x4F.
    const Frame& box = r.frames[1];
    EXPECT_EQ(at(box, 5, 13, 1), "\u2554");
    EXPECT_EQ(at(box, 75, 22, 1), "\u255D");
    EXPECT_EQ(attr(box, 5, 13), 0x4Fu);
    EXPECT_EQ(at(box, 29, 14, 21), kRamp + " Caution " + kReverse);
    EXPECT_EQ(at(box, 11, 17, 60), "This option will modify the CR0 register which may result in");
    EXPECT_EQ(at(box, 14, 18, 55), "a protection violation.  Do you want to proceed anyway?");
    EXPECT_EQ(at(box, 35, 20, 11), "(Y)es  (N)o");
    // Only the first cell is compared: substr(0, 3) is the three UTF-8 bytes of one horizontal
    // line.
    EXPECT_EQ(at(box, 7, 15, 66).substr(0, 3), "\u2500");
    // After yes, page 1's cache field reads " Disabled " and the footer row is untouched.
    EXPECT_EQ(in_box(r.frames[2], 25, 11, 10), " Disabled ");
    EXPECT_EQ(r.frames[2].rows[23], r.frames[0].rows[23]);
    // From power-on CR0 00000010h, the answer sets 40000000h and leaves 20000000h clear.
    EXPECT_EQ(load_machine().cpu().cr0() & 0x60000000u, 0x40000000u);
}

TEST_F(TavScenario, CautionAnsweredOtherwiseLeavesTheCacheButRereads) {
    // The cache starts off with both CR0 bits set; C0 = 55h gives the rereads a known value to
    // restore.
    m.cpu().write_cr0(0x60000010);
    set_regs({0x55});
    TavRun r = scenario("cache_toggle_no");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 6u);
    EXPECT_EQ(r.frames[2].rows, r.frames[0].rows);
    // Both caution windows close back to the unchanged page 1, the second through PgUp.
    EXPECT_EQ(r.frames[4].rows, r.frames[0].rows);  // PgUp answers no
    auto after = load_machine();
    // CR0 keeps 60000010h: neither answer changed it.
    EXPECT_EQ(after.cpu().cr0(), 0x60000010u);
    EXPECT_EQ(after.post().count(), 42u);  // start, and a read after each box
}

TEST_F(TavScenario, InvalidateRereadsTheRegisters) {
    TavRun r = scenario("invalidate");
    ASSERT_EQ(r.status, 0) << r.err;
    // The start's 14 reads plus 14 for the invalidate; the page looks the same after it.
    EXPECT_EQ(load_machine().post().count(), 28u);
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(r.frames[1].rows, r.frames[0].rows);
}

TEST_F(TavScenario, AboutBoxComesAndGoes) {
    TavRun r = scenario("about");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 4u);
    // Frame 1 is the about window, columns 5 to 75, rows 7 to 15.
    const Frame& box = r.frames[1];
    EXPECT_EQ(at(box, 5, 7, 1), "\u2554");
    EXPECT_EQ(at(box, 75, 15, 1), "\u255D");
    EXPECT_EQ(at(box, 29, 8, 21), kRamp + " TAV.EXE " + kReverse);
    EXPECT_EQ(at(box, 34, 10, 11), "Version 1.0");
    EXPECT_EQ(at(box, 31, 11, 18), "September 23, 1992");
    EXPECT_EQ(at(box, 27, 14, 28), "Press any key to continue...");
    EXPECT_EQ(attr(box, 40, 12), 0x4Fu);
    // Any key removes the window and restores page 1 exactly, text and attributes.
    EXPECT_EQ(r.frames[2].rows, r.frames[0].rows);
    EXPECT_EQ(r.frames[2].attrs, r.frames[0].attrs);
    // Only the start's 14 reads: the about window touches no register.
    EXPECT_EQ(load_machine().post().count(), 14u);
}

TEST_F(TavScenario, QuitLeavesAClearLightGreyScreen) {
    TavRun r = scenario("status");
    ASSERT_EQ(r.frames.size(), 2u);
    // The exit frame is 25 blank rows, all 0x07.
    const Frame& f = r.frames[1];
    EXPECT_EQ(f.kind, "exit");
    for (unsigned row = 1; row <= 25; ++row) {
        EXPECT_EQ(at(f, 1, row, 80), std::string(80, ' '));
        EXPECT_TRUE(all_attr(f, 1, row, 80, 0x07));
    }
}

// --- the command line ---------------------------------------------------------

const std::string kBanner = "\r\n" + std::string(17, ' ') + "\xB0\xB0\xB1\xB1\xB2\xB2 Ulmak Internal Cache Enabled! " +
                            "\xB2\xB2\xB1\xB1\xB0\xB0\r\n\r\n";

TEST_F(TavScenario, LoadAndApplyWritesTheFileAndPrintsTheBanner) {
    // Lines end in CR LF. NCR_1_C6 has three digits, NCR_4_CE is absent, and NCR_4_CD and NCR_4_CF
    // are present.
    std::ofstream(dir / "my.cfg", std::ios::binary)
        << "Setup Strings (all values in HEX)\r\nCC_0=12\r\nCC_1=F0\r\nNCR_1_C4=01\r\nNCR_1_C5=02\r\n"
           "NCR_1_C6=1A3\r\nNCR_2_C7=04\r\nNCR_2_C8=05\r\nNCR_2_C9=06\r\nNCR_3_CA=07\r\nNCR_3_CB=08\r\n"
           "NCR_3_CC=09\r\nNCR_4_CD=0A\r\nNCR_4_CF=0C\r\n";
    // Three spellings of the mode, each run from a freshly powered-on and saved machine.
    for (const char* mode : {"q", "Q", "Quick"}) {
        m.power_on(ulmak::CpuModel::Ulmak);
        // Every register starts at EEh, so a register whose key is missing from the file shows up
        // as a change.
        set_regs({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
        TavRun r = run("", {mode, "my.cfg"});
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_EQ(r.out, kBanner) << mode;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.screen_file, "") << "no screen";
        auto after = load_machine();
        // C6 keeps A3h, the low byte of 1A3h. CE, which has no line in the file, becomes 00h, not
        // EEh.
        const std::uint8_t want[] = {0x12, 0xF0, 1, 2, 0xA3, 4, 5, 6, 7, 8, 9, 0x0A, 0x00, 0x0C};
        for (std::size_t i = 0; i < kIndices.size(); ++i) EXPECT_EQ(after.cpu().config_register(kIndices[i]), want[i]) << i;
        // Fourteen accesses and no interactive screen; the counter ends at 55h and CR0 is
        // unchanged.
        EXPECT_EQ(after.post().count(), 14u);
        EXPECT_EQ(after.post().last(), 0x55);
        EXPECT_EQ(after.cpu().cr0(), 0x00000010u);
    }
    // The board tool shows what TAV wrote.
    ulmak_test::ProcessOptions opt;
    opt.env = {{"ULMAK_MACHINE", state.string()}};
    auto show = ulmak_test::run_process({BOARD_BIN, "show"}, opt);
    EXPECT_NE(show.out.find("(C0h) = 12"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("(C6h) = A3"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("(CEh) = 00"), std::string::npos) << show.out;
}

TEST_F(TavScenario, LoadAndApplyRefusesAFileItCannotOpenOrUseOrAnOverlongName) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // A name of 65536 characters (a count of 16 bits wraps there) is shown
    // by its start; what is not a regular file opens nothing, without
    // waiting on it.
    const std::string huge(65536, 'a');
    // Names longer than 64 characters are cut to their first 64 and followed by "...".
    const std::string huge_line = "File name too long: " + huge.substr(0, 64) + "... (at most 14 characters)\n";
    // A named pipe, a directory, /dev/zero and a missing file are all refused with the same
    // "Cannot open" message.
    ASSERT_EQ(::mkfifo((dir / "fifo.cfg").c_str(), 0600), 0);
    fs::create_directory(dir / "dir.cfg");
    // Files that give none of the fourteen keys are not configuration
    // files: every register would load 0.
    std::ofstream(dir / "README") << "Ulmak cache utilities\nCC_0 is the first register\n";
    std::ofstream(dir / "empty.cfg");
    const std::string not_config = " gives none of the register keys\n";
    // A one-word command line is refused only when the name is too long: {"fifteen-chars.x"} and
    // {huge} fail here, while {"my.cfg"} starts the pages in the last test.
    for (const Case& c : {Case{{"q", "README"}, "Not a configuration file: README" + not_config},
                          Case{{"q", "empty.cfg"}, "Not a configuration file: empty.cfg" + not_config},
                          Case{{"q", "missing.cfg"}, "Cannot open the configuration file missing.cfg\n"},
                          Case{{"q", "/dev/zero"}, "Cannot open the configuration file /dev/zero\n"},
                          Case{{"q", "fifo.cfg"}, "Cannot open the configuration file fifo.cfg\n"},
                          Case{{"q", "dir.cfg"}, "Cannot open the configuration file dir.cfg\n"},
                          Case{{"q", "fifteen-chars.x"}, "File name too long: fifteen-chars.x (at most 14 characters)\n"},
                          Case{{"fifteen-chars.x"}, "File name too long: fifteen-chars.x (at most 14 characters)\n"},
                          Case{{"q", huge.substr(0, 64)}, "File name too long: " + huge.substr(0, 64) +
                                                              " (at most 14 characters)\n"},
                          Case{{"q", huge.substr(0, 65)}, huge_line},
                          Case{{"q", huge}, huge_line},
                          Case{{huge}, huge_line}}) {
        // Only the first 20 characters of the name go into the trace, so the 65536-character case
        // stays readable.
        SCOPED_TRACE(c.args.back().substr(0, 20));
        // C0 = 5Ah before each case shows that a refused run leaves it as it was.
        set_regs({0x5A, 0xA5});
        TavRun r = run("", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.screen_file, "") << "no screen";
        auto after = load_machine();
        // A refused run prints its message, exits with status 1, draws no screen and makes no
        // register access.
        EXPECT_EQ(after.post().count(), 0u) << "no register access";
        EXPECT_EQ(after.cpu().config_register(0xC0), 0x5A);
    }
    // Fourteen characters fit; the folders of a host path do not count,
    // however long the path.
    std::ofstream(dir / "fourteen-chars") << "CC_0=3\n";
    TavRun r = run("", {"q", "fourteen-chars"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(load_machine().cpu().config_register(0xC0), 0x03);
    // Long directory names do not count, whether the path is absolute or relative; only the last
    // part is held to 14 characters.
    const fs::path deep = dir / "configuration-files" / "of-this-board";
    fs::create_directories(deep);
    std::ofstream(deep / "fourteen-chars") << "CC_0=4\n";
    r = run("", {"q", (deep / "fourteen-chars").string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(load_machine().cpu().config_register(0xC0), 0x04);
    r = run("", {"q", "configuration-files/of-this-board/fourteen-chars"});
    EXPECT_EQ(r.status, 0) << r.out;
    // A fifteen-character last part is refused, and the message shows the whole path as typed.
    r = run("", {"q", "configuration-files/fifteen-chars.x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "File name too long: configuration-files/fifteen-chars.x (at most 14 characters)\n");
}

TEST_F(TavScenario, OtherCommandLinesRunInteractively) {
    // No name, an unknown mode, three arguments, and a long name as the third argument all lead to
    // the interactive pages, with nothing printed.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"my.cfg"}, {"x", "my.cfg"}, {"Q"}, {"q", "a", "b"}, {"q", "a", "fifteen-chars.x"}}) {
        TavRun r = run("q", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(r.frames.size(), 2u);
        expect_page_frame(r.frames[0], 1);
    }
}

// --- region editor, file dialog, help -------------------------------------------

namespace {

// Concatenates n copies of s; used for rules made of multi-byte characters.
std::string repeat(const std::string& s, unsigned n) {
    std::string out;
    for (unsigned i = 0; i < n; ++i) out += s;
    return out;
}

// Frame before key k of a script (1-based), as numbered in the screen file.
const Frame& before_key(const TavRun& r, std::size_t k) { return r.frames.at(k - 1); }

// Whether two frames agree everywhere but on the given screen rows.
bool same_but_rows(const Frame& a, const Frame& b, std::vector<unsigned> rows) {
    // Screen rows are 1 to 25 and are stored at index row - 1; each row not listed must match in
    // both text and attributes.
    for (unsigned row = 1; row <= 25; ++row) {
        if (std::find(rows.begin(), rows.end(), row) != rows.end()) continue;
        if (a.rows[row - 1] != b.rows[row - 1] || a.attrs[row - 1] != b.attrs[row - 1]) return false;
    }
    return true;
}

// Both frames' text and attributes must match on every row.
bool same(const Frame& a, const Frame& b) { return a.rows == b.rows && a.attrs == b.attrs; }

}  // namespace

// region_edit.keys: on page 4, ARR1 = A0000 with 64K; ARR2 = the eight
// digits 1 to 8 with 4K; ARR3 = Return at once, then Esc; ARR4 = Backspace
// on an empty field, ignored keys, 1800 with code 0, Esc; ARR1 =
// FFFFFFFF with 4G; then R brings back the processor's values.
TEST_F(TavScenario, RegionEditorWindowKeysAndStoring) {
    // C0 and C1 are 00h, so every type is NCR. Region 1 is 11 22 33: address 11223000, size code
    // 3, which is 16K.
    set_regs({0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC});
    TavRun r = scenario("region_edit");
    ASSERT_EQ(r.status, 0) << r.err;
    // One frame before each of the 61 keys, plus the exit frame.
    ASSERT_EQ(r.frames.size(), 62u);
    EXPECT_EQ(r.out, "");
    const Frame& page = before_key(r, 3);
    expect_page_frame(page, 4);

    // The window, white on magenta, screen columns 5 to 75, rows 13 to 22.
    const Frame& w = before_key(r, 4);
    EXPECT_EQ(at(w, 5, 13, 1), "\u2554");
    EXPECT_EQ(at(w, 75, 22, 1), "\u255D");
    EXPECT_EQ(at(w, 28, 14, 26), kRamp + " Edit Utility " + kReverse);
    EXPECT_EQ(at(w, 7, 15, 2), "\u2500\u2500");
    EXPECT_EQ(at(w, 72, 15, 2), "\u2500 ");
    EXPECT_EQ(at(w, 11, 16, 29), "Enter a new physical Address:");
    EXPECT_EQ(at(w, 53, 16, 3), "hex");
    EXPECT_EQ(at(w, 8, 17, 64), "(Physical addresses are translated to mulitples of the NCR size)");
    EXPECT_EQ(at(w, 23, 19, 17), "(+)/(-) NCR Size:");
    EXPECT_EQ(at(w, 9, 21, 63), "Press (+) or (-) to change the NCR size!  ESC or RETURN to exit");
    EXPECT_EQ(attr(w, 5, 13), 0x5Fu);
    EXPECT_EQ(attr(w, 40, 16), 0x5Fu);
    // The address field is columns 41 to 50 in 0x0E, framed by 0x5F at columns 40 and 51.
    EXPECT_TRUE(all_attr(w, 41, 16, 10, 0x0E));  // the address field
    EXPECT_EQ(attr(w, 51, 16), 0x5Fu);
    EXPECT_EQ(at(w, 41, 16, 10), std::string(10, ' '));
    EXPECT_EQ(attr(w, 24, 19), 0x5Fu);  // + before the size phase
    EXPECT_EQ(at(w, 41, 19, 12), std::string(12, ' '));
    EXPECT_TRUE(all_attr(w, 41, 19, 12, 0x5F));
    // Only rows 13 to 22 differ from the page.
    EXPECT_TRUE(same_but_rows(w, page, {13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
    EXPECT_EQ(at(before_key(r, 5), 41, 16, 10), " A        ");  // a first digit replaces the 0

    // Size phase: + and - light red, the size yellow on black from the
    // code 0 that TAV starts with.
    const Frame& s = before_key(r, 10);
    EXPECT_EQ(at(s, 41, 16, 10), " A0000    ");
    EXPECT_EQ(at(s, 41, 19, 12), "   Disabled ");
    EXPECT_TRUE(all_attr(s, 41, 19, 12, 0x0E));
    // In "(+)/(-)" from column 23, + is column 24 and - is column 28; the parentheses stay 0x5F.
    EXPECT_EQ(attr(s, 24, 19), 0x5Cu);
    EXPECT_EQ(attr(s, 28, 19), 0x5Cu);
    EXPECT_EQ(attr(s, 25, 19), 0x5Fu);
    // 64K is size code 5 in the region decoding.
    EXPECT_EQ(at(before_key(r, 15), 41, 19, 12), "  64 Kbytes ");

    // Closed: the page back, region 1 (screen row 6) stored and shown.
    const Frame& p1 = before_key(r, 16);
    // Only screen row 6 (box row 4, region 1) differs from the page.
    EXPECT_TRUE(same_but_rows(p1, page, {6}));
    // Address, " Size: " and the size fill 26 cells from column 43.
    EXPECT_EQ(in_box(p1, 43, 4, 26), "   a0000 Size:  64 Kbytes ");

    // ARR2: the eighth digit ends the address; the size starts at 64K.
    EXPECT_EQ(at(before_key(r, 24), 41, 16, 10), " 1234567  ");
    EXPECT_EQ(at(before_key(r, 25), 41, 16, 10), " 12345678 ");
    // The size carried into ARR2's size phase is ARR1's 64K.
    EXPECT_EQ(at(before_key(r, 25), 41, 19, 12), "  64 Kbytes ");
    // 12345678h stored as 12345000h: the low twelve bits are dropped.
    EXPECT_EQ(in_box(before_key(r, 30), 43, 6, 26), "12345000 Size:   4 Kbytes ");

    // ARR3: Return at once leaves the field unshown; Esc stores address 0
    // with the size carried over.
    EXPECT_EQ(at(before_key(r, 32), 41, 16, 10), std::string(10, ' '));
    EXPECT_EQ(at(before_key(r, 32), 41, 19, 12), "   4 Kbytes ");
    EXPECT_EQ(in_box(before_key(r, 33), 43, 8, 26), "       0 Size:   4 Kbytes ");

    // ARR4: Backspace empties the starting 0, g, z, Esc, arrows and F7
    // change nothing; 1800 with code 0 becomes 1000.
    for (std::size_t k = 35; k <= 42; ++k) EXPECT_EQ(at(before_key(r, k), 41, 16, 10), std::string(10, ' ')) << k;
    EXPECT_EQ(at(before_key(r, 46), 41, 16, 10), " 1800     ");
    EXPECT_EQ(at(before_key(r, 48), 41, 19, 12), "   Disabled ");
    // 1800h becomes 1000h even though the size is Disabled.
    EXPECT_EQ(in_box(before_key(r, 49), 43, 10, 26), "    1000 Size:   Disabled ");

    // ARR1 again: - from code 0 wraps to 4G; FFFFFFFF becomes FC000000.
    EXPECT_EQ(at(before_key(r, 59), 41, 19, 12), "   4 Gbytes ");
    // Region 2 keeps 12345000 from the earlier edit: storing one region leaves the others as they
    // are.
    const Frame& last = before_key(r, 60);
    EXPECT_EQ(in_box(last, 43, 4, 26), "fc000000 Size:   4 Gbytes ");
    EXPECT_EQ(in_box(last, 43, 6, 26), "12345000 Size:   4 Kbytes ");

    // The processor never got them: R shows its own regions again.
    const Frame& reread = before_key(r, 61);
    // Region 1 returns to 11223000 with 16K from the processor's bytes, and the whole page matches
    // the one before the first edit.
    EXPECT_EQ(in_box(reread, 43, 4, 26), "11223000 Size:  16 Kbytes ");
    EXPECT_TRUE(same(reread, page));
    auto after = load_machine();
    for (std::size_t i = 0; i < kIndices.size(); ++i)
        EXPECT_EQ(after.cpu().config_register(kIndices[i]), i < 2 ? 0 : 0x11 * (i - 1)) << i;
    // The start's 14 reads plus the 14 done by R; the editor wrote nothing.
    EXPECT_EQ(after.post().count(), 28u);
}

// file_dialog.keys: on page 2 with CCR0 bit 3 flipped: F, the input name
// new.cfg and R of it (missing), the output name abcdefgh.cfg (twelve
// characters) and W, Esc; bit 3 back; F, the input name abcdefgh.cfg and
// R; I Return; I Backspace Return; F1; q.
TEST_F(TavScenario, FileDialogNamesReadAndWrite) {
    // C0 = 12h; with bit 3 flipped, the image holds 1Ah, which the written file records.
    set_regs({0x12});
    TavRun r = scenario("file_dialog");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 53u);
    EXPECT_EQ(r.out, "");
    const Frame& page = before_key(r, 3);
    EXPECT_EQ(in_box(page, 10, 8, 1), "1");  // the flipped bit

    // The dialog is drawn at columns 5 to 76, rows 3 to 17, in 0x4F.
    const Frame& d = before_key(r, 4);
    EXPECT_EQ(at(d, 5, 3, 1), "\u2554");
    EXPECT_EQ(at(d, 76, 17, 1), "\u255D");
    EXPECT_EQ(attr(d, 5, 3), 0x4Fu);
    EXPECT_EQ(at(d, 27, 4, 28), kRamp + " File Utilities " + kReverse);
    EXPECT_EQ(at(d, 7, 5, 1), "\u2500");
    EXPECT_EQ(at(d, 74, 5, 2), "\u2500 ");
    EXPECT_EQ(at(d, 10, 7, 18), "(I)nput filname  :");
    EXPECT_EQ(at(d, 10, 9, 18), "(O)utput filename:");
    EXPECT_EQ(at(d, 10, 11, 8), "Status :");
    EXPECT_EQ(at(d, 16, 13, 44), "(R)ead Input file to configuration registers");
    EXPECT_EQ(at(d, 16, 14, 48), "(W)rite Output File from configuration registers");
    EXPECT_EQ(at(d, 25, 16, 34), "Press (Esc) or (Q)uit to return...");
    // Both names start as tav.cfg, padded with two spaces on each side, and the status reads
    // Ready.
    EXPECT_EQ(at(d, 29, 7, 11), "  tav.cfg  ");
    EXPECT_EQ(at(d, 29, 9, 11), "  tav.cfg  ");
    EXPECT_EQ(at(d, 29, 11, 27), " Ready...                  ");
    EXPECT_TRUE(all_attr(d, 29, 7, 11, 0x0E));
    EXPECT_TRUE(all_attr(d, 29, 11, 27, 0x0E));
    EXPECT_EQ(attr(d, 28, 7), 0x4Fu);
    // Only rows 3 to 17 differ from the page.
    EXPECT_TRUE(same_but_rows(d, page, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));

    // I: the field blanked, the name typed from column 25 of the window.
    EXPECT_EQ(at(before_key(r, 5), 29, 7, 14), std::string(14, ' '));
    EXPECT_EQ(at(before_key(r, 7), 29, 7, 14), " ne           ");
    const Frame& missing = before_key(r, 14);
    EXPECT_EQ(at(missing, 29, 7, 11), "  new.cfg  ");
    // Reading a missing file reports "File not found." and keeps the name.
    EXPECT_EQ(at(missing, 29, 11, 27), " File not found.           ");
    // Twelve characters end the name; W writes the image.
    const Frame& written = before_key(r, 28);
    EXPECT_EQ(at(written, 29, 9, 16), "  abcdefgh.cfg  ");
    EXPECT_EQ(at(written, 29, 11, 27), " File write complete!      ");
    // A header line, then fourteen KEY=two-hex-digit lines, each ending in CR LF. CC_0 is the
    // image's 1Ah; the registers left at power-on are written as 00.
    EXPECT_EQ(slurp(dir / "abcdefgh.cfg"),
              "Setup Strings (all values in HEX)\r\nCC_0=1A\r\nCC_1=00\r\nNCR_1_C4=00\r\nNCR_1_C5=00\r\n"
              "NCR_1_C6=00\r\nNCR_2_C7=00\r\nNCR_2_C8=00\r\nNCR_2_C9=00\r\nNCR_3_CA=00\r\nNCR_3_CB=00\r\n"
              "NCR_3_CC=00\r\nNCR_4_CD=00\r\nNCR_4_CE=00\r\nNCR_4_CF=00\r\n");
    // Esc: the page redrawn, as it was.
    EXPECT_TRUE(same(before_key(r, 29), page));
    // The key before frame 30 flipped bit 3 back to 0.
    EXPECT_EQ(in_box(before_key(r, 30), 10, 8, 1), "0");
    // The second opening keeps the names; R of the written file.
    const Frame& again = before_key(r, 31);
    // Reopening the dialog keeps the typed names and resets the status to Ready.
    EXPECT_EQ(at(again, 29, 7, 11), "  new.cfg  ");
    EXPECT_EQ(at(again, 29, 11, 27), " Ready...                  ");
    const Frame& read = before_key(r, 45);
    EXPECT_EQ(at(read, 29, 7, 16), "  abcdefgh.cfg  ");
    // Reading fills the image only; the processor's C0 is checked below.
    EXPECT_EQ(at(read, 29, 11, 27), " File read complete!       ");
    // Return at once: a single blank; Backspace, Return: the empty name.
    EXPECT_EQ(at(before_key(r, 47), 29, 7, 16), "   " + std::string(13, ' '));
    EXPECT_EQ(at(before_key(r, 50), 29, 7, 16), std::string(16, ' '));
    // F1 leaves the dialog unchanged.
    EXPECT_TRUE(same(before_key(r, 51), before_key(r, 50)));  // F1
    // q closes; the page shows the loaded bit; the processor keeps 12h.
    const Frame& closed = before_key(r, 52);
    // The page shows bit 3 set, as loaded from the file, and is identical to the page before the
    // first opening.
    EXPECT_EQ(in_box(closed, 10, 8, 1), "1");
    EXPECT_TRUE(same(closed, page));
    auto after = load_machine();
    EXPECT_EQ(after.cpu().config_register(0xC0), 0x12);
    // Only the start's reads: neither the read nor the write in the dialog touched a register.
    EXPECT_EQ(after.post().count(), 14u);
}

// W to a name that cannot be created (a folder) or cannot be written
// whole (a disk that is full: /dev/full) says so.
TEST_F(TavScenario, FileDialogReportsAWriteThatFailed) {
    // A directory cannot be created as a file, and /dev/full accepts the open but not the data.
    fs::create_directories(dir / "DIR.CFG");
    std::error_code ec;
    fs::create_symlink("/dev/full", dir / "FULL.CFG", ec);
    // Skips on systems where the symlink cannot be made.
    if (ec) GTEST_SKIP() << "no symlink to /dev/full: " << ec.message();
    // Each quoted name gives one key per character. F=1, O=2, DIR.CFG=3–9, Enter=10, W=11, so the
    // W's result shows before key 12. The next W is key 22 and the last is key 31.
    TavRun r = run("F O \"DIR.CFG\" <Enter> W O \"FULL.CFG\" <Enter> W O \"ok.cfg\" <Enter> W q q");
    ASSERT_EQ(r.status, 0) << r.err;
    // The frames before the keys after each W: keys 12, 23 and 32.
    EXPECT_EQ(at(before_key(r, 12), 29, 11, 29), " Cannot create file.         ");
    // The full device also reports "Cannot create file.".
    EXPECT_EQ(at(before_key(r, 23), 29, 11, 29), " Cannot create file.         ");
    EXPECT_EQ(at(before_key(r, 32), 29, 11, 29), " File write complete!        ");
    EXPECT_TRUE(fs::is_directory(dir / "DIR.CFG"));
    // 35 bytes of header, plus 2 × 9 for CC_0 and CC_1, plus 12 × 13 for the NCR lines, gives 209.
    EXPECT_EQ(fs::file_size(dir / "ok.cfg"), 209u);  // the header and fourteen lines of 00
}

// help.keys: H on each page; G from each; G x y; an arrow closing; in the
// general help G three times then four keys; lower-case g; F1 closing.
TEST_F(TavScenario, HelpWindows) {
    TavRun r = scenario("help");
    ASSERT_EQ(r.status, 0) << r.err;
    // 31 keys and the exit frame.
    ASSERT_EQ(r.frames.size(), 32u);
    EXPECT_EQ(r.out, "");
    struct PageHelp {
        std::size_t page_at, help_at;  // frames before the key after H's page and after H
        unsigned lead;
        std::string title;
    };
    // For page 1, lead 19 puts the ramp at column 25; the title line is the title's length plus 14
    // cells (6 + 1 + 1 + 6).
    const PageHelp helps[] = {
        {1, 2, 19, "Help on Main Status"},
        {6, 7, 22, "Help on CCR0"},
        {11, 12, 22, "Help on CCR1"},
        {16, 17, 11, "Help on the Address Region Registers"},
        {27, 28, 12, "Help on the Summary of Registers"},
    };
    const Frame& general = before_key(r, 3);
    for (const PageHelp& h : helps) {
        SCOPED_TRACE(h.title);
        const Frame& f = before_key(r, h.help_at);
        // Each page help is drawn at columns 5 to 75, rows 5 to 21, in 0x2F.
        EXPECT_EQ(at(f, 5, 5, 1), "\u2554");
        EXPECT_EQ(at(f, 75, 21, 1), "\u255D");
        EXPECT_EQ(at(f, 6 + h.lead, 6, static_cast<unsigned>(h.title.size()) + 14), kRamp + " " + h.title + " " + kReverse);
        EXPECT_EQ(at(f, 7, 7, 1), "\u2500");
        EXPECT_EQ(at(f, 12, 20, 58), "Press G for (G)eneral Help or any other key to continue...");
        EXPECT_EQ(attr(f, 5, 5), 0x2Fu);
        EXPECT_EQ(attr(f, 40, 13), 0x2Fu);
        // Outside rows 5 to 21, the page help leaves the page as it was.
        EXPECT_TRUE(same_but_rows(f, before_key(r, h.page_at), {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
        // G: the general help, the same over every page help.
        const Frame& g = before_key(r, h.help_at + 1);
        // The general help covers rows 3 to 23 from column 3, and its text is the same whichever
        // page help opened it.
        for (unsigned row = 3; row <= 23; ++row) EXPECT_EQ(at(g, 3, row, 76), at(general, 3, row, 76)) << row;
    }
    EXPECT_EQ(at(general, 3, 3, 1), "\u2554");
    EXPECT_EQ(at(general, 78, 23, 1), "\u255D");
    EXPECT_EQ(at(general, 27, 4, 26), kRamp + " General Help " + kReverse);
    EXPECT_EQ(at(general, 4, 5, 73), " " + repeat("\u2500", 71) + " ");
    EXPECT_EQ(at(general, 4, 7, 72), "    The Tesk cache configuration registers can be viewed or modified    ");
    EXPECT_EQ(at(general, 28, 22, 26), "Press any key to return...");
    EXPECT_EQ(attr(general, 77, 22), 0x2Fu);
    // Column 2 lies outside the general help and keeps the page's 0x1F.
    EXPECT_EQ(attr(general, 2, 22), 0x1Fu);
    // Before key 13 is the general help opened from page 3's help.
    EXPECT_EQ(at(before_key(r, 13), 4, 11, 40), "    Modified registers are NOT written t");

    // The key closing the general help brings the page help back; the
    // next returns to the page.
    EXPECT_TRUE(same(before_key(r, 4), before_key(r, 2)));
    EXPECT_TRUE(same(before_key(r, 5), before_key(r, 1)));
    EXPECT_TRUE(same(before_key(r, 9), before_key(r, 7)));
    EXPECT_TRUE(same(before_key(r, 10), before_key(r, 6)));
    // Up closes the page 3 help; its second code (48h, H) does not reach
    // the command loop.
    EXPECT_TRUE(same(before_key(r, 15), before_key(r, 11)));
    // Page 4: in the general help, G three times and then four keys bring
    // the page help back; one more key, the page.
    for (std::size_t k = 19; k <= 24; ++k) EXPECT_TRUE(same(before_key(r, k), before_key(r, 18))) << k;
    EXPECT_TRUE(same(before_key(r, 25), before_key(r, 17)));
    EXPECT_TRUE(same(before_key(r, 26), before_key(r, 16)));
    // Page 5: F1 closes the help.
    EXPECT_TRUE(same(before_key(r, 31), before_key(r, 27)));
}
