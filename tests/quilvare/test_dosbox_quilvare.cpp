// QUILVARE.EXE in DOSBox: the version query, the program ended by Q from
// redirected standard input, and page 1 as DOSBox shows it compared with
// the host program's frame. (DOSBox has no configuration registers and
// reads CR0 as 0; it answers the detection probe as the Ulmak processor.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "dosbox.h"
#include "board/state_text.h"
#include "hostcon/cp437.h"
#include "screen_frames.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDosBin = ULMAK_DOS_BIN_DIR;
const fs::path kScratch = ULMAK_DOSBOX_SCRATCH;

}  // namespace

// The version lines through DOS's text-mode stream: a CR before every LF.
TEST(DosboxQuilvare, VersionQuery) {
    fs::path dir = kScratch / "Version";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "QUILVARE.EXE"},
                                         {"QUILVARE.EXE q > OUT1.TXT", "QUILVARE.EXE QUIT > OUT2.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 2u);
    const std::string want = "\r\r\nquilvare.exe Version 0.1 Sep 15, 1992, Ulmak cache utilities\r\r\n\r\r\n";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run.exit_statuses[i], 2);
        EXPECT_EQ(ulmak_test::read_file(dir / ("OUT" + std::to_string(i + 1) + ".TXT")), want);
    }
}

TEST(DosboxQuilvare, InteractiveEndsWithQ) {
    fs::path keys = ulmak_test::dosbox_input_file(kScratch, "Interactive", "KEYS.TXT", std::string("\0\x51" "xhxq", 6));
    fs::path dir = kScratch / "Interactive";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "QUILVARE.EXE", keys},
                                         {"QUILVARE.EXE x < KEYS.TXT > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    EXPECT_EQ(run.exit_statuses[0], 0);
    EXPECT_EQ(ulmak_test::read_file(dir / "OUT.TXT"), "");
}

// Page 1 drawn by QUILVARE's modules in DOSBox, and the host program's
// first frame on a machine in DOSBox's state (CR0 0; the gate as DOSBox's
// controller reports it): the same cells and attributes.
TEST(DosboxQuilvare, Page1AsOnTheHost) {
    fs::path dir = kScratch / "Page1";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "A20PAGE.EXE"}, {"A20PAGE.EXE 1"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    ASSERT_EQ(run.exit_statuses[0], 0);
    std::string dos = ulmak_test::read_file(dir / "VIDEO.BIN").value_or("");
    ASSERT_EQ(dos.size(), 4000u);
    auto dos_text = [&](int col, int row, int n) {
        std::string s;
        for (int c = col; c < col + n; ++c) s += dos[static_cast<std::size_t>(((row - 1) * 80 + c - 1) * 2)];
        return s;
    };
    EXPECT_EQ(dos_text(26, 5, 12), "    Ulmak   ");
    EXPECT_EQ(dos_text(26, 7, 9), "   Real  ");
    std::string gate = dos_text(65, 7, 10);
    ASSERT_TRUE(gate == " Unmasked " || gate == "  Masked  ") << gate;

    ulmak::Machine m;
    m.power_on(ulmak::CpuModel::Ulmak);
    m.cpu().write_cr0(0);
    m.kbc().set_output_port(gate == " Unmasked " ? 0xDF : 0xDD);
    fs::path host = kScratch / "Page1_host";
    fs::remove_all(host);
    fs::create_directories(host);
    std::ofstream(host / "machine.state", std::ios::binary) << ulmak::format_state(m);
    ulmak_test::ProcessOptions opt;
    opt.env = {{"ULMAK_KEYS", "q"},
               {"ULMAK_SCREEN", (host / "frames.txt").string()},
               {"ULMAK_MACHINE", (host / "machine.state").string()}};
    opt.cwd = host;
    ASSERT_EQ(ulmak_test::run_process({QUILVARE_HOST_BIN}, opt).status, 0);
    std::vector<screen_frames::Frame> frames;
    std::string error;
    ASSERT_TRUE(screen_frames::parse(ulmak_test::read_file(host / "frames.txt").value_or(""), frames, error)) << error;
    ASSERT_EQ(frames.size(), 2u);
    const screen_frames::Frame& f = frames[0];
    int differ = 0;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
            char32_t ch = ulmak::hostcon::cp437_to_unicode(static_cast<std::uint8_t>(dos[at]));
            unsigned attr = static_cast<std::uint8_t>(dos[at + 1]);
            if (f.rows[row - 1][col - 1] != ch || f.attr(col - 1, row - 1) != attr) {
                if (++differ <= 5) ADD_FAILURE() << "column " << col << " row " << row;
            }
        }
    EXPECT_EQ(differ, 0);
}

// DOSBox answers function 3306h as a DOS loaded in the high memory area:
// page 2 says so and runs no test, so neither the preparation report nor
// a result row appears.
TEST(DosboxQuilvare, Page2WithDosInTheHighMemoryArea) {
    fs::path dir = kScratch / "Page2";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "A20PAGE.EXE"}, {"A20PAGE.EXE 2"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    ASSERT_EQ(run.exit_statuses[0], 0);
    std::string dos = ulmak_test::read_file(dir / "VIDEO.BIN").value_or("");
    ASSERT_EQ(dos.size(), 4000u);
    auto row = [&](int r) {
        std::string s;
        for (int c = 2; c <= 79; ++c) s += dos[static_cast<std::size_t>(((r - 1) * 80 + c - 1) * 2)];
        return s;
    };
    auto attr = [&](int col, int r) { return static_cast<unsigned>(static_cast<std::uint8_t>(dos[static_cast<std::size_t>(((r - 1) * 80 + col - 1) * 2 + 1)])); };
    EXPECT_EQ(row(6), "         Physical Address:            initialized to :" + std::string(24, ' '));
    EXPECT_EQ(row(11).substr(4, 61), " DOS is loaded in the high memory area: masking the A20 gate ");
    EXPECT_EQ(row(12).substr(4, 61), " would take its code away. The test is not run.              ");
    EXPECT_EQ(attr(6, 11), 0x0Eu);
    for (int r = 14; r <= 15; ++r) EXPECT_EQ(row(r), std::string(78, ' '));
}
