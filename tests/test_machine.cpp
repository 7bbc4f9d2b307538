// The simulated board as a program sees it through its ports and memory.
#include <gtest/gtest.h>

#include "machine/machine.h"

using ulmak::CpuModel;
using ulmak::Machine;

TEST(Machine, PowerOnState) {
    Machine m;
    m.cpu().set_config_register(0xC0, 0x12);
    m.io_write(0x80, 0x55);
    m.kbc().set_output_port(0xDF);
    m.power_on();
    EXPECT_EQ(m.cpu().model(), CpuModel::Ulmak);
    EXPECT_EQ(m.cpu().cr0(), 0x00000010u);
    EXPECT_EQ(m.cpu().eflags(), 0x00000202u);
    for (std::uint8_t index : ulmak::kConfigIndices) EXPECT_EQ(m.cpu().config_register(index), 0);
    EXPECT_EQ(m.kbc().output_port(), 0xDD);
    EXPECT_FALSE(m.a20_unmasked());
    EXPECT_EQ(m.post().count(), 0u);
}

TEST(Machine, IndexIsUsedByTheNextDataAccessOnly) {
    Machine m;
    m.io_write(0x22, 0xC1);
    m.io_write(0x23, 0x77);
    EXPECT_EQ(m.cpu().config_register(0xC1), 0x77);
    m.io_write(0x23, 0x11);  // no fresh index: goes to the bus
    EXPECT_EQ(m.cpu().config_register(0xC1), 0x77);
    EXPECT_EQ(m.io_read(0x23), 0xFF);
    m.io_write(0x22, 0xC2);  // never a register
    m.io_write(0x23, 0x33);
    m.io_write(0x22, 0xC2);
    EXPECT_EQ(m.io_read(0x23), 0xFF);
    EXPECT_EQ(m.io_read(0x22), 0xFF);
    EXPECT_EQ(m.io_read(0x3F8), 0xFF) << "nothing else answers";
}

TEST(Machine, Cr0KeepsEtSet) {
    Machine m;
    m.write_cr0(0x60000000);
    EXPECT_EQ(m.read_cr0(), 0x60000010u);
}

// FFFF:041A and 0000:040A differ only in address bit 20.
TEST(Machine, A20GateOnTheBus) {
    Machine m;
    ASSERT_FALSE(m.a20_unmasked());
    m.far_write(0x0000, 0x040A, 0x11);
    EXPECT_EQ(m.far_read(0xFFFF, 0x041A), 0x11) << "masked: the two addresses alias";
    m.kbc().set_output_port(0xDF);
    ASSERT_TRUE(m.a20_unmasked());
    m.far_write(0xFFFF, 0x041A, 0x22);
    EXPECT_EQ(m.far_read(0x0000, 0x040A), 0x11);
    EXPECT_EQ(m.far_read(0xFFFF, 0x041A), 0x22);
    EXPECT_EQ(m.memory().read(0x10040A), 0x22);
    m.kbc().set_output_port(0xDD);
    EXPECT_EQ(m.far_read(0xFFFF, 0x041A), 0x11);
}

TEST(Machine, DivisionFlagsPerModel) {
    Machine m;
    std::uint16_t before = 0, after = 0;
    m.div_flag_probe(0xFFFF, 4, &before, &after);
    EXPECT_EQ(before & 0x08D5, 0x0044);
    EXPECT_EQ(after, before) << "the Ulmak processor leaves the flags alone";
    m.power_on(CpuModel::I486);
    m.div_flag_probe(0xFFFF, 4, &before, &after);
    EXPECT_NE(after & 0x08D5, before & 0x08D5);
}
