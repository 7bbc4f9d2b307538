// One simulated Ulmak board: processor, memory with the A20 gate, the 8042
// and the POST port. Everything a program can observe comes from one
// instance; nothing is global.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/bus_event.h"
#include "machine/diskette.h"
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
    const DisketteDrives& diskettes() const { return diskettes_; }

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

    // --- diskette drives A: (0) and B: (1) ---------------------------------
    // Inserting or ejecting a diskette keeps the drive's BIOS media-state
    // byte (0040:0090h for A:, 0040:0091h for B:) up to date in memory:
    // the format's value while a diskette is in, 0 when the drive is empty.
    static constexpr std::uint32_t kMediaStateA = 0x490;
    bool insert_diskette(unsigned unit, const std::string& path, std::string& error);
    void load_diskette(unsigned unit, std::string path, const DisketteFormat* format);
    void eject_diskette(unsigned unit);
    // Writes every drive's media-state byte into the BIOS data area.
    void update_media_state();

    // The absolute disk read (DOS interrupt 25h): count sectors from
    // logical sector first of drive (0 = A:, 1 = B:) to physical address
    // linear, carried out by the DMA controller one sector at a time.
    // 0, or the DOS error code: 01h no such drive, 02h drive not ready,
    // 08h sector not found, 0Bh read fault, 0Ch a transfer that crosses a
    // 64 KB boundary (refused before anything is written, as the DMA
    // controller's address counter cannot carry into the page register).
    std::uint16_t disk_read(std::uint8_t drive, std::uint16_t count, std::uint16_t first, std::uint32_t linear);
    // A bus master's write to memory: physical addresses, past the A20
    // gate and the processor's cache.
    void dma_write(std::uint32_t phys, const std::uint8_t* data, std::size_t len);

private:
    void record(BusOp op, std::uint32_t addr = 0, std::uint32_t value = 0) {
        if (recorder_ != nullptr) recorder_->push_back(BusEvent{op, addr, value});
    }

    Processor cpu_;
    KeyboardController kbc_;
    Memory memory_;
    PostPort post_;
    DisketteDrives diskettes_;
    std::vector<BusEvent>* recorder_ = nullptr;
};

}  // namespace ulmak
