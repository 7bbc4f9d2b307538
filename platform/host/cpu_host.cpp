// The processor primitives on the simulated machine.
#include <cstdio>

#include "platform/cpu.h"
#include "platform/host/seam.h"

using ulmak::host::machine;
using ulmak::host::poll_signals;

void cpu_cli() {
    poll_signals();
    machine().cli();
}

void cpu_sti() {
    poll_signals();
    machine().sti();
}

uint8_t cpu_inb(uint16_t port) {
    poll_signals();
    return machine().io_read(port);
}

void cpu_outb(uint16_t port, uint8_t value) {
    poll_signals();
    machine().io_write(port, value);
}

void cpu_short_jmp() {
    machine().short_jmp();
}

uint32_t cpu_read_cr0() {
    return machine().read_cr0();
}

void cpu_write_cr0(uint32_t value) {
    // A 486 refuses NW without CD, and PG without PE, with a general
    // protection fault, which a real-mode program does not survive: the run
    // stops, as under the emulation runner.
    if (!machine().write_cr0(value)) {
        std::fprintf(stderr, "general protection fault: CR0 %08X %s\n", static_cast<unsigned>(value),
                     ulmak::Machine::cr0_refusal(value));
        ulmak::host::console().finish(3);
    }
}

uint32_t cpu_read_eflags() {
    return machine().read_eflags();
}

void cpu_invd() {
    machine().invd();
}

void cpu_div_flag_probe(uint16_t dividend, uint16_t divisor, uint16_t* flags_before,
                        uint16_t* flags_after) {
    machine().div_flag_probe(dividend, divisor, flags_before, flags_after);
}

uint8_t far_read(uint16_t seg, uint16_t off) {
    poll_signals();
    return machine().far_read(seg, off);
}

void far_write(uint16_t seg, uint16_t off, uint8_t value) {
    poll_signals();
    machine().far_write(seg, off, value);
}

uint8_t far_read_filling(uint16_t seg, uint16_t off, uint32_t fill_cr0, uint32_t after_cr0) {
    poll_signals();
    cpu_write_cr0(fill_cr0);
    uint8_t value = machine().far_read(seg, off);
    cpu_write_cr0(after_cr0);
    return value;
}

void cpu_hold_stops(int held) {
    ulmak::host::hold_stops(held != 0);
}
