// How the board wires the processor's cache-coherency inputs and the A20
// gate: set with ulmak-board, kept in the state file. The gate's wiring
// belongs to the 8042 (KeyboardController), whose output port drives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ulmak {

// FLSH#: not connected (as on most boards built for the older processor),
// or driven by a detector of DMA and bus-master cycles.
enum class FlshWiring : std::uint8_t { None, Dma };
// A20M#: not connected, or driven by the A20 gate.
enum class A20mWiring : std::uint8_t { None, Gate };
// KEN#: not connected (the pin then reads "not cacheable"), or decoded by
// the board: cacheable for RAM below 640 KB and from 1 MB up.
enum class KenWiring : std::uint8_t { None, Board };
// The A20 gate: follows the 8042's output port, or is stuck (a faulty
// controller or board).
enum class GateWiring : std::uint8_t { Kbc, Masked, Unmasked };

struct BoardWiring {
    FlshWiring flsh = FlshWiring::None;
    A20mWiring a20m = A20mWiring::None;
    KenWiring ken = KenWiring::None;
    bool operator==(const BoardWiring&) const = default;
};

// The names ulmak-board and the state file use: "none"/"dma",
// "none"/"gate", "none"/"board", "8042"/"masked"/"unmasked".
std::string_view wiring_name(FlshWiring w);
std::string_view wiring_name(A20mWiring w);
std::string_view wiring_name(KenWiring w);
std::string_view wiring_name(GateWiring w);
std::optional<FlshWiring> flsh_wiring_from_name(std::string_view name);
std::optional<A20mWiring> a20m_wiring_from_name(std::string_view name);
std::optional<KenWiring> ken_wiring_from_name(std::string_view name);
std::optional<GateWiring> gate_wiring_from_name(std::string_view name);

}  // namespace ulmak
