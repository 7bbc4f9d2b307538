// The processor's on-chip cache on the simulated board: which addresses it
// may hold, what it holds after reads and writes, how lines are replaced,
// what the A20 gate and A20M# do to its lookups, what a DMA transfer
// leaves in it, and how ulmak-board puts the decision into words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "machine/machine.h"
#include "scratch_dir.h"

using ulmak::Access;
using ulmak::A20mWiring;
using ulmak::CpuModel;
using ulmak::FlshWiring;
using ulmak::GateWiring;
using ulmak::KenWiring;
using ulmak::Machine;
using ulmak::kCcr0A20m;
using ulmak::kCcr0Barb;
using ulmak::kCcr0Co;
using ulmak::kCcr0Flush;
using ulmak::kCcr0Ken;
using ulmak::kCcr0Nc0;
using ulmak::kCcr0Nc1;
using ulmak::kCr0Cd;
using ulmak::kCr0Nw;
using ulmak::kCr0Pe;
using ulmak::kCr0Pg;

namespace {

using Setup = std::function<void(Machine&)>;

// Goes straight into the processor's register file rather than through I/O ports 22h and 23h; the
// memo test at the end checks that both routes change the cache rules.
void set_ccr0(Machine& m, std::uint8_t v) { m.cpu().set_config_register(0xC0, v); }
// The region-type cases use it: 10h, 20h and 40h make ARR1, ARR2 or ARR3 cacheable and
// write-protected, and Arr2WithWp1Only shows that 10h leaves ARR2 alone.
void set_ccr1(Machine& m, std::uint8_t v) { m.cpu().set_config_register(0xC1, v); }

// ARRn as a program writes it: A31-A24, A23-A16, A15-A12 with the size code.
void set_arr(Machine& m, unsigned n, std::uint32_t base, std::uint8_t code) {
    // Each region takes three consecutive register indexes from C4h: n = 1 gives C4h-C6h, n = 4
    // gives CAh-CCh. The tables use n from 1 to 4.
    const auto first = static_cast<std::uint8_t>(0xC4 + 3 * (n - 1));
    m.cpu().set_config_register(first, static_cast<std::uint8_t>(base >> 24));
    m.cpu().set_config_register(static_cast<std::uint8_t>(first + 1), static_cast<std::uint8_t>(base >> 16));
    // Bits 11-8 of the base are dropped, so the base moves in 4 Kbyte steps. Base 3000h with code
    // 1 writes 00h, 00h, 31h; the memo test writes 21h by hand for base 2000h, 4 Kbytes.
    m.cpu().set_config_register(static_cast<std::uint8_t>(first + 2),
                                static_cast<std::uint8_t>(((base >> 8) & 0xF0) | code));
}

// The two values differ only in bit 1. With the gate wired to the controller, DFh leaves A20
// unmasked and DDh masks it, as StuckGate checks.
void unmask_gate(Machine& m) { m.kbc().set_output_port(0xDF); }
void mask_gate(Machine& m) { m.kbc().set_output_port(0xDD); }

// RAM on the bus above the board's 4 MB, so that regions up to 4 GB can be
// checked by what a read returns.
struct SparseRam : ulmak::MemoryDevice {
    // It starts where the board's own memory ends; SetUp maps it from here to the top of the 4
    // Gbyte space.
    static constexpr std::uint32_t kBase = ulmak::Memory::kSize;
    std::map<std::uint32_t, std::uint8_t> bytes;
    // Bytes never written read as 0, so the map grows only with writes, and a region reaching 4
    // Gbytes costs nothing until it is used.
    std::uint8_t read(std::uint32_t o) const override {
        auto it = bytes.find(o);
        return it == bytes.end() ? 0 : it->second;
    }
    void write(std::uint32_t o, std::uint8_t v) override { bytes[o] = v; }
};

class CacheTest : public ::testing::Test {
protected:
    // Every test starts on a freshly powered Ulmak processor with bus RAM above the board's
    // memory. The gate is unmasked, so an address above 1 Mbyte reaches the bus unfolded.
    void SetUp() override {
        m.power_on(CpuModel::Ulmak);
        unmask_gate(m);
        // 0u - kBase wraps to 2^32 - kBase, the length from kBase to the last byte of the address
        // space; with kBase at 4 Mbytes that is FFC00000h.
        m.map_device(SparseRam::kBase, 0u - SparseRam::kBase, &high);
    }
    // A one-byte data read through the processor, so it passes the cache rules and may fill a
    // line; the wider return value is cut to its low byte.
    std::uint8_t read(std::uint32_t linear) { return static_cast<std::uint8_t>(m.read(linear, 1, Access::Data)); }
    // Also goes through the processor: by the write cases it updates a held line and, unless
    // CR0.NW says otherwise on a hit, reaches memory.
    void write(std::uint32_t linear, std::uint8_t v) { m.write(linear, 1, v, Access::Data); }
    // Changes the byte on the bus where a processor read of linear goes,
    // without the processor.
    void behind(std::uint32_t linear, std::uint8_t v) { m.bus_write(m.bus_address(linear), v); }
    // Takes the internal address, the one the cache is looked up with. It differs from the linear
    // address when the gate is masked and A20M# is honoured. find gives a slot index, negative
    // when no line holds the address.
    bool held(std::uint32_t internal) const { return m.cache().find(internal) >= 0; }

