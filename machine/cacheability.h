// Whether the processor may keep a line of an address in its cache, and
// every rule that decides it: the processor's internal address (A20M#),
// CR0.CD, NC0, NC1, the four address regions with their CCR1 types, and
// KEN# as the board wires it. The machine fills lines by this decision;
// ulmak-board explains it in words from the same record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ulmak {

class Processor;
class Machine;

// CCR0 bits.
inline constexpr std::uint8_t kCcr0Nc0 = 0x01;
inline constexpr std::uint8_t kCcr0Nc1 = 0x02;
inline constexpr std::uint8_t kCcr0A20m = 0x04;
inline constexpr std::uint8_t kCcr0Ken = 0x08;
inline constexpr std::uint8_t kCcr0Flush = 0x10;
inline constexpr std::uint8_t kCcr0Barb = 0x20;
inline constexpr std::uint8_t kCcr0Co = 0x40;
// CR0 bits.
inline constexpr std::uint32_t kCr0Pe = 1u << 0;
inline constexpr std::uint32_t kCr0Nw = 1u << 29;
inline constexpr std::uint32_t kCr0Cd = 1u << 30;
inline constexpr std::uint32_t kCr0Pg = 1u << 31;

// One address region register ARRn (n 1 to 4) as the processor uses it.
struct AddressRegion {
    enum class Type : std::uint8_t { Ncr, Cwp, Smm };
    unsigned number = 0;
    bool enabled = false;     // size code 1 to 15
    unsigned size_code = 0;
    std::uint64_t size = 0;   // bytes: 2^(11 + code), 4 GB for code 15
    std::uint32_t base = 0;   // taken down to a multiple of the size
    Type type = Type::Ncr;    // from CCR1: WPn for regions 1-3, SM4 for 4
    bool contains(std::uint32_t address) const {
        return enabled && address >= base && std::uint64_t{address} - base < size;
    }
    bool cacheable() const { return type == Type::Cwp; }
};

AddressRegion address_region(const Processor& cpu, unsigned number);
const char* region_type_name(AddressRegion::Type t);  // "NCR", "CWP", "SMM"
std::string size_text(std::uint64_t bytes);             // "64 Kbytes", "1 Mbyte", "4 Gbytes"

struct Cacheability {
    std::uint32_t linear = 0;
    std::uint32_t internal = 0;  // the address the cache is looked up with
    std::uint32_t physical = 0;  // the address on the bus
    bool gate_masked = false;
    bool a20m_honoured = false;  // A20M# wired to the gate and enabled
    bool a20m_wired = false;
    bool cd = false;             // CR0.CD set: no fills
    bool nc0_set = false, nc0_range = false;
    bool nc1_set = false, nc1_range = false;
    std::uint8_t inside = 0;          // bit n-1: the address lies in enabled ARRn
    std::uint8_t non_cacheable = 0;   // of those, NCR or SMM regions
    std::uint8_t write_protect = 0;   // of those, CWP regions
    bool ken_enabled = false;         // CCR0.KEN set
    bool ken_wired = false;           // KEN# decoded by the board
    bool ken_cacheable = false;       // what the pin says

    bool nc0() const { return nc0_set && nc0_range; }
    bool nc1() const { return nc1_set && nc1_range; }
    bool ken_refuses() const { return ken_enabled && !ken_cacheable; }
    bool cacheable() const { return !cd && !nc0() && !nc1() && non_cacheable == 0 && !ken_refuses(); }
    bool write_protected() const { return write_protect != 0; }
};

// The decision for a processor read of a linear address as the machine
// stands now, and the same in words: a verdict line, then one line a rule.
std::vector<std::string> explain_cacheability(const Machine& m, std::uint32_t linear);

}  // namespace ulmak
