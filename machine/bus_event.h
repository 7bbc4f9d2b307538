// A record of what the processor did on its bus, for tests that check the
// exact order of port accesses, invalidations and interrupt-flag changes.
#pragma once

#include <cstdint>
#include <ostream>

namespace ulmak {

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
};

struct BusEvent {
    BusOp op;
    std::uint32_t addr = 0;
    std::uint32_t value = 0;
    bool operator==(const BusEvent&) const = default;
};

const char* bus_op_name(BusOp op);
std::ostream& operator<<(std::ostream& os, const BusEvent& e);

}  // namespace ulmak
