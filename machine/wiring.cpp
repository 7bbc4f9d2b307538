/*
 * Converts each board-wiring enum to the name used in text and back, through one small constant
 * table per enum that both directions search. Each table lists every enumerator once, so a name
 * read back gives the value it came from.
 */
#include "machine/wiring.h"

#include <array>
#include <utility>

namespace ulmak {

namespace {

template <typename E, std::size_t N>
std::string_view name_in(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    // Scans in table order and returns the first matching entry; a value missing from the table,
    // such as one cast from an out-of-range byte, gives "?".
    for (const auto& [v, name] : table)
        if (v == value) return name;
    return "?";
}

template <typename E, std::size_t N>
std::optional<E> value_in(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view name) {
    // Names compare exactly and case-sensitively, so "DMA" or " dma" gives nullopt rather than
    // FlshWiring::Dma.
    for (const auto& [v, n] : table)
        if (n == name) return v;
    return std::nullopt;
}

constexpr std::array<std::pair<FlshWiring, std::string_view>, 2> kFlsh = {
    {{FlshWiring::None, "none"}, {FlshWiring::Dma, "dma"}}};
constexpr std::array<std::pair<A20mWiring, std::string_view>, 2> kA20m = {
    {{A20mWiring::None, "none"}, {A20mWiring::Gate, "gate"}}};
constexpr std::array<std::pair<KenWiring, std::string_view>, 2> kKen = {
    {{KenWiring::None, "none"}, {KenWiring::Board, "board"}}};
// Kbc's name is "8042", not "kbc": gate_wiring_from_name("8042") gives GateWiring::Kbc.
constexpr std::array<std::pair<GateWiring, std::string_view>, 3> kGate = {
    {{GateWiring::Kbc, "8042"}, {GateWiring::Masked, "masked"}, {GateWiring::Unmasked, "unmasked"}}};

}  // namespace

std::string_view wiring_name(FlshWiring w) { return name_in(kFlsh, w); }
std::string_view wiring_name(A20mWiring w) { return name_in(kA20m, w); }
std::string_view wiring_name(KenWiring w) { return name_in(kKen, w); }
std::string_view wiring_name(GateWiring w) { return name_in(kGate, w); }
std::optional<FlshWiring> flsh_wiring_from_name(std::string_view n) { return value_in(kFlsh, n); }
std::optional<A20mWiring> a20m_wiring_from_name(std::string_view n) { return value_in(kA20m, n); }
std::optional<KenWiring> ken_wiring_from_name(std::string_view n) { return value_in(kKen, n); }
std::optional<GateWiring> gate_wiring_from_name(std::string_view n) { return value_in(kGate, n); }

}  // namespace ulmak