    Machine m;
    SparseRam high;
};

// --- which addresses may be held -------------------------------------------

struct CacheabilityCase {
    const char* name;
    Setup setup;
    std::uint32_t linear;
    // Whether a read miss at linear may fill a line. write_protected defaults to false, so most
    // cases give only four fields.
    bool cacheable;
    bool write_protected = false;
};
// Lets GoogleTest print a failing case by its name instead of its raw bytes.
void PrintTo(const CacheabilityCase& c, std::ostream* os) { *os << c.name; }

class Cacheability : public CacheTest, public ::testing::WithParamInterface<CacheabilityCase> {};

// The rules' decision, and the same decision seen from the processor: a
// read, a change on the bus behind the cache, and a second read that gives
// the old byte from a line or the new one from the bus.
TEST_P(Cacheability, DecidesWhatAReadMissFills) {
    const CacheabilityCase& c = GetParam();
    // The setup runs after SetUp. The Plain486 case powers on again and so has to unmask the gate
    // itself.
    c.setup(m);
    // The decision is taken on the freshly set-up machine, before any read has been made.
    const ulmak::Cacheability rules = m.cacheability(c.linear);
    EXPECT_EQ(rules.cacheable(), c.cacheable);
    EXPECT_EQ(rules.write_protected(), c.write_protected);

    const std::uint8_t before = read(c.linear);
    // XOR with 5Ah changes the byte whatever it was, so old and new always differ, and the second
    // read shows which one it came from.
    behind(c.linear, static_cast<std::uint8_t>(before ^ 0x5A));
    const std::uint8_t after = read(c.linear);
    if (c.cacheable) {
        EXPECT_EQ(after, before) << "the line answers, stale";
        // One read miss on a cacheable address fills exactly one line, and the second read is a
        // hit on it.
        EXPECT_EQ(m.cache().valid_lines(), 1u);
        EXPECT_EQ(m.cache().counters().fills, 1u);
    } else {
        EXPECT_EQ(after, before ^ 0x5A) << "every read reaches the bus";
        EXPECT_EQ(m.cache().valid_lines(), 0u);
        EXPECT_EQ(m.cache().counters().fills, 0u);
    }
    // The first line of the explanation is the verdict. rfind at position 0 is a prefix test, so
    // "cacheable, write-protected: ..." counts as cacheable and "not cacheable: ..." does not.
    const std::string verdict = ulmak::explain_cacheability(m, c.linear).front();
    EXPECT_EQ(verdict.rfind("cacheable", 0) == 0, c.cacheable) << verdict;
}

// Ranges are probed on both sides: the byte before, the first and last byte, and the byte past the
// end.
const CacheabilityCase kCacheabilityCases[] = {
    {"PowerOn", [](Machine&) {}, 0x01234, true},
    {"PowerOnAbove1M", [](Machine&) {}, 0x123456, true},
    {"CdSet", [](Machine& m) { m.write_cr0(kCr0Cd); }, 0x01234, false},
    {"CdSetWithNw", [](Machine& m) { m.write_cr0(kCr0Cd | kCr0Nw); }, 0x01234, false},

    // NC0: linear bits 19-16 all 0, in every megabyte.
    {"Nc0FirstByte", [](Machine& m) { set_ccr0(m, kCcr0Nc0); }, 0x00000, false},
    {"Nc0LastByte", [](Machine& m) { set_ccr0(m, kCcr0Nc0); }, 0x0FFFF, false},
    {"Nc0PastTheEnd", [](Machine& m) { set_ccr0(m, kCcr0Nc0); }, 0x10000, true},
    {"Nc0SecondMegabyte", [](Machine& m) { set_ccr0(m, kCcr0Nc0); }, 0x100000, false},
    {"Nc0SecondMegabyteLast", [](Machine& m) { set_ccr0(m, kCcr0Nc0); }, 0x10FFFF, false},
    {"Nc0SecondMegabytePast", [](Machine& m) { set_ccr0(m, kCcr0Nc0); }, 0x110000, true},
    {"Nc0ThirdMegabyte", [](Machine& m) { set_ccr0(m, kCcr0Nc0); }, 0x20ABCD, false},
    {"Nc0BelowTheNextMegabyte", [](Machine& m) { set_ccr0(m, kCcr0Nc0); }, 0x2FFFFF, true},
    {"Nc0Clear", [](Machine& m) { set_ccr0(m, kCcr0Nc1); }, 0x00000, true},

    // NC1: A0000h-FFFFFh.
    {"Nc1BeforeTheStart", [](Machine& m) { set_ccr0(m, kCcr0Nc1); }, 0x9FFFF, true},
    {"Nc1FirstByte", [](Machine& m) { set_ccr0(m, kCcr0Nc1); }, 0xA0000, false},
    {"Nc1LastByte", [](Machine& m) { set_ccr0(m, kCcr0Nc1); }, 0xFFFFF, false},
    {"Nc1PastTheEnd", [](Machine& m) { set_ccr0(m, kCcr0Nc1); }, 0x100000, true},
    {"Nc1NotRepeatedAbove1M", [](Machine& m) { set_ccr0(m, kCcr0Nc1); }, 0x1A0000, true},
    {"Nc1Clear", [](Machine& m) { set_ccr0(m, kCcr0Nc0); }, 0xA0000, true},

    // Address regions: NCR by default, size 2^(11+code), the base taken
    // down to a multiple of the size.
    {"Arr1_4KBefore", [](Machine& m) { set_arr(m, 1, 0x3000, 1); }, 0x2FFF, true},
    {"Arr1_4KFirst", [](Machine& m) { set_arr(m, 1, 0x3000, 1); }, 0x3000, false},
    {"Arr1_4KLast", [](Machine& m) { set_arr(m, 1, 0x3000, 1); }, 0x3FFF, false},
    {"Arr1_4KPast", [](Machine& m) { set_arr(m, 1, 0x3000, 1); }, 0x4000, true},
    {"Arr2_64KBefore", [](Machine& m) { set_arr(m, 2, 0x80000, 5); }, 0x7FFFF, true},
    {"Arr2_64KFirst", [](Machine& m) { set_arr(m, 2, 0x80000, 5); }, 0x80000, false},
    {"Arr2_64KLast", [](Machine& m) { set_arr(m, 2, 0x80000, 5); }, 0x8FFFF, false},
    {"Arr2_64KPast", [](Machine& m) { set_arr(m, 2, 0x80000, 5); }, 0x90000, true},
    {"Arr3_1MRoundedFirst", [](Machine& m) { set_arr(m, 3, 0x123000, 9); }, 0x100000, false},
    {"Arr3_1MRoundedLast", [](Machine& m) { set_arr(m, 3, 0x123000, 9); }, 0x1FFFFF, false},
    {"Arr3_1MRoundedPast", [](Machine& m) { set_arr(m, 3, 0x123000, 9); }, 0x200000, true},
    {"Arr3_1MRoundedBefore", [](Machine& m) { set_arr(m, 3, 0x123000, 9); }, 0x0FFFFF, true},
    {"Arr4_8KRoundedFirst", [](Machine& m) { set_arr(m, 4, 0x5000, 2); }, 0x4000, false},
    {"Arr4_8KRoundedLast", [](Machine& m) { set_arr(m, 4, 0x5000, 2); }, 0x5FFF, false},
    {"Arr4_8KRoundedPast", [](Machine& m) { set_arr(m, 4, 0x5000, 2); }, 0x6000, true},
    {"Arr4_32MBefore", [](Machine& m) { set_arr(m, 4, 0x3000000, 14); }, 0x1FFFFFF, true},
    {"Arr4_32MFirst", [](Machine& m) { set_arr(m, 4, 0x3000000, 14); }, 0x2000000, false},
    {"Arr4_32MLast", [](Machine& m) { set_arr(m, 4, 0x3000000, 14); }, 0x3FFFFFF, false},
    {"Arr4_32MPast", [](Machine& m) { set_arr(m, 4, 0x3000000, 14); }, 0x4000000, true},
    {"Arr1_4GFirst", [](Machine& m) { set_arr(m, 1, 0x12345000, 15); }, 0x00000000, false},
    {"Arr1_4GLast", [](Machine& m) { set_arr(m, 1, 0x12345000, 15); }, 0xFFFFFFFF, false},
    {"Arr2Disabled", [](Machine& m) { set_arr(m, 2, 0x80000, 0); }, 0x80000, true},

    // Region types from CCR1.
    {"Arr1Wp1", [](Machine& m) { set_arr(m, 1, 0x3000, 1); set_ccr1(m, 0x10); }, 0x3000, true, true},
    {"Arr2Wp2", [](Machine& m) { set_arr(m, 2, 0x80000, 5); set_ccr1(m, 0x20); }, 0x8FFFF, true, true},
    {"Arr3Wp3", [](Machine& m) { set_arr(m, 3, 0x100000, 9); set_ccr1(m, 0x40); }, 0x100000, true, true},
    {"Arr2WithWp1Only", [](Machine& m) { set_arr(m, 2, 0x80000, 5); set_ccr1(m, 0x10); }, 0x80000, false},
    {"Arr1WithSm4", [](Machine& m) { set_arr(m, 1, 0x3000, 1); set_ccr1(m, 0x80); }, 0x3000, false},
    {"Arr4Ncr", [](Machine& m) { set_arr(m, 4, 0x3000, 1); set_ccr1(m, 0x70); }, 0x3000, false},
    {"Arr4Smm", [](Machine& m) { set_arr(m, 4, 0x3000, 1); set_ccr1(m, 0x80); }, 0x3000, false},
    {"CwpInsideNcr",
     [](Machine& m) {
         // ARR1's 4 Kbytes at 80000h are cacheable and write-protected inside ARR2's non-cacheable
         // 64 Kbytes. At 80000h both apply, so the address is write-protected but not cacheable;
         // 81000h lies only in ARR2.
         set_arr(m, 1, 0x80000, 1);
         set_arr(m, 2, 0x80000, 5);
         set_ccr1(m, 0x10);
     },
     0x80000, false, true},
    {"CwpOutsideNcr",
     [](Machine& m) {
         set_arr(m, 1, 0x80000, 1);
         set_arr(m, 2, 0x80000, 5);
         set_ccr1(m, 0x10);
     },
     0x81000, false},

    // KEN and the board's KEN#.
    {"KenSetPinNotConnected", [](Machine& m) { set_ccr0(m, kCcr0Ken); }, 0x01234, false},
    {"KenSetBoardLowRam",
     [](Machine& m) { set_ccr0(m, kCcr0Ken); m.wiring().ken = KenWiring::Board; }, 0x9FFFF, true},
    {"KenSetBoardAdapterFirst",
     [](Machine& m) { set_ccr0(m, kCcr0Ken); m.wiring().ken = KenWiring::Board; }, 0xA0000, false},
    {"KenSetBoardAdapterLast",
     [](Machine& m) { set_ccr0(m, kCcr0Ken); m.wiring().ken = KenWiring::Board; }, 0xFFFFF, false},
    {"KenSetBoardExtended",
     [](Machine& m) { set_ccr0(m, kCcr0Ken); m.wiring().ken = KenWiring::Board; }, 0x100000, true},
    // The board decodes the bus: with the gate masked 1A0000h goes out as A0000h.
    {"KenSetBoardGateMasked",
     [](Machine& m) {
         // KEN# from the board answers for the address on the bus. With the gate masked, bit 20 is
         // cleared, so 1A0000h becomes A0000h, an adapter address.
         set_ccr0(m, kCcr0Ken);
         m.wiring().ken = KenWiring::Board;
         mask_gate(m);
     },
     0x1A0000, false},
    {"KenClearPinNotConnected", [](Machine& m) { m.wiring().ken = KenWiring::None; }, 0x01234, true},
    {"KenClearBoardAdapter", [](Machine& m) { m.wiring().ken = KenWiring::Board; }, 0xA0000, true},

    // A plain 486 has none of the registers: whatever they hold is not used.
    {"Plain486",
     [](Machine& m) {
         // Powering on again as a plain 486 leaves the gate masked, as the A20 test asserts after
         // power_on, so it is unmasked again before the registers are filled.
         m.power_on(CpuModel::I486);
         unmask_gate(m);
         set_ccr0(m, kCcr0Nc0 | kCcr0Nc1 | kCcr0Ken);
         // Base 0 with code 15 covers all 4 Gbytes on an Ulmak, as Arr1_4GFirst and Arr1_4GLast
         // show; here A0000h stays cacheable anyway.
         set_arr(m, 1, 0, 15);
     },
     0xA0000, true},
};

// Each instance is named after its case, e.g.
// Rules/Cacheability.DecidesWhatAReadMissFills/Nc0LastByte.
INSTANTIATE_TEST_SUITE_P(Rules, Cacheability, ::testing::ValuesIn(kCacheabilityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- hits, misses, fills ---------------------------------------------------

TEST_F(CacheTest, CountersFollowReadsOnly) {
    using Counters = ulmak::Cache::Counters;
    // Counters are hits, misses, fills and invalidations, in that order, as the steps below show:
    // the first read of 1001h misses and fills one line.
    EXPECT_EQ(read(0x1001), 0);
    EXPECT_EQ(m.cache().counters(), (Counters{0, 1, 1, 0}));
    EXPECT_EQ(read(0x1003), 0) << "the same line";
    EXPECT_EQ(m.cache().counters(), (Counters{1, 1, 1, 0}));
    write(0x1002, 0x77);  // a hit, but writes are not counted
    write(0x5000, 0x77);  // a miss, and no line allocated
    EXPECT_EQ(m.cache().counters(), (Counters{1, 1, 1, 0}));
    EXPECT_EQ(m.cache().valid_lines(), 1u);

    // A dword across two lines is two lookups.
    EXPECT_EQ(m.read(0x1002, 4, Access::Data), 0x00000077u);
    // 1002h-1003h hit the line held since the first read; 1004h-1005h miss and fill the next line.
    // The bytes 77h, 0, 0, 0 assemble little-endian to 77h.
    EXPECT_EQ(m.cache().counters(), (Counters{2, 2, 2, 0}));
    EXPECT_EQ(m.cache().valid_lines(), 2u);

    // A miss outside what may be cached fills nothing.
    set_ccr0(m, kCcr0Nc1);
    // With NC1 set, B0000h is not cacheable: the miss is counted, but fills is not.
    EXPECT_EQ(read(0xB0000), 0);
    EXPECT_EQ(m.cache().counters(), (Counters{2, 3, 2, 0}));

    // Looking changes nothing.
    std::vector<ulmak::BusEvent> bus;
    // Every bus cycle would be recorded into bus, so an empty vector afterwards shows that peek
    // made none.
    m.set_recorder(&bus, true);
    EXPECT_EQ(m.peek(0x1002), 0x77);
    EXPECT_EQ(m.peek(0x7000), 0);
    m.set_recorder(nullptr);
    EXPECT_TRUE(bus.empty());
    // A peek of an address not held neither fills a line nor touches a counter.
    EXPECT_FALSE(held(0x7000));
    EXPECT_EQ(m.cache().counters(), (Counters{2, 3, 2, 0}));

    // INVD counts one invalidation here while dropping both held lines.
    m.invd();
    EXPECT_EQ(m.cache().counters(), (Counters{2, 3, 2, 1}));
    EXPECT_EQ(m.cache().valid_lines(), 0u);
    // 77h is still there because the earlier write hit at 1002h also went through to memory.
    EXPECT_EQ(read(0x1002), 0x77) << "from memory, written through";
    EXPECT_EQ(m.cache().counters(), (Counters{2, 4, 3, 1}));
}

// CD stops fills, not hits: a line already held keeps answering.
TEST_F(CacheTest, CdStopsFillsNotHits) {
    // Fills the line of 2000h with 0 before CD is set.
    EXPECT_EQ(read(0x2000), 0);
    ASSERT_TRUE(m.write_cr0(kCr0Cd));
    behind(0x2000, 0x11);
    behind(0x3000, 0x22);
    EXPECT_EQ(read(0x2000), 0) << "hit on the old line";
    // 3000h is read from the bus both times and never held. With CD set a miss fills nothing, so
    // the second read misses too.
    EXPECT_EQ(read(0x3000), 0x22);
    EXPECT_EQ(read(0x3000), 0x22);
    EXPECT_FALSE(held(0x3000));
    // The single hit is the second read of 2000h; the single fill is the first read, made before
    // CD was set.
    EXPECT_EQ(m.cache().counters().hits, 1u);
    EXPECT_EQ(m.cache().counters().fills, 1u);
    EXPECT_EQ(m.peek(0x2000), 0) << "a look sees what a read would";
}

// --- replacement -----------------------------------------------------------

struct ReplacementCase {
    const char* name;
    // CCR0.CO is set before the reads; the way is then chosen by address bit 9, not by recency.
    bool direct_mapped;
    // The addresses are read in order. Everything in kept must be held afterwards and evicted must
    // not, and kept's size must equal the number of valid lines.
    std::vector<std::uint32_t> reads;
    std::vector<std::uint32_t> kept;
    std::uint32_t evicted;
};
void PrintTo(const ReplacementCase& c, std::ostream* os) { *os << c.name; }

class Replacement : public CacheTest, public ::testing::WithParamInterface<ReplacementCase> {};

// Three lines of one set: A and C share address bit 9, B differs in it.
TEST_P(Replacement, KeepsTheRightLines) {
    const ReplacementCase& c = GetParam();
    if (c.direct_mapped) set_ccr0(m, kCcr0Co);
    for (std::uint32_t a : c.reads) read(a);
    for (std::uint32_t a : c.kept) EXPECT_TRUE(held(a)) << std::hex << a;
    EXPECT_FALSE(held(c.evicted)) << std::hex << c.evicted;
    // Counting valid lines catches a line held that the case did not list.
    EXPECT_EQ(m.cache().valid_lines(), c.kept.size());
}

// These sets fit a set index of address bits 2-8: 1000h, 1200h and 1400h give 0, and 2054h, 2254h
// and 2454h give 54h >> 2 = 15h. Bit 9 is 0, 1, 0 within each triple.
constexpr std::uint32_t kA = 0x1000, kB = 0x1200, kC = 0x1400;  // set 0
constexpr std::uint32_t kD = 0x2054, kE = 0x2254, kF = 0x2454;  // set 15h

// Two-way cases evict the least recently used line of the set; direct cases place each line in the
// way given by bit 9. In DirectFour, kC is only an address never read, and four lines over two
// sets evict nothing.
const ReplacementCase kReplacementCases[] = {
    {"TwoWayOldestGoes", false, {kA, kB, kC}, {kB, kC}, kA},
    {"TwoWayHitMakesRecent", false, {kA, kB, kA, kC}, {kA, kC}, kB},
    {"TwoWayOtherSet", false, {kF, kD, kF, kE}, {kF, kE}, kD},
    {"TwoWayOrderOfBit9Irrelevant", false, {kA, kC, kB}, {kC, kB}, kA},
    {"DirectSameBit9Replaces", true, {kA, kB, kC}, {kB, kC}, kA},
    {"DirectRecencyIrrelevant", true, {kA, kB, kA, kC}, {kB, kC}, kA},
    {"DirectOtherBit9Kept", true, {kA, kC, kB}, {kC, kB}, kA},
    {"DirectOtherSet", true, {kD, kE, kF}, {kE, kF}, kD},
    {"DirectFour", true, {kA, kB, kD, kE}, {kA, kB, kD, kE}, kC},
};

INSTANTIATE_TEST_SUITE_P(Organisations, Replacement, ::testing::ValuesIn(kReplacementCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CO is read at each fill: lines already held stay where they are and keep
// answering, and the next fill follows the new organisation.
TEST_F(CacheTest, ChangingCoTakesEffectForLaterFills) {
    read(kB);  // way 0
    read(kA);  // way 1
    read(kB);  // A is now least recently used
    set_ccr0(m, kCcr0Co);
    EXPECT_EQ(m.cache().valid_lines(), 2u) << "nothing is flushed";
    // B is replaced even though it was used last; only bit 9 counts now, and A in the other way
    // stays.
    read(kC);  // direct mapped: bit 9 clear, way 0, where B is
    EXPECT_TRUE(held(kA));
    EXPECT_TRUE(held(kC));
    EXPECT_FALSE(held(kB));
    EXPECT_EQ(m.cache().counters().fills, 3u);

    // Back to two-way, where the fill of B below replaces whichever line is least recently used.
    set_ccr0(m, 0);
    read(kA);  // a hit: C becomes least recently used
    read(kB);
    EXPECT_TRUE(held(kA));
    EXPECT_TRUE(held(kB));
    EXPECT_FALSE(held(kC));
}

// --- writes ----------------------------------------------------------------

struct WriteCase {
    const char* name;
    Setup setup;
    bool prefill;               // the line is held before the write
    std::uint8_t line_after;    // what a read gives after the write
    std::uint8_t memory_after;  // what the bus holds after the write
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class Writes : public CacheTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Writes, ReachLineAndMemory) {
    const WriteCase& c = GetParam();
    constexpr std::uint32_t kAt = 0x3002;
    // Memory holds 11h before anything is read, so a prefill read puts 11h in the line.
    behind(kAt, 0x11);
    if (c.prefill) {
        ASSERT_EQ(read(kAt), 0x11);
    }
    // The setup runs after the prefill, so the line is filled under power-on rules even when the
    // setup makes the region non-cacheable or write-protected.
    c.setup(m);
    write(kAt, 0x22);
    // Memory is read directly, without the processor, to see whether the write reached the bus.
    EXPECT_EQ(m.memory().read(kAt), c.memory_after);
    EXPECT_EQ(held(kAt), c.prefill) << "no allocation on a write miss";
    // peek and a real read must agree. On a miss both read memory, so line_after equals
    // memory_after in the miss cases.
    EXPECT_EQ(m.peek(kAt), c.line_after);
    EXPECT_EQ(read(kAt), c.line_after);
    EXPECT_EQ(m.memory().read(kAt + 1), 0) << "only the byte written";
}

// In HitWithNwLineOnly, CD and NW together keep a write hit in the line, so memory stays 11h. The
// write-protected cases leave the line at 11h while memory still gets 22h, with or without NW.
const WriteCase kWriteCases[] = {
    {"HitWritesThrough", [](Machine&) {}, true, 0x22, 0x22},
    {"MissGoesToMemory", [](Machine&) {}, false, 0x22, 0x22},
    {"HitWithCd", [](Machine& m) { m.write_cr0(kCr0Cd); }, true, 0x22, 0x22},
    {"HitWithNwLineOnly", [](Machine& m) { m.write_cr0(kCr0Cd | kCr0Nw); }, true, 0x22, 0x11},
    {"MissWithNwToMemory", [](Machine& m) { m.write_cr0(kCr0Cd | kCr0Nw); }, false, 0x22, 0x22},
    {"HitWriteProtected",
     [](Machine& m) {
         set_arr(m, 1, 0x3000, 1);
         set_ccr1(m, 0x10);
     },
     true, 0x11, 0x22},
    {"HitWriteProtectedWithNw",
     [](Machine& m) {
         set_arr(m, 1, 0x3000, 1);
         set_ccr1(m, 0x10);
         m.write_cr0(kCr0Cd | kCr0Nw);
     },
     true, 0x11, 0x22},
    {"HitInNonCacheableRegionUpdatesLine", [](Machine& m) { set_arr(m, 1, 0x3000, 1); }, true, 0x22, 0x22},
};

INSTANTIATE_TEST_SUITE_P(Policies, Writes, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 486 refuses NW set with CD clear, and PG set with PE clear, with a
// general protection fault.
TEST_F(CacheTest, ValuesA486RefusesAreRefused) {
    // from is written first and must be accepted; to is then tried, and taken says whether it is
    // accepted.
    const struct {
        std::uint32_t from, to;
        bool taken;
    } cases[] = {
        {0, kCr0Nw, false},
        {kCr0Cd | kCr0Nw, kCr0Nw, false},
        {kCr0Cd, kCr0Nw | 0x1, false},
        {0, kCr0Cd | kCr0Nw, true},
        {kCr0Cd | kCr0Nw, 0, true},
        {0, kCr0Cd, true},
        {0, kCr0Pg, false},
        {kCr0Pe, kCr0Pg, false},
        {kCr0Cd | kCr0Nw, kCr0Pg | kCr0Cd | kCr0Nw, false},
        {0, kCr0Pg | kCr0Pe, true},
        {kCr0Pg | kCr0Pe, kCr0Pe, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m.write_cr0(c.from));
        const std::uint32_t before = m.read_cr0();
        EXPECT_EQ(m.write_cr0(c.to), c.taken) << std::hex << c.from << " -> " << c.to;
        // A refused write leaves CR0 as it was. An accepted one reads back with ET set besides the
        // bits written. {CD, NW | 1} is refused because NW is set with CD clear.
        EXPECT_EQ(m.read_cr0(), c.taken ? (c.to | ulmak::kCr0Et) : before) << std::hex << c.from << " -> " << c.to;
    }
}

// --- the A20 gate and A20M# -----------------------------------------------

struct A20Case {
    const char* name;
    CpuModel model;
    A20mWiring a20m;
    // Written after power-on. By the cases, the A20M bit here matters only on the Ulmak model.
    std::uint8_t ccr0;
    std::uint8_t masked_read;  // FFFF:041A read back with the gate masked
};
void PrintTo(const A20Case& c, std::ostream* os) { *os << c.name; }

class A20 : public CacheTest, public ::testing::WithParamInterface<A20Case> {};

// 55h at 0000:040A with the gate masked; AAh written at FFFF:041A with it
// unmasked and read back, which fills the line of 10040Ah; then FFFF:041A
// read with the gate masked again. The bus answers from 0040Ah; the cache
// is looked up at 10040Ah unless the processor honours A20M#.
TEST_P(A20, MaskedReadOfTheHighAlias) {
    const A20Case& c = GetParam();
    // Powering on again with the case's model masks the gate that SetUp unmasked, which the
    // assertion below confirms.
    m.power_on(c.model);
    m.wiring().a20m = c.a20m;
    set_ccr0(m, c.ccr0);
    ASSERT_FALSE(m.a20_unmasked());
    // 0000:040A is linear 40Ah. With the gate masked it reaches memory at 40Ah, and as a write
    // miss it fills no line.
    m.far_write(0x0000, 0x040A, 0x55);
    unmask_gate(m);
    // FFFF:041A is FFFF0h + 41Ah = 10040Ah. With the gate unmasked, the write and the read reach
    // 10040Ah, and the read fills its line with AAh.
    m.far_write(0xFFFF, 0x041A, 0xAA);
    ASSERT_EQ(m.far_read(0xFFFF, 0x041A), 0xAA);
    ASSERT_TRUE(held(0x10040A));
    mask_gate(m);

    // 55h can only come from memory at 40Ah, so it marks the cases where the lookup follows the
    // bus to 40Ah. AAh comes from the stale line of 10040Ah.
    const bool honoured = c.masked_read == 0x55;
    const ulmak::Cacheability rules = m.cacheability(0x10040A);
    EXPECT_EQ(rules.internal, honoured ? 0x0040Au : 0x10040Au);
    // The bus address follows the gate alone: 40Ah in every case.
    EXPECT_EQ(rules.physical, 0x0040Au);
    EXPECT_EQ(m.peek(0x10040A), c.masked_read);
    EXPECT_EQ(m.far_read(0xFFFF, 0x041A), c.masked_read);
    // The masked reads leave memory as it was: 40Ah keeps 55h and 10040Ah keeps AAh.
    EXPECT_EQ(m.memory().read(0x0040A), 0x55);
    EXPECT_EQ(m.memory().read(0x10040A), 0xAA);

    // A write through the masked gate goes to 0040Ah, and updates the
    // line the processor looks up.
    m.far_write(0xFFFF, 0x041A, 0x66);
    // The line looked up now holds 66h. That is 40Ah, filled with 55h by the read above, when
    // honoured, or 10040Ah otherwise, where memory keeps AAh.
    EXPECT_EQ(m.memory().read(0x0040A), 0x66);
    EXPECT_EQ(m.memory().read(0x10040A), 0xAA);
    EXPECT_EQ(m.far_read(0xFFFF, 0x041A), 0x66);
    // Unhonoured, 40Ah is not held and comes from memory. Honoured, it is the line just updated.
    EXPECT_EQ(m.far_read(0x0000, 0x040A), 0x66);
}

// Only two cases honour A20M#: the Ulmak with A20M# wired and CCR0.A20M set, and the plain 486
// with A20M# wired, which needs no register bit.
const A20Case kA20Cases[] = {
    {"NotWired", CpuModel::Ulmak, A20mWiring::None, 0, 0xAA},
    {"NotWiredA20mSet", CpuModel::Ulmak, A20mWiring::None, kCcr0A20m, 0xAA},
    {"WiredA20mClear", CpuModel::Ulmak, A20mWiring::Gate, 0, 0xAA},
    {"WiredA20mSet", CpuModel::Ulmak, A20mWiring::Gate, kCcr0A20m, 0x55},
    {"Plain486NotWired", CpuModel::I486, A20mWiring::None, 0, 0xAA},
    {"Plain486Wired", CpuModel::I486, A20mWiring::Gate, 0, 0x55},
};

INSTANTIATE_TEST_SUITE_P(Wiring, A20, ::testing::ValuesIn(kA20Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The output port through the 8042's ports, as a program drives it.
std::uint8_t kbc_read_output_port(Machine& m) {
    // D0h asks the controller for its output port. The byte is taken from the data port once the
    // status port shows the output buffer full.
    m.io_write(ulmak::kKbcCommandPort, 0xD0);
    // At most 100 polls. If OBF never shows, the test is marked failed and 0 is returned so the
    // caller can carry on.
    for (int i = 0; i < 100; ++i)
        if ((m.io_read(ulmak::kKbcStatusPort) & ulmak::KeyboardController::kStatusObf) != 0)
            return m.io_read(ulmak::kKbcDataPort);
    ADD_FAILURE() << "no answer to D0h";
    return 0;
}

void kbc_write_output_port(Machine& m, std::uint8_t v) {
    // D1h announces a write of the output port. The data byte follows only after the controller
    // has taken the command, which clears input buffer full.
    m.io_write(ulmak::kKbcCommandPort, 0xD1);
    while ((m.io_read(ulmak::kKbcStatusPort) & ulmak::KeyboardController::kStatusIbf) != 0) {
    }
    m.io_write(ulmak::kKbcDataPort, v);
    // Waiting again makes sure the controller has taken the byte before the caller reads anything
    // back.
    while ((m.io_read(ulmak::kKbcStatusPort) & ulmak::KeyboardController::kStatusIbf) != 0) {
    }
}

// A stuck gate reads back as it is stuck, whatever was written, and it is
// what the bus and A20M# follow.
TEST_F(CacheTest, StuckGate) {
    // unmasked is what the gate really does. With Kbc wiring it follows the written byte (DFh
    // unmasked, DDh masked); the stuck wirings ignore the byte.
    const struct {
        GateWiring gate;
        std::uint8_t written;
        bool unmasked;
    } cases[] = {
        {GateWiring::Kbc, 0xDD, false},      {GateWiring::Kbc, 0xDF, true},
        {GateWiring::Masked, 0xDF, false},   {GateWiring::Masked, 0xDD, false},
        {GateWiring::Unmasked, 0xDD, true},  {GateWiring::Unmasked, 0xDF, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ulmak::wiring_name(c.gate)) + " written " + std::to_string(c.written));
        // Each case powers on again and wires A20M# to the gate with CCR0.A20M set, so
        // internal_address shows what the gate does to the processor's lookups.
        m.power_on();
        m.wiring().a20m = A20mWiring::Gate;
        set_ccr0(m, kCcr0A20m);
        m.kbc().set_gate(c.gate);
        kbc_write_output_port(m, c.written);
        // The controller keeps the byte as written even when the gate is stuck; only the read-back
        // through D0h reports the gate.
        EXPECT_EQ(m.kbc().output_port(), c.written);
        const std::uint8_t back = kbc_read_output_port(m);
        EXPECT_EQ(back & ulmak::kKbcOutA20, c.unmasked ? ulmak::kKbcOutA20 : 0);
        // Every bit other than the A20 bit reads back as written.
        EXPECT_EQ(back & ~ulmak::kKbcOutA20, c.written & ~ulmak::kKbcOutA20);
        EXPECT_EQ(m.a20_unmasked(), c.unmasked);
        EXPECT_EQ(m.internal_address(0x10040A), c.unmasked ? 0x10040Au : 0x0040Au);
        m.far_write(0xFFFF, 0x041A, 0x99);
        // The write at FFFF:041A (10040Ah) lands at 10040Ah or at 40Ah, as the gate really is, and
        // the other address stays 0.
        EXPECT_EQ(m.memory().read(c.unmasked ? 0x10040A : 0x0040A), 0x99);
        EXPECT_EQ(m.memory().read(c.unmasked ? 0x0040A : 0x10040A), 0);
    }
    m.kbc().set_gate(GateWiring::Kbc);
}

// --- DMA -------------------------------------------------------------------

struct DmaCase {
    const char* name;
    CpuModel model;
    std::uint8_t ccr0;
    // How FLSH# is wired. With FlshWiring::Dma and CCR0.FLUSH set, a transfer drops lines.
    FlshWiring flsh;
    // Whether the transfer drops the held line, counted as one invalidation.
    bool invalidates;
};
void PrintTo(const DmaCase& c, std::ostream* os) { *os << c.name; }

// Built on ScratchTest for its scratch directory dir, not on CacheTest, so each test makes its own
// machine. The bool parameter picks the disk read over dma_write.
class Dma : public ulmak_test::ScratchTest, public ::testing::WithParamInterface<std::tuple<DmaCase, bool>> {};

// A line held over a DMA buffer; a transfer by dma_write or by the
// absolute disk read puts new bytes in memory on the bus. The line goes
// only when the processor is told to drop its lines; INVD always empties it.
TEST_P(Dma, LeavesLinesStaleUnlessInvalidated) {
    const auto& [c, via_disk] = GetParam();
    constexpr std::uint32_t kBuffer = 0x20000;
    // 20104h is the byte that real-mode 2000:0104 reaches (20000h + 104h).
    constexpr std::uint32_t kAt = kBuffer + 0x104;
    Machine m;
    m.power_on(c.model);
    m.wiring().flsh = c.flsh;
    set_ccr0(m, c.ccr0);
    // Written straight to memory, then read through the processor, so the line holds 11h before
    // the transfer.
    m.memory().write(kAt, 0x11);
    ASSERT_EQ(m.far_read(0x2000, 0x0104), 0x11);
    ASSERT_EQ(m.cache().valid_lines(), 1u);

    std::uint8_t sector[ulmak::kSectorSize];
    // Byte i is 80h + i cut to 8 bits, so the byte checked at 104h is (80h + 104h) & FFh = 84h,
    // unlike 11h.
    for (std::size_t i = 0; i < sizeof sector; ++i) sector[i] = static_cast<std::uint8_t>(0x80 + i);
    if (via_disk) {
        const auto image = dir / "dma.img";
        {
            std::ofstream out(image, std::ios::binary);
            std::vector<char> bytes(1474560, 0);
            // The sector goes at byte offset 3 * kSectorSize of an otherwise zero image. disk_read
            // must bring exactly this sector to kBuffer and return 0.
            std::copy(std::begin(sector), std::end(sector), bytes.begin() + 3 * ulmak::kSectorSize);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        std::string error;
        ASSERT_TRUE(m.insert_diskette(0, image.string(), error)) << error;
        ASSERT_EQ(m.disk_read(0, 1, 3, kBuffer), 0);
    } else {
        m.dma_write(kBuffer, sector, sizeof sector);
    }
    const std::uint8_t fresh = sector[0x104];
    EXPECT_EQ(m.memory().read(kAt), fresh) << "on the bus";
    // Either the line is dropped, counted as one invalidation, or it keeps 11h while memory has
    // the new byte.
    EXPECT_EQ(m.cache().counters().invalidations, c.invalidates ? 1u : 0u);
    EXPECT_EQ(m.cache().valid_lines(), c.invalidates ? 0u : 1u);
    EXPECT_EQ(m.peek(kAt), c.invalidates ? fresh : 0x11);
    EXPECT_EQ(m.far_read(0x2000, 0x0104), c.invalidates ? fresh : 0x11);

    // INVD drops the line in every case, so the next read fills from memory and sees the
    // transferred byte.
    m.invd();
    EXPECT_EQ(m.cache().valid_lines(), 0u);
    EXPECT_EQ(m.far_read(0x2000, 0x0104), fresh);
}

// BARB drops lines whether or not FLSH# is wired, while FLUSH needs the pin wired. On the plain
// 486 only the wiring counts, and BARB set has no effect.
const DmaCase kDmaCases[] = {
    {"NothingSet", CpuModel::Ulmak, 0, FlshWiring::None, false},
    {"Barb", CpuModel::Ulmak, kCcr0Barb, FlshWiring::None, true},
    {"BarbFlshWired", CpuModel::Ulmak, kCcr0Barb, FlshWiring::Dma, true},
    {"FlushFlshWired", CpuModel::Ulmak, kCcr0Flush, FlshWiring::Dma, true},
    {"FlushFlshNotWired", CpuModel::Ulmak, kCcr0Flush, FlshWiring::None, false},
    {"FlshWiredFlushClear", CpuModel::Ulmak, 0, FlshWiring::Dma, false},
    // A plain 486 has no FLUSH bit: its FLUSH# pin always acts.
    {"Plain486FlshWired", CpuModel::I486, 0, FlshWiring::Dma, true},
    {"Plain486FlshNotWired", CpuModel::I486, kCcr0Barb, FlshWiring::None, false},
};

// Combine runs every DMA case twice, once per bool, and the name suffix says which transfer ran.
INSTANTIATE_TEST_SUITE_P(Transfers, Dma, ::testing::Combine(::testing::ValuesIn(kDmaCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_DiskRead" : "_DmaWrite");
                         });

// --- the explanation -------------------------------------------------------

struct ExplainCase {
    const char* name;
    Setup setup;
    std::uint32_t linear;
    // The exact first line of the explanation.
    const char* verdict;
    const char* rule;  // a line that must be among the rules
};
void PrintTo(const ExplainCase& c, std::ostream* os) { *os << c.name; }

class Explain : public CacheTest, public ::testing::WithParamInterface<ExplainCase> {};

TEST_P(Explain, VerdictAndRules) {
    const ExplainCase& c = GetParam();
    c.setup(m);
    const std::vector<std::string> lines = ulmak::explain_cacheability(m, c.linear);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.verdict);
    bool found = false;
    // Rule lines follow the verdict, each indented by two spaces, and the case's rule must match
    // one of them exactly.
    for (std::size_t i = 1; i < lines.size(); ++i) found = found || lines[i] == std::string("  ") + c.rule;
    EXPECT_TRUE(found) << c.rule << "\n" << ::testing::PrintToString(lines);
}

// Several rules checked concern inputs other than the one that decides, such as ARR1 being
// disabled when ARR2 decides. The explanation lists those rules too.
const ExplainCase kExplainCases[] = {
    {"Cacheable", [](Machine&) {}, 0x1234, "cacheable", "CR0.CD is clear: read misses fill lines"},
    {"Cd", [](Machine& m) { m.write_cr0(kCr0Cd); }, 0x1234, "not cacheable: CR0.CD is set: the cache fills no line",
     "CR0.CD is set: no line is filled (lines already held still answer reads)"},
    {"Arr2Ncr", [](Machine& m) { set_arr(m, 2, 0x80000, 5); }, 0x8FFFF,
     "not cacheable: inside ARR2, 80000h, 64 Kbytes, non-cacheable region", "ARR1 is disabled"},
    {"Arr2RoundedOutside", [](Machine& m) { set_arr(m, 2, 0x8F000, 5); }, 0x90000, "cacheable",
     "outside ARR2, 80000h, 64 Kbytes, non-cacheable region"},
    {"Arr1Cwp",
     [](Machine& m) {
         // ARR1 covers 3000h-3FFFh, and CCR1 10h makes it cacheable and write-protected; the
         // verdict carries both.
         set_arr(m, 1, 0x3000, 1);
         set_ccr1(m, 0x10);
     },
     0x3000, "cacheable, write-protected: inside ARR1, 3000h, 4 Kbytes, cacheable, write-protected region",
     "inside ARR1, 3000h, 4 Kbytes, cacheable, write-protected region"},
    {"Arr4Smm",
     [](Machine& m) {
         // Code 14 at base 3000000h rounds down to 32 Mbytes at 2000000h. CCR1 80h makes ARR4
         // system management memory, which is not cacheable outside SMM.
         set_arr(m, 4, 0x3000000, 14);
         set_ccr1(m, 0x80);
     },
     0x2000000, "not cacheable: inside ARR4, 2000000h, 32 Mbytes, system management memory, non-cacheable outside SMM",
     "ARR3 is disabled"},
    {"Arr3OneMbyte", [](Machine& m) { set_arr(m, 3, 0x200000, 9); }, 0x200000,
     "not cacheable: inside ARR3, 200000h, 1 Mbyte, non-cacheable region", "ARR2 is disabled"},
    {"Nc1", [](Machine& m) { set_ccr0(m, kCcr0Nc1); }, 0xB8000, "not cacheable: NC1 is set and B8000h is in A0000h-FFFFFh",
     "NC0 is clear; B8000h is not in the first 64 Kbytes of a megabyte"},
    {"KenNotConnected", [](Machine& m) { set_ccr0(m, kCcr0Ken); }, 0x1234,
     "not cacheable: CCR0.KEN is set and KEN# is not connected",
     "CCR0.KEN is set and KEN# is not connected: the pin reads not cacheable"},
    {"A20mNotWired", [](Machine& m) { mask_gate(m); }, 0x10040A,
     "cacheable: the A20 gate is masked, but A20M# is not wired, so the cache sees 10040Ah while memory answers "
     "from 40Ah",
     "the cache does not hold the line of 100408h"},
    {"A20mIgnored",
     [](Machine& m) {
         mask_gate(m);
         m.wiring().a20m = A20mWiring::Gate;
     },
     0x10040A,
     "cacheable: the A20 gate is masked, but A20M# is ignored (CCR0.A20M clear), so the cache sees 10040Ah while "
     "memory answers from 40Ah",
     "CCR0.KEN is clear: the KEN# pin is ignored"},
    {"A20mHonoured",
     [](Machine& m) {
         mask_gate(m);
         m.wiring().a20m = A20mWiring::Gate;
         set_ccr0(m, kCcr0A20m);
         // With A20M# honoured, this read fills the line that the cache looks up for 10040Ah once
         // it is folded to 40Ah.
         m.read(0x40A, 1, Access::Data);
     },
     0x10040A, "cacheable",
     "the A20 gate is masked and A20M# masks the processor's address too, so the cache sees 40Ah"},
    {"LineHeld", [](Machine& m) { m.read(0x1236, 1, Access::Data); }, 0x1234, "cacheable",
     "the cache holds the line of 1234h now: a read is served from it"},
};

INSTANTIATE_TEST_SUITE_P(Words, Explain, ::testing::ValuesIn(kExplainCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The machine keeps each page's cache rules once decided; every way of
// changing what they depend on is seen at the next access. Each case makes
// an access first (the rules of the page are decided), changes one input,
// empties the cache and reads again: the line is filled exactly when the
// rules as they stand now say so, and a write hit updates the line exactly
// when the page is not write-protected.
struct MemoCase {
    const char* name;
    std::uint32_t linear;
    std::function<void(Machine&)> before;  // the board before the first access
    std::function<void(Machine&)> change;
    bool cacheable_after;
    bool write_protected_after;
};

TEST(CacheRulesMemo, FollowsEveryChange) {
    // Writes a configuration register the way a program does: the index to port 22h, then the
    // value to port 23h.
    auto port_reg = [](Machine& m, std::uint8_t index, std::uint8_t value) {
        m.io_write(0x22, index);
        m.io_write(0x23, value);
    };
    // before may be null; change runs in every case.
    const std::vector<MemoCase> cases = {
        {"NC0 set through port 23h", 0x2000, nullptr,
         [&](Machine& m) { port_reg(m, 0xC0, ulmak::kCcr0Nc0); }, false, false},
        {"CR0.CD set", 0x2000, nullptr, [](Machine& m) { m.write_cr0(m.read_cr0() | ulmak::kCr0Cd); }, false, false},
        {"CR0.CD cleared", 0x2000, [](Machine& m) { m.write_cr0(m.read_cr0() | ulmak::kCr0Cd); },
         [](Machine& m) { m.write_cr0(m.read_cr0() & ~ulmak::kCr0Cd); }, true, false},
        {"ARR1 over the page through port 23h", 0x2000, nullptr,
         [&](Machine& m) {
             port_reg(m, 0xC4, 0x00);
             port_reg(m, 0xC5, 0x00);
             port_reg(m, 0xC6, 0x21);  // base 2000h, 4 Kbytes
         },
         false, false},
        {"ARR1 made write-protected in CCR1", 0x2000,
         [&](Machine& m) { m.cpu().set_config_register(0xC6, 0x21); },
         [&](Machine& m) { port_reg(m, 0xC1, 0x10); }, true, true},
        {"a register set directly (board tool, state file)", 0x2000, nullptr,
         [](Machine& m) { m.cpu().set_config_register(0xC0, ulmak::kCcr0Nc0); }, false, false},
        {"KEN# wiring taken away", 0x2000,
         [](Machine& m) {
             m.cpu().set_config_register(0xC0, ulmak::kCcr0Ken);
             m.wiring().ken = KenWiring::Board;
         },
         [](Machine& m) { m.wiring().ken = KenWiring::None; }, false, false},
        {"CCR0.KEN set through port 23h", 0x2000, [](Machine& m) { m.wiring().ken = KenWiring::None; },
         [&](Machine& m) { port_reg(m, 0xC0, ulmak::kCcr0Ken); }, false, false},
        {"A20 gate masked with A20M# honoured", 0x1A0000,
         [](Machine& m) {
             // Unmasked, the processor sees 1A0000h, outside NC1's A0000h-FFFFFh. Masking with
             // A20M# honoured folds it to A0000h, inside NC1.
             m.cpu().set_config_register(0xC0, ulmak::kCcr0Nc1 | kCcr0A20m);
             m.wiring().a20m = A20mWiring::Gate;
             m.kbc().set_output_port(0xDF);
         },
         [](Machine& m) { m.kbc().set_output_port(0xDD); }, false, false},
        {"A20M# unwired", 0x1A0000,
         [](Machine& m) {
             // Once A20M# is unwired the lookup uses 1A0000h, outside NC1, so the page becomes
             // cacheable.
             m.cpu().set_config_register(0xC0, ulmak::kCcr0Nc1 | kCcr0A20m);
             m.wiring().a20m = A20mWiring::Gate;
         },
         [](Machine& m) { m.wiring().a20m = A20mWiring::None; }, true, false},
        {"the gate stuck unmasked", 0x1A0000,
         [](Machine& m) {
             m.cpu().set_config_register(0xC0, ulmak::kCcr0Nc1 | kCcr0A20m);
             m.wiring().a20m = A20mWiring::Gate;
         },
         [](Machine& m) { m.kbc().set_gate(GateWiring::Unmasked); }, true, false},
        {"power-on", 0x2000, [](Machine& m) { m.cpu().set_config_register(0xC0, ulmak::kCcr0Nc0); },
         [](Machine& m) { m.power_on(); }, true, false},
        {"another machine's state taken over", 0x2000, nullptr,
         [](Machine& m) {
             // other gets NC0 on its own, and assigning it over m must bring its rules along, not
             // the decision m kept for 2000h.
             Machine other;
             other.cpu().set_config_register(0xC0, ulmak::kCcr0Nc0);
             m = other;
         },
         false, false},
    };
    for (const MemoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own machine, so no decision or line carries over from the previous
        // case.
        Machine m;
        if (c.before) c.before(m);
        (void)m.read(c.linear, 1, Access::Data);
        // The read and this write make the machine decide the rules for the page of linear before
        // change runs.
        m.write(c.linear, 1, 0x11, Access::Data);
        c.change(m);
        // Both parts of the decision must already match the new inputs, before the cache is
        // emptied.
        ASSERT_EQ(m.cacheability(c.linear).cacheable(), c.cacheable_after);
        ASSERT_EQ(m.cacheability(c.linear).write_protected(), c.write_protected_after);
        // After emptying, the read below leaves a line only if the current rules let it fill one.
        m.invd();
        (void)m.read(c.linear, 1, Access::Data);
        // The slot is looked up by internal address, which folds 1A0000h when A20M# is honoured.
        const int slot = m.cache().find(m.internal_address(c.linear));
        EXPECT_EQ(slot >= 0, c.cacheable_after);
        // A case whose rules forbid filling stops here, since there is no line to check a write
        // against.
        if (slot < 0) continue;
        m.write(c.linear, 1, 0x22, Access::Data);
        // The addresses here are line-aligned, so bytes[0] is the byte written. On a
        // write-protected page the line keeps the 11h refilled from memory after the first write.
        EXPECT_EQ(m.cache().line(static_cast<unsigned>(slot)).bytes[0], c.write_protected_after ? 0x11 : 0x22);
    }
}
