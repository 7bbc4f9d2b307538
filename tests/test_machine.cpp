// The simulated board as a program sees it through its ports and memory.
#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"
#include "platform/cpu.h"
#include "platform/host/seam.h"

using ulmak::CpuModel;
using ulmak::Access;
using ulmak::BusEvent;
using ulmak::BusOp;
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

// FFFF:041A and 0000:040A differ only in address bit 20. With the cache
// switched off, the processor sees what the bus holds.
TEST(Machine, A20GateOnTheBus) {
    Machine m;
    m.write_cr0(ulmak::kCr0Cd | ulmak::kCr0Nw);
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

// The program's far accesses arrive at the machine's one memory entry.
TEST(Machine, HostFarAccessEntersTheMachine) {
    Machine m;
    std::vector<BusEvent> bus;
    ulmak::host::bind_machine(&m);
    m.set_recorder(&bus, true);
    far_write(0x8000, 0x0002, 0x55);
    EXPECT_EQ(far_read(0x8000, 0x0002), 0x55);
    EXPECT_EQ(m.peek(0x80002), 0x55);
    m.set_recorder(nullptr);
    ulmak::host::bind_machine(nullptr);
    const std::vector<BusEvent> want = {{BusOp::MemWrite, 0x80002, 0x55, 1, Access::Data},
                                        {BusOp::MemRead, 0x80002, 0x55, 1, Access::Data}};
    EXPECT_EQ(bus, want) << "peek records nothing";
}

// A device mapped over RAM answers in its place, for the processor and
// for a look alike; the RAM under it keeps its bytes.
TEST(Machine, DeviceOnTheMemoryMap) {
    struct Cells : ulmak::MemoryDevice {
        std::uint8_t bytes[4] = {};
        std::uint8_t read(std::uint32_t o) const override { return bytes[o]; }
        void write(std::uint32_t o, std::uint8_t v) override { bytes[o] = v; }
    } cells;
    Machine m;
    m.write_cr0(ulmak::kCr0Cd);  // no lines: every access reaches the bus
    m.bus_write(0xB8001, 0x99);
    m.map_device(0xB8000, 4, &cells);
    m.write(0xB8000, 4, 0x44332211, Access::Data);
    EXPECT_EQ(cells.bytes[3], 0x44);
    EXPECT_EQ(m.read(0xB8002, 2, Access::Data), 0x4433u);
    EXPECT_EQ(m.peek(0xB8001), 0x22);
    EXPECT_EQ(m.memory().read(0xB8001), 0x99);
    m.map_device(0xB8000, 0, nullptr);
    EXPECT_EQ(m.peek(0xB8001), 0x99);
}
