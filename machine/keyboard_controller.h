// The 8042 keyboard controller as far as the A20 gate needs it: status
// port 64h, commands D0h (read output port) and D1h (write output port),
// data port 60h, the output port, and a readiness delay counted in status
// reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "machine/wiring.h"

namespace ulmak {

enum class KbcFault : std::uint8_t {
    None,
    NeverReady,    // input buffer full for ever; nothing written is taken
    NeverAnswers,  // takes commands, but D0h never fills the output buffer
};

std::string_view kbc_fault_name(KbcFault f);  // "none", "never-ready", "never-answers"
std::optional<KbcFault> kbc_fault_from_name(std::string_view name);

// The controller's two I/O ports: data both ways at 60h; status when read
// and command when written at 64h.
inline constexpr std::uint16_t kKbcDataPort = 0x60;
inline constexpr std::uint16_t kKbcStatusPort = 0x64;
inline constexpr std::uint16_t kKbcCommandPort = 0x64;

// The commands the model answers; any other is taken and ignored.
enum class KbcCommand : std::uint8_t {
    ReadOutputPort = 0xD0,   // the output port into the output buffer
    WriteOutputPort = 0xD1,  // the next data byte becomes the output port
};

// Output port bits (the rest drive the keyboard and mouse lines).
inline constexpr std::uint8_t kKbcOutResetHigh = 0x01;  // 0 resets the processor
inline constexpr std::uint8_t kKbcOutA20 = 0x02;        // 1: address line 20 passes

inline constexpr std::uint8_t kKbcOutputPortPowerOn = 0xDD;  // gate masked
inline constexpr std::uint32_t kKbcDefaultReadyDelay = 2;

class KeyboardController {
public:
    // Status port bits.
    static constexpr std::uint8_t kStatusObf = 0x01;           // output buffer full
    static constexpr std::uint8_t kStatusIbf = 0x02;           // input buffer full
    static constexpr std::uint8_t kStatusSystemFlag = 0x04;    // set after a good self-test
    static constexpr std::uint8_t kStatusNotInhibited = 0x10;  // keyboard switch not locked

    void reset();

    // The output port as last written (kept in the state file).
    std::uint8_t output_port() const { return output_port_; }
    void set_output_port(std::uint8_t v) { output_port_ = v; }
    // The output port as the controller reads it back with D0h: bit 1 is
    // the A20 gate line, which a stuck gate holds whatever was written.
    std::uint8_t output_port_read_back() const;
    // Asked on every processor memory access: worked out here, inline.
    bool a20_unmasked() const {
        return gate_ == GateWiring::Kbc ? (output_port_ & kKbcOutA20) != 0 : gate_ == GateWiring::Unmasked;
    }
    GateWiring gate() const { return gate_; }
    void set_gate(GateWiring g) { gate_ = g; }

    std::uint8_t read_status();             // port 64h read
    std::uint8_t read_data();               // port 60h read
    void write_command(std::uint8_t cmd);   // port 64h write
    void write_data(std::uint8_t value);    // port 60h write

    // Status reads for which the input-buffer-full bit stays set after a
    // byte is written, before the controller has taken it.
    std::uint32_t ready_delay() const { return ready_delay_; }
    void set_ready_delay(std::uint32_t n) { ready_delay_ = n; }
    KbcFault fault() const { return fault_; }
    void set_fault(KbcFault f) { fault_ = f; }

    // A byte waiting in the output buffer (a key the processor has not read).
    void put_output_byte(std::uint8_t b);
    bool output_buffer_full() const { return obf_; }
    std::uint8_t output_buffer() const { return out_buf_; }

    std::uint64_t status_reads() const { return status_reads_; }

private:
    void take_byte();

    std::uint8_t output_port_ = kKbcOutputPortPowerOn;
    std::uint8_t out_buf_ = 0;
    bool obf_ = false;
    std::optional<std::uint8_t> answer_;  // D0h answer, delivered once taken
    bool expect_output_port_ = false;     // D1h seen, waiting for its data
    std::uint32_t busy_ = 0;              // status reads left with IBF set
    std::uint32_t ready_delay_ = kKbcDefaultReadyDelay;
    KbcFault fault_ = KbcFault::None;
    GateWiring gate_ = GateWiring::Kbc;
    std::uint64_t status_reads_ = 0;
};

}  // namespace ulmak
