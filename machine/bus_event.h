// A record of what the processor did on its bus, for tests that check the
// exact order of port accesses, invalidations and interrupt-flag changes.
#pragma once

#include <cstdint>
#include <ostream>

namespace ulmak {

// The kinds of processor memory access, as the bus cycle definition tells
// them apart.
enum class Access : std::uint8_t {
    Fetch,  // instruction fetch
    Data,   // operand read or write
    Stack,  // push, pop, call, return
};

const char* access_name(Access a);  // "fetch", "data", "stack"

enum class BusOp : std::uint8_t {
    In,         // port read: addr = port, value = byte read
    Out,        // port write: addr = port, value = byte written
    Cli,
    Sti,
    Invd,
    ReadCr0,    // value = CR0
    WriteCr0,   // value = CR0 as written
    ReadEflags, // value = EFLAGS
    ShortJmp,
    DivProbe,   // value = flags after the division
    MemRead,    // processor memory read: addr = linear address, value, size, access
    MemWrite,   // processor memory write: the same
};

struct BusEvent {
    BusOp op;
    std::uint32_t addr = 0;
    std::uint32_t value = 0;
    std::uint8_t size = 0;  // bytes of a memory access
    Access access = Access::Data;
    bool operator==(const BusEvent&) const = default;
};

const char* bus_op_name(BusOp op);
std::ostream& operator<<(std::ostream& os, const BusEvent& e);

}  // namespace ulmak
