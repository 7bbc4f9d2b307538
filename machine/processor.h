// The processor: CR0, EFLAGS, the configuration registers behind ports
// 22h/23h and the behaviour of a 16-bit division on the flags.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ulmak {

enum class CpuModel : std::uint8_t {
    Ulmak,  // configuration registers present; division leaves the flags alone
    I486,   // a plain 486: no configuration registers; division changes flags
};

std::string_view cpu_model_name(CpuModel m);           // "ulmak" / "486"
std::optional<CpuModel> cpu_model_from_name(std::string_view name);

// The fourteen configuration registers in index order.
inline constexpr std::array<std::uint8_t, 14> kConfigIndices = {
    0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
bool is_config_index(std::uint8_t index);
// "CCR0", "CCR1", "ARR1.0" ... "ARR4.2" for the fourteen indices.
std::string_view config_register_name(std::uint8_t index);

inline constexpr std::uint32_t kCr0PowerOn = 0x00000010;
inline constexpr std::uint32_t kEflagsPowerOn = 0x00000202;
inline constexpr std::uint32_t kCr0Et = 1u << 4;   // hard-wired to 1 on a 486
inline constexpr std::uint32_t kEflagsIf = 1u << 9;
inline constexpr std::uint32_t kEflagsReserved1 = 1u << 1;  // always reads 1

class Processor {
public:
    // What a DIV r/m16 does to FLAGS: given the flags before, the dividend
    // and the divisor, the flags after.
    using DivisionFlags =
        std::function<std::uint16_t(std::uint16_t flags, std::uint32_t dividend, std::uint16_t divisor)>;

    explicit Processor(CpuModel model = CpuModel::Ulmak) : model_(model) {}

    CpuModel model() const { return model_; }
    void set_model(CpuModel m) { model_ = m; }
    bool has_config_registers() const { return model_ == CpuModel::Ulmak; }

    // Power-on state of everything but the model.
    void reset();

    std::uint32_t cr0() const { return cr0_; }
    void write_cr0(std::uint32_t v) { cr0_ = v | kCr0Et; }
    std::uint32_t eflags() const { return eflags_; }
    void set_eflags(std::uint32_t v) { eflags_ = v | kEflagsReserved1; }
    bool interrupts_enabled() const { return (eflags_ & kEflagsIf) != 0; }
    void cli() { eflags_ &= ~kEflagsIf; }
    void sti() { eflags_ |= kEflagsIf; }

    // Port 22h/23h protocol. An index written to 22h is used by the next
    // access to 23h and is consumed by it; a 23h access without a fresh
    // index, an index outside the register map, or any access on a
    // processor without configuration registers goes to the bus (reads FFh,
    // writes are lost). Port 22h itself reads FFh.
    void port22_write(std::uint8_t index);
    std::uint8_t port23_read();
    void port23_write(std::uint8_t value);

    // Direct access to a register, bypassing the port protocol (board tool,
    // state file, tests).
    std::uint8_t config_register(std::uint8_t index) const { return regs_[index]; }
    void set_config_register(std::uint8_t index, std::uint8_t value) { regs_[index] = value; }
    const std::array<std::uint8_t, 256>& config_registers() const { return regs_; }

    void invd() { ++invd_count_; }
    std::uint64_t invd_count() const { return invd_count_; }

    // cmp reg, reg after loading 0: CF 0, PF 1, AF 0, ZF 1, SF 0, OF 0.
    static std::uint16_t compare_zero_flags(std::uint16_t flags);
    std::uint16_t division_flags(std::uint16_t flags, std::uint32_t dividend, std::uint16_t divisor) const;
    // Tests choose what a division does; an empty function restores the
    // model's own behaviour.
    void set_division_flags(DivisionFlags f) { div_override_ = std::move(f); }

private:
    CpuModel model_;
    std::uint32_t cr0_ = kCr0PowerOn;
    std::uint32_t eflags_ = kEflagsPowerOn;
    std::array<std::uint8_t, 256> regs_{};
    std::optional<std::uint8_t> pending_index_;
    std::uint64_t invd_count_ = 0;
    DivisionFlags div_override_;
};

}  // namespace ulmak
