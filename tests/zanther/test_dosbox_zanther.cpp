// ZANTHER.EXE in DOSBox: the version query's bytes and exit status, the
// interactive program ended by Q from redirected standard input, and the
// status page as video memory holds it, against the host build's frame.
// (DOSBox has no configuration registers, reads CR0 as 0 and leaves the
// flags of a division alone, so it shows the processor as Ulmak in real
// mode with the cache enabled.)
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

TEST(DosboxZanther, VersionQueryPrintsTheVersionAndExitsTwo) {
    fs::path dir = kScratch / "Version";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "ZANTHER.EXE"}, {"ZANTHER.EXE q > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    EXPECT_EQ(run.exit_statuses[0], 2);
    EXPECT_EQ(ulmak_test::read_file(dir / "OUT.TXT"),
              "\r\nzanther.exe Version 0.1 Sep 18, 1992, Ulmak cache utilities\r\n\r\n");
}

TEST(DosboxZanther, QuitsWithZeroOnQ) {
    fs::path keys = ulmak_test::dosbox_input_file(kScratch, "Quit", "KEYS.TXT", std::string("\0\x51" "rsQ", 5));
    fs::path dir = kScratch / "Quit";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "ZANTHER.EXE", keys}, {"ZANTHER.EXE < KEYS.TXT > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    EXPECT_EQ(run.exit_statuses[0], 0);
    EXPECT_EQ(ulmak_test::read_file(dir / "OUT.TXT"), "");
}

// The status page in DOSBox's video memory, cell for cell and attribute
// for attribute, against the first frame of the host `zanther` on a
// machine that looks like DOSBox's: CR0 0, the A20 gate as DOSBox's 8042
// reports it.
TEST(DosboxZanther, StatusPageMatchesTheHostFrame) {
    fs::path dir = kScratch / "Page";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "ZANPAGE.EXE"}, {"ZANPAGE.EXE"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    ASSERT_EQ(run.exit_statuses[0], 0);
    std::string video = ulmak_test::read_file(dir / "VIDEO.BIN").value_or("");
    ASSERT_EQ(video.size(), 4000u);
    // DOSBox's A20 text decides the host machine's output port.
    auto cell = [&](int col, int row) { return static_cast<unsigned char>(video[((row - 1) * 80 + col - 1) * 2]); };
    bool unmasked = cell(67, 7) == 'U';  // " Unmasked " at interior (64, 5)

    fs::path host = kScratch / "PageHost";
    fs::remove_all(host);
    fs::create_directories(host);
    ulmak::Machine m;
    m.power_on(ulmak::CpuModel::Ulmak);
    m.cpu().write_cr0(0);
    m.kbc().set_output_port(unmasked ? 0xDF : 0xDD);
    std::ofstream(host / "machine.state", std::ios::binary) << ulmak::format_state(m);
    ulmak_test::ProcessOptions opt;
    opt.cwd = host;
    opt.env = {{"ULMAK_KEYS", "q"},
               {"ULMAK_SCREEN", (host / "frames.txt").string()},
               {"ULMAK_MACHINE", (host / "machine.state").string()}};
    ASSERT_EQ(ulmak_test::run_process({ZANTHER_HOST_BIN}, opt).status, 0);
    std::vector<screen_frames::Frame> frames;
    std::string error;
    ASSERT_TRUE(screen_frames::parse(ulmak_test::read_file(host / "frames.txt").value_or(""), frames, error)) << error;
    ASSERT_FALSE(frames.empty());
    const screen_frames::Frame& f = frames[0];
    int differ = 0;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
            char32_t want = ulmak::hostcon::cp437_to_unicode(static_cast<unsigned char>(video[at]));
            unsigned a = static_cast<unsigned char>(video[at + 1]);
            if (f.rows[row - 1][col - 1] != want || f.attr(col - 1, row - 1) != a) {
                if (differ++ < 5) ADD_FAILURE() << "column " << col << " row " << row;
            }
        }
    EXPECT_EQ(differ, 0);
}
