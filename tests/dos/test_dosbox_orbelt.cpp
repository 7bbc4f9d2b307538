// ORBELT.EXE in DOSBox: standard output redirected to a file holds the one
// detected line with DOS line-feed translation (DOSBox leaves the flags of
// a division unchanged), and the exit status is 0, whatever the command
// line holds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dosbox.h"

namespace {

struct Case {
    const char* name;
    std::string command;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.command; }

class DosboxOrbelt : public ::testing::TestWithParam<Case> {};

// 15 blanks, the shade ramp, the text, the reverse ramp; the program's
// "\n\r" ending goes out as CR LF CR.
const std::string kDetectedLine = std::string(15, ' ') + "\xB0\xB0\xB1\xB1\xB2\xB2" +
                                  "  Ulmak microprocessor detected!!  " +
                                  "\xB2\xB2\xB1\xB1\xB0\xB0" + "\r\n\r";

TEST_P(DosboxOrbelt, PrintsTheDetectedLineAndExitsWithZero) {
    const Case& c = GetParam();
    auto dir = std::filesystem::path(ULMAK_DOSBOX_SCRATCH) / c.name;
    auto run = ulmak_test::run_in_dosbox(dir, {std::filesystem::path(ULMAK_DOS_BIN_DIR) / "ORBELT.EXE"},
                                         {c.command + " > OUT.TXT"});
    ASSERT_EQ(run.runner_status, 0);
    ASSERT_EQ(run.exit_statuses.size(), 1u);
    EXPECT_EQ(run.exit_statuses[0], 0);
    auto out = ulmak_test::read_file(dir / "OUT.TXT");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), 65u);
    EXPECT_EQ(*out, kDetectedLine);
}

std::string many_words() {
    std::string s = "ORBELT.EXE";
    for (int i = 0; i < 55; ++i) s += ' ', s += char('A' + i % 26);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, DosboxOrbelt,
    ::testing::Values(Case{"NoArguments", "ORBELT.EXE"},
                      Case{"Arguments", "ORBELT.EXE one two"},
                      Case{"BlanksAndTabs", "ORBELT.EXE \t x  \t y\t"},
                      Case{"ManyWords", many_words()}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
