/*
 * Checks the low-level routines that reach the configuration registers, CR0 and EFLAGS, the cache,
 * and the keyboard controller's output port. Each routine is compared against the exact sequence
 * of bus events the machine records after record(). Register access goes through index port 22h
 * and data port 23h, with interrupts off and a mark on port 80h, and writes are bracketed by
 * invalidations. The output-port routines wait on status port 64h in passes of 65,536 reads, so
 * the tests count those reads to see how each wait ended. Every routine must return with
 * interrupts enabled.
 */
#include <algorithm>
#include <functional>

#include "common/tav_io.h"
#include "platform/cpu.h"
#include "machine_fixture.h"

using ulmak::BusEvent;
using ulmak::BusOp;
using ulmak::CpuModel;
using ulmak::KbcFault;

namespace {
// Builders for expected events. op() is for events without a port; its value carries, for example,
// the CR0 value read or written.
BusEvent port_in(std::uint16_t port, std::uint8_t v) { return {BusOp::In, port, v}; }
BusEvent port_out(std::uint16_t port, std::uint8_t v) { return {BusOp::Out, port, v}; }
BusEvent op(BusOp o, std::uint32_t value = 0) { return {o, 0, value}; }

// Each status read at port 64h is one turn of a wait loop, so this count measures how long the
// waits ran.
std::size_t status_reads(const std::vector<BusEvent>& bus) {
    return std::count_if(bus.begin(), bus.end(),
                         [](const BusEvent& e) { return e.op == BusOp::In && e.addr == 0x64; });
}
}  // namespace

using RegisterTest = MachineTest;

TEST_F(RegisterTest, ReadUsesLowByteOfIndexAndMarksAA) {
    m.cpu().set_config_register(0xC0, 0x5A);
    record();
    // Only the low byte, C0h, of 0x1C0 reaches port 22h, and the byte read from 23h comes back
    // with a zero high byte.
    std::uint16_t v = read_tesk_cc_port(0x1C0);
    EXPECT_EQ(v, 0x005A);
    std::vector<BusEvent> want = {op(BusOp::Cli), port_out(0x80, 0xAA), port_out(0x22, 0xC0), port_in(0x23, 0x5A),
                                  op(BusOp::Sti)};
    EXPECT_EQ(bus, want);
    EXPECT_EQ(m.post().last(), 0xAA);
}

TEST_F(RegisterTest, WriteIsBracketedByInvalidationsAndUsesLowBytes) {
    record();
    write_tesk_cc_port(0xC1, 0x1234);
    // The data byte is the low byte 0x34, and the mark on port 80h is 0x55. One Invd comes before
    // the index and one after the data.
    std::vector<BusEvent> want = {op(BusOp::Cli),  op(BusOp::Invd), port_out(0x80, 0x55), port_out(0x22, 0xC1),
                                  port_out(0x23, 0x34), op(BusOp::Invd), op(BusOp::Sti)};
    EXPECT_EQ(bus, want);
    EXPECT_EQ(m.cpu().config_register(0xC1), 0x34);
    // PORT_DATA and PORT_INDEX keep the full 16-bit arguments, not just the bytes sent.
    EXPECT_EQ(PORT_DATA, 0x1234);
    EXPECT_EQ(PORT_INDEX, 0x00C1);
    EXPECT_EQ(m.post().last(), 0x55);
}

TEST_F(RegisterTest, EveryMappedRegisterRoundTripsAndReadsNeverExceedAByte) {
    // The values 0x11, 0x22 and so on are written with high byte FF, which must be dropped. The 28
    // invalidations mean two for each of the fourteen indices.
    std::uint8_t v = 0x11;
    for (std::uint8_t index : ulmak::kConfigIndices) {
        write_tesk_cc_port(index, 0xFF00u | v);
        EXPECT_EQ(read_tesk_cc_port(index), v) << std::hex << int(index);
        v = static_cast<std::uint8_t>(v + 0x11);
    }
    EXPECT_EQ(m.cpu().invd_count(), 28u);
}

TEST_F(RegisterTest, Plain486HasNoConfigurationRegisters) {
    m.power_on(CpuModel::I486);
    // The write changes nothing, and the read gives 0xFF.
    write_tesk_cc_port(0xC0, 0x12);
    EXPECT_EQ(read_tesk_cc_port(0xC0), 0x00FF);
}

TEST_F(RegisterTest, ControlRegisterReads) {
    m.cpu().write_cr0(0x60000011);
    // 0x00020202 has bits 9 and 17 set. read_eflags captures with interrupts off, so bit 9 (IF)
    // reads 0 while bit 17 passes through.
    m.cpu().set_eflags(0x00020202);
    EXPECT_EQ(read_cr0(), 0x60000011u);
    std::uint32_t fl = read_eflags();
    EXPECT_EQ(fl & (1u << 9), 0u) << "captured with interrupts off";
    EXPECT_EQ(fl & (1u << 17), 1u << 17);
}

