/*
 * Models the controller's handshake. Each byte written to either port keeps IBF set for
 * ready_delay status reads. On the read that ends the count, an answer prepared by D0h moves to
 * the output buffer and OBF stays set until port 60h is read. After D1h, the next data write
 * becomes the output port. The fault settings cut this path short.
 */
#include "machine/keyboard_controller.h"

namespace ulmak {

std::string_view kbc_fault_name(KbcFault f) {
    switch (f) {
        case KbcFault::None: return "none";
        case KbcFault::NeverReady: return "never-ready";
        case KbcFault::NeverAnswers: return "never-answers";
    }
    return "none";
}

std::optional<KbcFault> kbc_fault_from_name(std::string_view name) {
    for (KbcFault f : {KbcFault::None, KbcFault::NeverReady, KbcFault::NeverAnswers})
        if (kbc_fault_name(f) == name) return f;
    return std::nullopt;
}

// Gate wiring, readiness delay and fault survive a reset.
void KeyboardController::reset() {
    output_port_ = kKbcOutputPortPowerOn;
    out_buf_ = 0;
    obf_ = false;
    answer_.reset();
    expect_output_port_ = false;
    busy_ = 0;
    status_reads_ = 0;
}

std::uint8_t KeyboardController::output_port_read_back() const {
    switch (gate_) {
        case GateWiring::Kbc: break;
        case GateWiring::Masked: return static_cast<std::uint8_t>(output_port_ & ~kKbcOutA20);
        case GateWiring::Unmasked: return static_cast<std::uint8_t>(output_port_ | kKbcOutA20);
    }
    return output_port_;
}

void KeyboardController::put_output_byte(std::uint8_t b) {
    out_buf_ = b;
    obf_ = true;
}

// The controller has taken the last byte written: an answer it prepared
// appears in the output buffer.
void KeyboardController::take_byte() {
    if (answer_) {
        put_output_byte(*answer_);
        answer_.reset();
    }
}

std::uint8_t KeyboardController::read_status() {
    ++status_reads_;
    std::uint8_t st = kStatusSystemFlag | kStatusNotInhibited;
    if (fault_ == KbcFault::NeverReady) {
        st |= kStatusIbf;
    } else if (busy_ > 0) {
        st |= kStatusIbf;
        if (--busy_ == 0) take_byte();
    }
    if (obf_) st |= kStatusObf;
    return st;
}

std::uint8_t KeyboardController::read_data() {
    obf_ = false;
    return out_buf_;
}

void KeyboardController::write_command(std::uint8_t cmd) {
    if (fault_ == KbcFault::NeverReady) return;
    // Any command cancels a pending D1h, so the data byte written next no longer reaches the
    // output port.
    expect_output_port_ = false;
    switch (static_cast<KbcCommand>(cmd)) {
        case KbcCommand::ReadOutputPort:
            if (fault_ != KbcFault::NeverAnswers) answer_ = output_port_read_back();
            break;
        case KbcCommand::WriteOutputPort:
            expect_output_port_ = true;
            break;
    }
    busy_ = ready_delay_;
    // With a delay of 0 the command is taken, and any answer delivered, immediately.
    if (busy_ == 0) take_byte();
}

void KeyboardController::write_data(std::uint8_t value) {
    if (fault_ == KbcFault::NeverReady) return;
    if (expect_output_port_) output_port_ = value;
    expect_output_port_ = false;
    busy_ = ready_delay_;
}

}  // namespace ulmak
