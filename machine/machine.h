// One simulated Ulmak board: processor, memory with the A20 gate, the 8042
// and the POST port. Everything a program can observe comes from one
// instance; nothing is global.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/bus_event.h"
#include "machine/keyboard_controller.h"
#include "machine/memory.h"
#include "machine/post_port.h"
#include "machine/processor.h"

namespace ulmak {

class Machine {
public:
    Machine() = default;

    Processor& cpu() { return cpu_; }
    const Processor& cpu() const { return cpu_; }
    KeyboardController& kbc() { return kbc_; }
    const KeyboardController& kbc() const { return kbc_; }
    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    PostPort& post() { return post_; }
    const PostPort& post() const { return post_; }

    // Power-on state: processor model kept unless given, registers 00h,
    // CR0 00000010h, EFLAGS 00000202h, 8042 output port DDh, memory clear.
    void power_on();
    void power_on(CpuModel model);

    // The processor's view of the bus. Every call is recorded when a
    // recorder is set.
    std::uint8_t io_read(std::uint16_t port);
    void io_write(std::uint16_t port, std::uint8_t value);
    void cli();
    void sti();
    void invd();
    void short_jmp();
    std::uint32_t read_cr0();
    void write_cr0(std::uint32_t value);
    std::uint32_t read_eflags();
    // The detection probe: flags after "cmp r,r" and after the division.
    void div_flag_probe(std::uint16_t dividend, std::uint16_t divisor, std::uint16_t* before,
                        std::uint16_t* after);

    // Memory as the processor reaches it: real-mode seg:off, with address
    // line 20 held at 0 while the gate is masked.
    bool a20_unmasked() const { return kbc_.a20_unmasked(); }
    std::uint32_t bus_address(std::uint32_t linear) const {
        return a20_unmasked() ? linear : (linear & ~(1u << 20));
    }
    std::uint8_t far_read(std::uint16_t seg, std::uint16_t off);
    void far_write(std::uint16_t seg, std::uint16_t off, std::uint8_t value);
    // The same at a linear address (segment * 16 + offset, up to 10FFEFh
    // in real mode), for an emulated processor that forms its addresses
    // itself.
    std::uint8_t mem_read(std::uint32_t linear);
    void mem_write(std::uint32_t linear, std::uint8_t value);

    void set_recorder(std::vector<BusEvent>* rec) { recorder_ = rec; }

private:
    void record(BusOp op, std::uint32_t addr = 0, std::uint32_t value = 0) {
        if (recorder_ != nullptr) recorder_->push_back(BusEvent{op, addr, value});
    }

    Processor cpu_;
    KeyboardController kbc_;
    Memory memory_;
    PostPort post_;
    std::vector<BusEvent>* recorder_ = nullptr;
};

}  // namespace ulmak
