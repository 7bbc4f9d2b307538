// TAV.EXE in DOSBox: the load-and-apply mode with a written file and with
// a missing one, the interactive program ended by Q from redirected
// standard input, and the file dialog saving the configuration file.
// (DOSBox has no configuration registers: ports 22h/23h read FFh and take
// writes without effect.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dosbox.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDosBin = ULMAK_DOS_BIN_DIR;
const fs::path kScratch = ULMAK_DOSBOX_SCRATCH;

}  // namespace

// The program writes CR LF, the banner line ending in CR LF, and CR LF;
// DOS's text-mode stream puts a CR before every LF.
TEST(DosboxTav, LoadAndApplyPrintsTheBannerExactly) {
    fs::path cfg = ulmak_test::dosbox_input_file(kScratch, "Banner", "MY.CFG", "Setup Strings (all values in HEX)\r\nCC_0=12\r\nCC_1=F0\r\n");
    fs::path dir = kScratch / "Banner";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "TAV.EXE", cfg}, {"TAV.EXE Q MY.CFG > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    EXPECT_EQ(run.exit_statuses[0], 0);
    EXPECT_EQ(ulmak_test::read_file(dir / "OUT.TXT"),
              "\r\r\n" + std::string(17, ' ') + "\xB0\xB0\xB1\xB1\xB2\xB2 Ulmak Internal Cache Enabled! " +
                  "\xB2\xB2\xB1\xB1\xB0\xB0\r\r\n\r\r\n");
}

TEST(DosboxTav, LoadAndApplyOfAMissingFileFails) {
    fs::path dir = kScratch / "Missing";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "TAV.EXE"}, {"TAV.EXE q NONE.CFG > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    EXPECT_EQ(run.exit_statuses[0], 1);
    EXPECT_EQ(ulmak_test::read_file(dir / "OUT.TXT"), "Cannot open the configuration file NONE.CFG\r\n");
}

TEST(DosboxTav, InteractiveEndsWithQFromRedirectedInput) {
    fs::path keys = ulmak_test::dosbox_input_file(kScratch, "Interactive", "KEYS.TXT", std::string("\0\x51" "3wq", 5));
    fs::path dir = kScratch / "Interactive";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "TAV.EXE", keys}, {"TAV.EXE < KEYS.TXT > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    EXPECT_EQ(run.exit_statuses[0], 0);
    EXPECT_EQ(ulmak_test::read_file(dir / "OUT.TXT"), "");
}

// F, W, Esc, Q: the file dialog saves the image, read from ports 22h/23h
// (all FFh in DOSBox), to tav.cfg in the configuration file's format.
TEST(DosboxTav, FileDialogWritesTheConfigurationFile) {
    fs::path keys = ulmak_test::dosbox_input_file(kScratch, "Save", "KEYS.TXT", "FW\x1BQ");
    fs::path dir = kScratch / "Save";
    auto run = ulmak_test::run_in_dosbox(dir, {kDosBin / "TAV.EXE", keys}, {"TAV.EXE < KEYS.TXT > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    EXPECT_EQ(run.exit_statuses[0], 0);
    EXPECT_EQ(ulmak_test::read_file(dir / "OUT.TXT"), "");
    std::string want = "Setup Strings (all values in HEX)\r\n";
    for (const char* key : {"CC_0", "CC_1", "NCR_1_C4", "NCR_1_C5", "NCR_1_C6", "NCR_2_C7", "NCR_2_C8", "NCR_2_C9",
                            "NCR_3_CA", "NCR_3_CB", "NCR_3_CC", "NCR_4_CD", "NCR_4_CE", "NCR_4_CF"})
        want += std::string(key) + "=FF\r\n";
    EXPECT_EQ(ulmak_test::read_file(dir / "TAV.CFG"), want);
}