// A CR0 value a 486 refuses stops the program with the fault, as under
// the emulation runner.
TEST_F(RegisterTest, Cr0ValuesA486RefusesStopTheRun) {
    const struct {
        std::uint32_t value;
        const char* says;
    } cases[] = {
        {0x20000010, "general protection fault: CR0 20000010 sets NW with CD clear"},
        {0x80000010, "general protection fault: CR0 80000010 sets PG with PE clear"},
    };
    // Each refused value ends the process with exit code 3 and this message. EXPECT_EXIT runs it
    // in a child process, so the test itself carries on.
    for (const auto& c : cases) EXPECT_EXIT(cpu_write_cr0(c.value), ::testing::ExitedWithCode(3), c.says);
    cpu_write_cr0(0x80000011);  // PG with PE: taken
    EXPECT_EQ(m.cpu().cr0(), 0x80000011u);
}

TEST_F(RegisterTest, InvalidateIsOneInvdWithInterruptsOff) {
    record();
    cache_invd();
    std::vector<BusEvent> want = {op(BusOp::Cli), op(BusOp::Invd), op(BusOp::Sti)};
    EXPECT_EQ(bus, want);
}

struct ToggleCase {
    std::uint32_t cr0_before;
    std::uint32_t cr0_after;
};

class CacheToggle : public MachineTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(CacheToggle, FlipsCdAndAlwaysClearsNw) {
    m.cpu().write_cr0(GetParam().cr0_before);
    record();
    cache_toggle();
    EXPECT_EQ(m.cpu().cr0(), GetParam().cr0_after);
    // The CR0 read and write events carry the old and new values, and the invalidation and short
    // jump follow the write, all with interrupts off. For example, 0x20000011 becomes 0x40000011:
    // CD is set and NW cleared.
    std::vector<BusEvent> want = {op(BusOp::Cli),
                                  op(BusOp::ReadCr0, GetParam().cr0_before),
                                  op(BusOp::WriteCr0, GetParam().cr0_after),
                                  op(BusOp::Invd),
                                  op(BusOp::ShortJmp),
                                  op(BusOp::Sti)};
    EXPECT_EQ(bus, want);
}

// CD is bit 30, NW bit 29; ET (bit 4) is hard-wired.
INSTANTIATE_TEST_SUITE_P(CdNw, CacheToggle,
                         ::testing::Values(ToggleCase{0x00000011, 0x40000011},   // CD 0 NW 0
                                           ToggleCase{0x20000011, 0x40000011},   // CD 0 NW 1
                                           ToggleCase{0x40000011, 0x00000011},   // CD 1 NW 0
                                           ToggleCase{0x60000011, 0x00000011})); // CD 1 NW 1

TEST_F(RegisterTest, TwoTogglesRestoreCdButLeaveNwClear) {
    // The first toggle gives 0x40000010 and the second 0x00000010, so NW, once cleared, is not
    // restored.
    m.cpu().write_cr0(0x20000010);
    cache_toggle();
    cache_toggle();
    EXPECT_EQ(m.cpu().cr0(), 0x00000010u);
}

// Every routine leaves interrupts enabled, whatever the caller had.
TEST_F(RegisterTest, InterruptsEnabledAfterEveryRoutine) {
    const std::vector<std::pair<const char*, std::function<void()>>> routines = {
        {"read_tesk_cc_port", [] { read_tesk_cc_port(0xC0); }},
        {"write_tesk_cc_port", [] { write_tesk_cc_port(0xC0, 1); }},
        {"read_cr0", [] { read_cr0(); }},
        {"read_eflags", [] { read_eflags(); }},
        {"cache_invd", [] { cache_invd(); }},
        {"cache_toggle", [] { cache_toggle(); }},
        {"read_disc_out_port", [] { read_disc_out_port(); }},
        {"write_disc_out_port", [] { write_disc_out_port(3); }},
    };
    // Each routine runs twice, entering first with IF clear and then with it set. The names let a
    // failure say which routine and which entry state.
    for (const auto& [name, run] : routines) {
        for (bool enabled_before : {false, true}) {
            if (enabled_before)
                m.cpu().sti();
            else
                m.cpu().cli();
            run();
            EXPECT_TRUE(m.cpu().interrupts_enabled()) << name << " entered with IF=" << enabled_before;
        }
    }
}

using GateTest = MachineTest;

TEST_F(GateTest, WrittenValueBecomesTheOutputPort) {
    // The tests tie bit 1 (value 2) of the output port to a20_unmasked: writing 3 unmasks A20, and
    // writing 1 masks it again.
    EXPECT_EQ(read_disc_out_port(), 0x00DD);  // power-on: gate masked
    write_disc_out_port(3);
    EXPECT_NE(read_disc_out_port() & 2, 0);
    EXPECT_TRUE(m.a20_unmasked());
    write_disc_out_port(1);
    EXPECT_EQ(read_disc_out_port() & 2, 0);
    EXPECT_FALSE(m.a20_unmasked());
    write_disc_out_port(0x0103);
    EXPECT_EQ(m.kbc().output_port(), 0x03) << "only the low byte is written";
}

