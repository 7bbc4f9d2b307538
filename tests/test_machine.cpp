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

// Memory held in pages allocated on the first byte that is not zero: every
// address reads what was last written there, copies are independent, and
// equality is over the bytes, however they are held.
TEST(Memory, PagesHoldWhatWasWrittenAndNothingMore) {
    using ulmak::Memory;
    Memory a;
    for (std::uint32_t page = 0; page < Memory::kPages; ++page) EXPECT_EQ(a.page(page), nullptr);
    EXPECT_EQ(a.read(0), 0);
    EXPECT_EQ(a.read(Memory::kSize - 1), 0);
    EXPECT_EQ(a.read(Memory::kSize), 0xFF);

    a.write(0x1234, 0);  // zero where all is zero: no page
    EXPECT_EQ(a.page(1), nullptr);
    EXPECT_TRUE(a == Memory{});
    a.write(Memory::kSize, 0x77);  // past the end: dropped
    EXPECT_TRUE(a == Memory{});

    const std::uint32_t addrs[] = {0, Memory::kPageSize - 1, Memory::kPageSize, 0x10FFEF, Memory::kSize - 1};
    for (std::uint32_t at : addrs) a.write(at, static_cast<std::uint8_t>(at | 1));
    for (std::uint32_t at : addrs) EXPECT_EQ(a.read(at), static_cast<std::uint8_t>(at | 1)) << std::hex << at;
    EXPECT_EQ(a.read(1), 0);
    ASSERT_NE(a.page(0), nullptr);
    EXPECT_EQ(a.page(0)[Memory::kPageSize - 1], static_cast<std::uint8_t>((Memory::kPageSize - 1) | 1));
    EXPECT_EQ(a.page(2), nullptr);
    EXPECT_EQ(a.page(Memory::kPages), nullptr);

    Memory b = a;
    EXPECT_TRUE(a == b);
    b.write(0x10FFEF, 0x00);
    EXPECT_EQ(a.read(0x10FFEF), 0xEF) << "a copy has pages of its own";
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);

    // A page written back to zeros equals one never written.
    Memory c;
    c.write(0x200000, 5);
    c.write(0x200000, 0);
    EXPECT_NE(c.page(0x200000 / Memory::kPageSize), nullptr);
    EXPECT_TRUE(c == Memory{});
    EXPECT_TRUE(Memory{} == c);
    c.write(0x200001, 5);
    EXPECT_FALSE(c == Memory{});
    EXPECT_FALSE(Memory{} == c);

    a = c;
    EXPECT_TRUE(a == c);
    EXPECT_EQ(a.read(0), 0);
    a.clear();
    for (std::uint32_t page = 0; page < Memory::kPages; ++page) EXPECT_EQ(a.page(page), nullptr);
    EXPECT_EQ(c.read(0x200001), 5);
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
