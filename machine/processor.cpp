/*
 * Converts processor models to and from their names, looks up the configuration register indices,
 * and implements Processor's reset, port 22h/23h protocol and flag calculations. A write to port
 * 22h stores an index. The next read or write of port 23h takes that index and clears it. That
 * access reaches regs_ only when the model has configuration registers and the index is in
 * kConfigIndices. division_flags gives a test override the first say. Otherwise Ulmak returns the
 * flags unchanged, and any other model clears the arithmetic flags and sets PF from the quotient.
 */
#include "machine/processor.h"

#include <algorithm>

namespace ulmak {

std::string_view cpu_model_name(CpuModel m) {
    // Every model other than Ulmak is named "486".
    return m == CpuModel::Ulmak ? "ulmak" : "486";
}

std::optional<CpuModel> cpu_model_from_name(std::string_view name) {
    if (name == "ulmak") return CpuModel::Ulmak;
    if (name == "486") return CpuModel::I486;
    return std::nullopt;
}

bool is_config_index(std::uint8_t index) {
    return std::find(kConfigIndices.begin(), kConfigIndices.end(), index) != kConfigIndices.end();
}

std::string_view config_register_name(std::uint8_t index) {
    static constexpr std::string_view names[14] = {"CCR0",   "CCR1",   "ARR1.0", "ARR1.1", "ARR1.2",
                                                   "ARR2.0", "ARR2.1", "ARR2.2", "ARR3.0", "ARR3.1",
                                                   "ARR3.2", "ARR4.0", "ARR4.1", "ARR4.2"};
    auto it = std::find(kConfigIndices.begin(), kConfigIndices.end(), index);
    // The position in kConfigIndices picks the name: 0xC4 is at position 2, giving "ARR1.0". An
    // unmapped index gives an empty view.
    return it == kConfigIndices.end() ? std::string_view{} : names[it - kConfigIndices.begin()];
}

void Processor::reset() {
    cr0_ = kCr0PowerOn;
    eflags_ = kEflagsPowerOn;
    regs_.fill(0);
    pending_index_.reset();
    invd_count_ = 0;
}

void Processor::port22_write(std::uint8_t index) {
    pending_index_ = index;
}

std::uint8_t Processor::port23_read() {
    // The index is taken and cleared before the checks, so even a refused access uses it up.
    auto index = pending_index_;
    pending_index_.reset();
    if (!has_config_registers() || !index || !is_config_index(*index)) return 0xFF;
    return regs_[*index];
}

void Processor::port23_write(std::uint8_t value) {
    auto index = pending_index_;
    pending_index_.reset();
    if (!has_config_registers() || !index || !is_config_index(*index)) return;
    regs_[*index] = value;
}

namespace {
constexpr std::uint16_t kCF = 1u << 0, kPF = 1u << 2, kAF = 1u << 4, kZF = 1u << 6, kSF = 1u << 7,
                        kOF = 1u << 11;
constexpr std::uint16_t kArith = kCF | kPF | kAF | kZF | kSF | kOF;

bool even_parity(std::uint8_t b) {
    int n = 0;
    for (int i = 0; i < 8; ++i) n += (b >> i) & 1;
    return n % 2 == 0;
}
}  // namespace

std::uint16_t Processor::compare_zero_flags(std::uint16_t flags) {
    // Example: flags 0x0203 (CF, reserved bit 1, IF) becomes 0x0202 after clearing kArith
    // (0x08D5), then 0x0246 with PF and ZF set.
    return static_cast<std::uint16_t>((flags & ~kArith) | kPF | kZF);
}

std::uint16_t Processor::division_flags(std::uint16_t flags, std::uint32_t dividend,
                                        std::uint16_t divisor) const {
    // An override, when set, decides for every model.
    if (div_override_) return div_override_(flags, dividend, divisor);
    if (model_ == CpuModel::Ulmak) return flags;
    // A 486 leaves the arithmetic flags of DIV as its internal shift and
    // subtract steps set them: CF, OF, SF, AF and ZF come out clear and PF
    // follows the low byte of the quotient.
    std::uint16_t out = flags & ~kArith;
    // Example: dividend 10, divisor 2 gives quotient 5 (binary 101), two bits set, so PF is set. A
    // zero divisor leaves PF clear.
    if (divisor != 0 && even_parity(static_cast<std::uint8_t>(dividend / divisor))) out |= kPF;
    return out;
}

}  // namespace ulmak