TEST_F(GateTest, ReaderSequence) {
    m.kbc().set_ready_delay(0);
    record();
    EXPECT_EQ(read_disc_out_port(), 0xDD);
    // With no ready delay, each wait ends early: one status read before command D0h, three short
    // jumps, then two status reads before the byte from port 60h.
    std::vector<BusEvent> want = {op(BusOp::Cli),      port_in(0x64, 0x14),       port_out(0x64, 0xD0),
                                  op(BusOp::ShortJmp), op(BusOp::ShortJmp),  op(BusOp::ShortJmp),
                                  port_in(0x64, 0x15),      port_in(0x64, 0x15),       port_in(0x60, 0xDD),
                                  op(BusOp::Sti)};
    EXPECT_EQ(bus, want);
}

// A write to a ready controller always pauses one full pass of 65,536
// status reads while the controller waits for the data byte.
class GateWritePause : public MachineTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(GateWritePause, FixedPauseBeforeTheDataByte) {
    std::uint32_t delay = GetParam();
    m.kbc().set_ready_delay(delay);
    record();
    write_disc_out_port(3);
    // One status read before the command, delay + 1 reads while the controller takes it, then the
    // full pause. With delay 100 that is 1 + 101 + 65,536 = 65,638.
    EXPECT_EQ(status_reads(bus), 1 + (delay + 1) + 65536u);
    ASSERT_GE(bus.size(), 8u);
    EXPECT_EQ(bus[0], op(BusOp::Cli));
    EXPECT_EQ(bus[2], port_out(0x64, 0xD1));
    EXPECT_EQ(bus[3], op(BusOp::ShortJmp));
    EXPECT_EQ(bus[5], op(BusOp::ShortJmp));
    EXPECT_EQ(bus[bus.size() - 2], port_out(0x60, 0x03)) << "no wait after the data byte";
    EXPECT_EQ(bus.back(), op(BusOp::Sti));
}

INSTANTIATE_TEST_SUITE_P(ReadyDelays, GateWritePause, ::testing::Values(0u, 2u, 100u));

TEST_F(GateTest, NeverReadyController) {
    m.kbc().set_fault(KbcFault::NeverReady);
    record();
    write_disc_out_port(3);
    // One pass before the command, one for the input buffer; the pause ends
    // at its first read since the input buffer is never empty.
    EXPECT_EQ(status_reads(bus), 65536u + 65536u + 1u);
    EXPECT_EQ(bus[bus.size() - 2], port_out(0x60, 0x03)) << "the byte is still written";

    record();
    std::uint16_t v = read_disc_out_port();
    // 327,680 reads is five full passes of 65,536, yet the byte from port 60h is still returned.
    EXPECT_EQ(status_reads(bus), 327680u) << "two passes, two passes, one pass";
    EXPECT_EQ(bus[bus.size() - 2], port_in(0x60, static_cast<std::uint8_t>(v)));
    EXPECT_LE(v, 0x00FFu);
    EXPECT_TRUE(m.cpu().interrupts_enabled());
}

TEST_F(GateTest, WriterNeverExceedsThreePasses) {
    // A byte waiting in the output buffer holds up the first wait, and a
    // controller that takes exactly one pass to accept the command holds up
    // the second: the pause then runs its full pass too.
    m.kbc().put_output_byte(0x1C);
    m.kbc().set_ready_delay(65536);
    record();
    write_disc_out_port(3);
    // 196,608 is exactly three passes of 65,536.
    EXPECT_EQ(status_reads(bus), 196608u);
    EXPECT_EQ(bus[bus.size() - 2], port_out(0x60, 0x03));
}

TEST_F(GateTest, ControllerThatNeverAnswersD0) {
    m.kbc().set_fault(KbcFault::NeverAnswers);
    m.kbc().set_ready_delay(0);
    record();
    std::uint16_t v = read_disc_out_port();
    // 65,538 reads: the first two waits end at their first read, and the wait for the answer runs
    // one full pass because no answer comes.
    EXPECT_EQ(status_reads(bus), 1u + 1u + 65536u);
    EXPECT_EQ(v, 0x00) << "whatever port 60h delivers: nothing was ever put there";
}

TEST_F(GateTest, ByteAlreadyWaitingIsNotDrained) {
    m.kbc().put_output_byte(0x1C);
    m.kbc().set_ready_delay(0);
    record();
    std::uint16_t v = read_disc_out_port();
    // 131,074 reads: two full passes plus two single reads. The waiting 1Ch is not read out first,
    // and the value returned is the controller's answer, 0xDD.
    EXPECT_EQ(status_reads(bus), 131072u + 1u + 1u);
    EXPECT_EQ(v, 0xDD) << "the controller's answer replaced the waiting byte";
}
