// Processor primitives of the DOS build: each one is a single inline
// assembly statement, run in real mode on the processor itself.
//
// The code is 16-bit code produced by g++ -m16 (".code16gcc"): the default
// operand size of push/pop is 32 bits there, so every push and pop below
// names its size. Every statement is volatile and clobbers memory, so the
// compiler neither drops nor reorders port accesses, control register moves
// and cache invalidations against each other or against ordinary stores.
#ifndef ULMAK_PLATFORM_DOS_CPU_DOS_H
#define ULMAK_PLATFORM_DOS_CPU_DOS_H

#include <stdint.h>

// Disables maskable interrupts.
static inline void cpu_cli() {
    __asm__ volatile("cli" ::: "memory");
}

// Enables maskable interrupts.
static inline void cpu_sti() {
    __asm__ volatile("sti" ::: "memory");
}

// in al, dx (in al, imm8 when the port is a constant below 100h).
static inline uint8_t cpu_inb(uint16_t port) {
    uint8_t value;
    __asm__ volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

// out dx, al (out imm8, al when the port is a constant below 100h).
static inline void cpu_outb(uint16_t port, uint8_t value) {
    __asm__ volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

// A short jump to the next instruction: flushes the prefetch queue and
// gives the bus a moment, as after a CR0 write.
static inline void cpu_short_jmp() {
    __asm__ volatile("jmp 1f\n1:" ::: "memory");
}

// mov eax, cr0
static inline uint32_t cpu_read_cr0() {
    uint32_t value;
    __asm__ volatile("movl %%cr0, %0" : "=r"(value) : : "memory");
    return value;
}

// mov cr0, eax
static inline void cpu_write_cr0(uint32_t value) {
    __asm__ volatile("movl %0, %%cr0" : : "r"(value) : "memory");
}

// pushfd / pop eax: the full 32-bit EFLAGS.
static inline uint32_t cpu_read_eflags() {
    uint32_t value;
    __asm__ volatile("pushfl\n\tpopl %0" : "=r"(value) : : "memory");
    return value;
}

// Invalidates the on-chip cache without writing it back.
static inline void cpu_invd() {
    __asm__ volatile("invd" ::: "memory");
}

// The flag probe of the detection routine. The caller's flags are pushed
// first and popped last; between the two captures only moves run, so the
// second capture shows exactly what the division did to the flags.
// The divisor and dividend stay in registers (never stack operands: the
// pushes inside the statement move the stack pointer). AX, CX and DX are
// declared clobbered, so the compiler saves what it keeps there.
static inline void cpu_div_flag_probe(uint16_t dividend, uint16_t divisor,
                                      uint16_t* flags_before, uint16_t* flags_after) {
    uint16_t before;
    uint16_t after;
    __asm__ volatile(
        "pushfw\n\t"
        "movw $0, %%ax\n\t"
        "cmpw %%ax, %%ax\n\t"
        "pushfw\n\t"
        "popw %0\n\t"
        "movw $0, %%dx\n\t"
        "movw %w2, %%ax\n\t"
        "movw %w3, %%cx\n\t"
        "divw %%cx\n\t"
        "pushfw\n\t"
        "popw %1\n\t"
        "popfw"
        : "=&r"(before), "=r"(after)
        : "r"(dividend), "r"(divisor)
        : "ax", "cx", "dx", "cc", "memory");
    *flags_before = before;
    *flags_after = after;
}

// One byte of memory at seg:off, reached through ES; ES is put back
// afterwards, as the rest of the program relies on ES = DS. The offset is
// used as a 16-bit address (BX, SI or DI), so it wraps within the segment.
static inline uint8_t far_read(uint16_t seg, uint16_t off) {
    uint8_t value;
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w1, %%es\n\t"
        "movb %%es:(%w2), %0\n\t"
        "popw %%es"
        : "=q"(value)
        : "r"(seg), "bSD"(off)
        : "memory");
    return value;
}

static inline void far_write(uint16_t seg, uint16_t off, uint8_t value) {
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w0, %%es\n\t"
        "movb %2, %%es:(%w1)\n\t"
        "popw %%es"
        :
        : "r"(seg), "bSD"(off), "q"(value)
        : "memory");
}

// A read of seg:off with CR0 = fill_cr0 for that read alone, CR0 =
// after_cr0 afterwards (platform/dos/fill_read_dos.cpp). The caller has
// disabled interrupts.
uint8_t far_read_filling(uint16_t seg, uint16_t off, uint32_t fill_cr0, uint32_t after_cr0);

// Nothing to hold off: a DOS program is ended only from inside DOS, and a
// test calls DOS for nothing but interrupt 25h, which does not look for
// Ctrl-Break.
static inline void cpu_hold_stops(int) {}

#endif
