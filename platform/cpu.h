// Processor primitives: the only way program code reaches ports, control
// registers, the cache and memory at a segment:offset address.
//
// On DOS each primitive is one inline assembly statement (platform/dos).
// On the host each one is a call into the simulated machine (platform/host).
#ifndef ULMAK_PLATFORM_CPU_H
#define ULMAK_PLATFORM_CPU_H

#include <stdint.h>

#if defined(ULMAK_DOS)
#include "dos/cpu_dos.h"
#else

void cpu_cli();                               // disable maskable interrupts
void cpu_sti();                               // enable maskable interrupts
uint8_t cpu_inb(uint16_t port);               // in al, dx
void cpu_outb(uint16_t port, uint8_t value);  // out dx, al
void cpu_short_jmp();                         // jmp $+2, a bus delay
uint32_t cpu_read_cr0();                      // mov eax, cr0
void cpu_write_cr0(uint32_t value);           // mov cr0, eax
uint32_t cpu_read_eflags();                   // pushfd / pop eax
void cpu_invd();                              // invd

// The flag probe of the detection routine: compare a zeroed register with
// itself, capture FLAGS, divide the 32-bit value 0:dividend by divisor as
// one unsigned 16-bit division, capture FLAGS again. The caller's registers
// and flags are preserved; quotient and remainder are discarded.
void cpu_div_flag_probe(uint16_t dividend, uint16_t divisor,
                        uint16_t* flags_before, uint16_t* flags_after);

// One byte of memory at seg:off (real-mode address, 16-bit offset).
uint8_t far_read(uint16_t seg, uint16_t off);
void far_write(uint16_t seg, uint16_t off, uint8_t value);

// One byte at seg:off read with CR0 = fill_cr0, then CR0 = after_cr0:
// mov cr0, fill_cr0 / mov al, es:[off] / mov cr0, after_cr0, with
// interrupts disabled by the caller and no other access of memory in
// between. On DOS the three instructions run from a copy of their own
// placed where nothing the processor fetches while they run can take a
// line slot of memory in the lower half of a kilobyte, or a set of the
// two-way cache with the first 16 bytes of either half (platform/dos).
uint8_t far_read_filling(uint16_t seg, uint16_t off, uint32_t fill_cr0, uint32_t after_cr0);

// Nonzero while the program has changed the processor's state for a test
// and not yet put it back: a request to end the program (SIGINT, SIGTERM,
// SIGHUP) waits until it is called with 0. On DOS nothing ends a program
// between two of its own DOS calls, and a test makes none but interrupt
// 25h, which never calls the Ctrl-Break handler.
void cpu_hold_stops(int held);

#endif

#endif
