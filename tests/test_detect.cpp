/*
 * Checks tesk_detect against the machine fixture's processor models. On the Ulmak model it returns
 * 1 and on a plain 486 it returns 0, the same on a second call, and RESULT holds the same value as
 * the return. The caller's EFLAGS are checked unchanged afterwards. The table test swaps in a
 * division whose flags are XORed with a mask, which shows that only CF, PF, AF, ZF, SF and OF
 * decide the answer.
 */
#include "common/tav_det.h"
#include "machine_fixture.h"

using ulmak::CpuModel;

using DetectTest = MachineTest;

TEST_F(DetectTest, UlmakModelIsDetectedAndRepeatable) {
    m.power_on(CpuModel::Ulmak);
    EXPECT_EQ(tesk_detect(), 1);
    EXPECT_EQ(tesk_detect(), 1);
    EXPECT_EQ(RESULT, 1);
    // 0x0044 is ZF with PF, so masked FLAGS_BEFORE holds exactly those two flags.
    EXPECT_EQ(FLAGS_BEFORE & FLAGS_MASK, 0x0044);
}

TEST_F(DetectTest, Plain486IsNotDetected) {
    m.power_on(CpuModel::I486);
    EXPECT_EQ(tesk_detect(), 0);
    EXPECT_EQ(tesk_detect(), 0);
    EXPECT_EQ(RESULT, 0);
}

TEST_F(DetectTest, CallerFlagsAndInterruptStateUntouched) {
    // 0x602 is IF (0x200) and DF (0x400) plus bit 1, which stays set in EFLAGS.
    m.cpu().set_eflags(0x00000602);  // IF and DF set
    tesk_detect();
    EXPECT_EQ(m.cpu().eflags(), 0x00000602u);
    m.cpu().set_eflags(0x00000002);
    tesk_detect();
    EXPECT_EQ(m.cpu().eflags(), 0x00000002u);
}

// A processor whose division changes the flags by XOR with `toggle`.
struct FlagCase {
    const char* name;
    std::uint16_t toggle;
    int expected;
};

class DetectFlagTable : public MachineTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(DetectFlagTable, OnlyTheSixArithmeticFlagsCount) {
    const FlagCase& c = GetParam();
    // The hook gets the flags and two further arguments; it ignores the last two and flips the
    // bits in toggle.
    m.cpu().set_division_flags([&](std::uint16_t f, std::uint32_t, std::uint16_t) {
        return static_cast<std::uint16_t>(f ^ c.toggle);
    });
    EXPECT_EQ(tesk_detect(), c.expected) << c.name;
    EXPECT_EQ(RESULT, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, DetectFlagTable,
    ::testing::Values(FlagCase{"unchanged", 0x0000, 1}, FlagCase{"CF", 0x0001, 0},
                      FlagCase{"PF", 0x0004, 0}, FlagCase{"AF", 0x0010, 0}, FlagCase{"ZF", 0x0040, 0},
                      FlagCase{"SF", 0x0080, 0}, FlagCase{"OF", 0x0800, 0},
                      FlagCase{"reserved bit 1", 0x0002, 1}, FlagCase{"reserved bit 3", 0x0008, 1},
                      FlagCase{"reserved bit 5", 0x0020, 1}, FlagCase{"TF", 0x0100, 1},
                      FlagCase{"IF", 0x0200, 1}, FlagCase{"DF", 0x0400, 1}, FlagCase{"IOPL", 0x3000, 1},
                      FlagCase{"NT", 0x4000, 1}, FlagCase{"bit 15", 0x8000, 1},
                      FlagCase{"all unmasked bits", static_cast<std::uint16_t>(~0x08D5), 1}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "reserved bit 1" becomes
        // "reserved_bit_1".
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });
