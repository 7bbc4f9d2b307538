/*
 * Decides whether a processor read of a linear address may fill a cache line, and explains that
 * decision in words. Machine::cacheability gathers every input into one Cacheability record: the
 * cache's internal address and the bus address, CR0.CD, CCR0's NC0, NC1 and KEN bits, the four
 * address regions and the board's KEN# decode. explain_cacheability takes that record, decodes the
 * regions again, and returns a verdict naming the first refusing rule, then one line for each
 * rule.
 */
#include "machine/cacheability.h"

#include <cstdio>

#include "machine/machine.h"

namespace ulmak {

namespace {

// Uppercase hex with an h suffix, so A0000h; eight digits, the suffix and the terminator fit the
// buffer.
std::string hex_h(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%Xh", static_cast<unsigned>(v));
    return buf;
}

// The first megabyte's first 64 Kbytes, repeated in every megabyte.
bool in_nc0_range(std::uint32_t a) {
    // Only bits 16-19 are tested, so 10FFFFh is inside and 120000h is not.
    return (a & 0x000F0000u) == 0;
}

// Unlike NC0 this range does not repeat: 1A0000h is outside.
bool in_nc1_range(std::uint32_t a) {
    return a >= 0xA0000u && a <= 0xFFFFFu;
}

// What the board's decode drives on KEN#: RAM below 640 Kbytes and from
// 1 Mbyte up is cacheable; the adapter area A0000h-FFFFFh is not.
bool board_says_cacheable(std::uint32_t phys) {
    return !in_nc1_range(phys);
}

// Gives text such as "ARR1, A0000h, 128 Kbytes, non-cacheable region", used by both the rule list
// and the verdict.
std::string region_words(const AddressRegion& r) {
    std::string type = r.type == AddressRegion::Type::Ncr   ? "non-cacheable region"
                       : r.type == AddressRegion::Type::Cwp ? "cacheable, write-protected region"
                                                            : "system management memory, non-cacheable outside SMM";
    return "ARR" + std::to_string(r.number) + ", " + hex_h(r.base) + ", " + size_text(r.size) + ", " + type;
}

}  // namespace

// Region n reads configuration registers C4h + 3(n-1) onward, so ARR1 uses C4h-C6h and ARR4 uses
// CDh-CFh. The first two bytes and the third's high nibble give base bits 31-12, and the third's
// low nibble is the size code.
AddressRegion address_region(const Processor& cpu, unsigned number) {
    AddressRegion r;
    r.number = number;
    const auto first = static_cast<std::uint8_t>(0xC4 + 3 * (number - 1));
    std::uint32_t raw = std::uint32_t{cpu.config_register(first)} << 24 |
                        std::uint32_t{cpu.config_register(static_cast<std::uint8_t>(first + 1))} << 16 |
                        std::uint32_t{static_cast<std::uint8_t>(cpu.config_register(static_cast<std::uint8_t>(first + 2)) & 0xF0)} << 8;
    r.size_code = cpu.config_register(static_cast<std::uint8_t>(first + 2)) & 0x0F;
    r.enabled = r.size_code != 0;
    // Code 1 gives 4 Kbytes and code 5 gives 64 Kbytes. Code 15 covers all 4 Gbytes from 0, and
    // code 0 disables the region with size 0.
    r.size = r.size_code == 15 ? (std::uint64_t{1} << 32) : r.enabled ? (std::uint64_t{1} << (11 + r.size_code)) : 0;
    // Rounding the base down to the size keeps contains() a single range check: a raw base of
    // A5000h with code 5 becomes A0000h.
    r.base = r.size_code == 15 ? 0 : r.enabled ? static_cast<std::uint32_t>(raw & ~(r.size - 1)) : raw;
    const std::uint8_t ccr1 = cpu.config_register(0xC1);
    // CCR1 bit 7 makes ARR4 the SMM region. For regions 1-3, bits 4, 5 and 6 make the region
    // cacheable and write-protected. A clear bit leaves the region non-cacheable.
    if (number == 4)
        r.type = (ccr1 & 0x80) != 0 ? AddressRegion::Type::Smm : AddressRegion::Type::Ncr;
    else
        r.type = (ccr1 & (0x10 << (number - 1))) != 0 ? AddressRegion::Type::Cwp : AddressRegion::Type::Ncr;
    return r;
}

const char* region_type_name(AddressRegion::Type t) {
    switch (t) {
        case AddressRegion::Type::Ncr: return "NCR";
        case AddressRegion::Type::Cwp: return "CWP";
        case AddressRegion::Type::Smm: return "SMM";
    }
    return "?";
}

std::string size_text(std::uint64_t bytes) {
    auto count = [](std::uint64_t n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    // Uses the largest unit that fits at least once and drops any remainder: 180000h bytes gives
    // "1 Mbyte".
    if (bytes >= (std::uint64_t{1} << 30)) return count(bytes >> 30, "Gbyte");
    if (bytes >= (std::uint64_t{1} << 20)) return count(bytes >> 20, "Mbyte");
    return count(bytes >> 10, "Kbyte");
}

Cacheability Machine::cacheability(std::uint32_t linear) const {
    Cacheability c;
    c.linear = linear;
    c.internal = internal_address(linear);
    c.physical = bus_address(linear);
    c.gate_masked = !a20_unmasked();
    c.a20m_wired = wiring_.a20m == A20mWiring::Gate;
    // Without configuration registers a wired A20M# always acts; with them it acts only while
    // CCR0.A20M is set.
    c.a20m_honoured = c.a20m_wired && (!cpu_.has_config_registers() || (ccr0() & kCcr0A20m) != 0);
    c.cd = (cpu_.cr0() & kCr0Cd) != 0;
    const std::uint8_t cc0 = ccr0();
    c.nc0_set = (cc0 & kCcr0Nc0) != 0;
    // NC0 and NC1 are judged on the address the cache uses, while KEN# below is judged on the bus
    // address the board decodes.
    c.nc0_range = in_nc0_range(c.internal);
    c.nc1_set = (cc0 & kCcr0Nc1) != 0;
    c.nc1_range = in_nc1_range(c.internal);
    if (cpu_.has_config_registers()) {
        for (unsigned n = 1; n <= 4; ++n) {
            AddressRegion r = address_region(cpu_, n);
            // Each region holding the address sets its bit in inside and in exactly one of
            // write_protect or non_cacheable; regions may overlap.
            if (!r.contains(c.internal)) continue;
            const auto bit = static_cast<std::uint8_t>(1u << (n - 1));
            c.inside |= bit;
            if (r.cacheable())
                c.write_protect |= bit;
            else
                c.non_cacheable |= bit;
        }
    }
    c.ken_enabled = (cc0 & kCcr0Ken) != 0;
    c.ken_wired = wiring_.ken == KenWiring::Board;
    c.ken_cacheable = c.ken_wired && board_says_cacheable(c.physical);
    return c;
}

std::vector<std::string> explain_cacheability(const Machine& m, std::uint32_t linear) {
    const Cacheability c = m.cacheability(linear);
    const bool has_regs = m.cpu().has_config_registers();
    std::vector<std::string> rules;

    // The address the cache sees.
    std::string a20;
    // Four cases: the gate is unmasked; the gate is masked but A20M# does not act, so the cache
    // and memory addresses differ; A20M# clears bit 20 of the processor's address too; or bit 20
    // was already 0.
    if (!c.gate_masked) {
        a20 = "the A20 gate is unmasked, so the cache and memory both see " + hex_h(c.internal);
    } else if (c.internal != c.physical) {
        a20 = "the A20 gate is masked, but A20M# is " +
              std::string(!c.a20m_wired ? "not wired" : "ignored (CCR0.A20M clear)") + ", so the cache sees " +
              hex_h(c.internal) + " while memory answers from " + hex_h(c.physical);
    } else if (c.linear != c.internal) {
        a20 = "the A20 gate is masked and A20M# masks the processor's address too, so the cache sees " +
              hex_h(c.internal);
    } else {
        a20 = "the A20 gate is masked; address bit 20 is 0 here, so the cache sees " + hex_h(c.internal);
    }
    rules.push_back(a20);

    // Refusals are gathered in the order CD, NC0, NC1, ARR1-ARR4, KEN#, and the verdict quotes
    // only the first.
    std::vector<std::string> refusals;
    if (c.cd) {
        refusals.push_back("CR0.CD is set: the cache fills no line");
        rules.push_back("CR0.CD is set: no line is filled (lines already held still answer reads)");
    } else {
        rules.push_back("CR0.CD is clear: read misses fill lines");
    }
    if (has_regs) {
        std::string nc0 = c.nc0_range ? hex_h(c.internal) + " is in the first 64 Kbytes of a megabyte"
                                      : hex_h(c.internal) + " is not in the first 64 Kbytes of a megabyte";
        if (c.nc0()) refusals.push_back("NC0 is set and " + nc0);
        rules.push_back(std::string(c.nc0_set ? "NC0 is set; " : "NC0 is clear; ") + nc0);
        std::string nc1 = hex_h(c.internal) + (c.nc1_range ? " is in A0000h-FFFFFh" : " is not in A0000h-FFFFFh");
        if (c.nc1()) refusals.push_back("NC1 is set and " + nc1);
        rules.push_back(std::string(c.nc1_set ? "NC1 is set; " : "NC1 is clear; ") + nc1);
        for (unsigned n = 1; n <= 4; ++n) {
            AddressRegion r = address_region(m.cpu(), n);
            if (!r.enabled) {
                rules.push_back("ARR" + std::to_string(n) + " is disabled");
                continue;
            }
            bool in = (c.inside & (1u << (n - 1))) != 0;
            rules.push_back((in ? "inside " : "outside ") + region_words(r));
            if (in && !r.cacheable()) refusals.push_back("inside " + region_words(r));
        }
        // With KEN set, an unconnected pin refuses every address, while a wired pin refuses only
        // the adapter area of the bus address.
        if (!c.ken_enabled) {
            rules.push_back("CCR0.KEN is clear: the KEN# pin is ignored");
        } else if (!c.ken_wired) {
            rules.push_back("CCR0.KEN is set and KEN# is not connected: the pin reads not cacheable");
            refusals.push_back("CCR0.KEN is set and KEN# is not connected");
        } else {
            std::string pin = "CCR0.KEN is set and the board's decode of " + hex_h(c.physical) + " drives KEN# " +
                              (c.ken_cacheable ? "cacheable" : "not cacheable (adapter area A0000h-FFFFFh)");
            rules.push_back(pin);
            if (!c.ken_cacheable) refusals.push_back(pin);
        }
    } else {
        rules.push_back("a plain 486: no NC0, NC1, address regions or KEN bit");
    }

    // Whether the line is held now is reported but does not change the verdict.
    int slot = m.cache().find(c.internal);
    rules.push_back(slot >= 0 ? "the cache holds the line of " + hex_h(Cache::line_address(c.internal)) +
                                    " now: a read is served from it"
                              : "the cache does not hold the line of " + hex_h(Cache::line_address(c.internal)));

    std::string verdict;
    if (!refusals.empty()) {
        verdict = "not cacheable: " + refusals.front();
    } else {
        verdict = "cacheable";
        if (c.write_protected()) {
            // When several regions write-protect the address, only the lowest-numbered is named.
            for (unsigned n = 1; n <= 4; ++n)
                if ((c.write_protect & (1u << (n - 1))) != 0) {
                    verdict += ", write-protected: inside " + region_words(address_region(m.cpu(), n));
                    break;
                }
        }
        // A cacheable address whose cache and bus addresses differ gets the A20 sentence appended,
        // since the line would be filled from another address than the one it is held under.
        if (c.gate_masked && c.internal != c.physical) verdict += ": " + a20;
    }
    std::vector<std::string> out{verdict};
    for (std::string& r : rules) out.push_back("  " + r);
    return out;
}

}  // namespace ulmak
