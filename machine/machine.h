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

    // Memory as the processor reaches it. Every processor access (the host
    // build's far_read/far_write, and every fetch, data and stack access of
    // a program under the emulation runner) enters here: size is 1, 2 or 4
    // bytes at a linear address (segment * 16 + offset in real mode, up to
    // 10FFEFh), little-endian. The address goes out on the bus with line 20
    // held at 0 while the A20 gate is masked, and the bus answers from the
    // memory map: RAM, or a device mapped over it.
    bool a20_unmasked() const { return kbc_.a20_unmasked(); }
    std::uint32_t bus_address(std::uint32_t linear) const {
        return a20_unmasked() ? linear : (linear & ~(1u << 20));
    }
    std::uint32_t read(std::uint32_t linear, unsigned size, Access kind);
    void write(std::uint32_t linear, unsigned size, std::uint32_t value, Access kind);
    std::uint8_t far_read(std::uint16_t seg, std::uint16_t off) {
        return static_cast<std::uint8_t>(read(real_mode_linear(seg, off), 1, Access::Data));
    }
    void far_write(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
        write(real_mode_linear(seg, off), 1, value, Access::Data);
    }
    static std::uint32_t real_mode_linear(std::uint16_t seg, std::uint16_t off) {
        return (std::uint32_t{seg} << 4) + off;
    }

    // The byte a processor read of a linear address would give now, for
    // tools, fault messages and the emulation runner's look at the next
    // instruction: nothing changes and nothing is recorded.
    std::uint8_t peek(std::uint32_t linear) const;

    // The memory map at a physical address, as the bus holds it: for bus
    // masters, tools and tests. Neither call involves the processor.
    std::uint8_t bus_read(std::uint32_t phys) const;
    void bus_write(std::uint32_t phys, std::uint8_t value);

    // Maps a device over [base, base + size) in place of RAM; the machine
    // does not own it. A null device removes the mapping at base.
    void map_device(std::uint32_t base, std::uint32_t size, MemoryDevice* device);

    // Records every port access, control-register and interrupt-flag
    // operation, and with memory set every processor memory access as well.
    void set_recorder(std::vector<BusEvent>* rec, bool memory = false) {
        recorder_ = rec;
        record_memory_ = rec != nullptr && memory;
    }

private:
    void record(BusOp op, std::uint32_t addr = 0, std::uint32_t value = 0) {
        if (recorder_ != nullptr) recorder_->push_back(BusEvent{op, addr, value});
    }
    void record_memory(BusOp op, std::uint32_t linear, std::uint32_t value, unsigned size, Access kind) {
        if (record_memory_)
            recorder_->push_back(BusEvent{op, linear, value, static_cast<std::uint8_t>(size), kind});
    }
    MemoryDevice* device_at(std::uint32_t phys, std::uint32_t& offset) const;

    struct Mapping {
        std::uint32_t base, size;
        MemoryDevice* device;
    };

    Processor cpu_;
    KeyboardController kbc_;
    Memory memory_;
    PostPort post_;
    std::vector<Mapping> devices_;
    std::vector<BusEvent>* recorder_ = nullptr;
    bool record_memory_ = false;
};

}  // namespace ulmak
