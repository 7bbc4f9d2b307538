// The absolute disk read and the program's memory block, through DOS.
#include <stdint.h>

#include "platform/disk.h"
#include "platform/mem.h"

// The paragraphs from the PSP to the top of the stack (dos.ld).
extern "C" char __mem_paras[];

// Interrupt 25h takes AL drive, CX count, DX first sector, DS:BX buffer;
// it may change every register but the segment registers and returns
// with the caller's flags word still on the stack, which is taken off
// here before the carry flag is looked at (POP leaves the flags alone).
uint16_t disk_read_abs(uint8_t drive, uint16_t count, uint16_t first, uint16_t seg, uint16_t off) {
    uint16_t ax = drive, bx = off, cx = count, dx = first, si = seg;
    __asm__ volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "movw %%si, %%ds\n\t"
        "int $0x25\n\t"
        "popw %%si\n\t"
        "popw %%ds\n\t"
        "popl %%ebp\n\t"
        "sbbw %%cx, %%cx\n\t"
        "cld"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si)
        :
        : "edi", "cc", "memory");
    return cx != 0 ? (uint16_t)(ax & 0xFF) : 0;
}

// The block starts at the PSP (CS in the tiny model); DOS function 4Ah
// with ES = PSP (ES = DS = CS throughout) sets its size.
uint16_t mem_claim(uint16_t seg, uint16_t paras) {
    uint16_t psp;
    __asm__ volatile("movw %%cs, %0" : "=r"(psp));
    uint32_t own = (uint32_t)psp + (uint16_t)(uintptr_t)__mem_paras;
    uint32_t end = (uint32_t)seg + paras;
    if (seg < own || end - psp > 0xFFFFu) return 0;
    uint16_t ax = 0x4A00, carry;
    __asm__ volatile(
        "int $0x21\n\t"
        "sbbw %w1, %w1"
        : "+a"(ax), "=r"(carry)
        : "b"((uint16_t)(end - psp))
        : "cc", "memory");
    return carry == 0 ? 1 : 0;
}
