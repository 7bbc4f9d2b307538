// The absolute disk read and the program's memory block, through DOS.
#include <stdint.h>

#include "platform/disk.h"
#include "platform/dos/dos_int.h"
#include "platform/mem.h"

// The paragraphs from the PSP to the top of the stack (dos.ld).
extern "C" char __mem_paras[];

// Interrupt 25h: AL drive, CX count, DX first sector, DS:BX buffer; the
// flags word it leaves on the stack is dropped before the carry flag is
// looked at. On a failure AL holds the DOS error code.
uint16_t disk_read_abs(uint8_t drive, uint16_t count, uint16_t first, uint16_t seg, uint16_t off) {
    dos_regs r = {drive, off, count, first};
    bool failed = dos_int_ds<0x25, DOS_INT_FLAGS_LEFT>(r, seg);
    return failed ? (uint16_t)(r.ax & 0xFF) : 0;
}

// The block starts at the PSP (CS in the tiny model); DOS function 4Ah
// with ES = PSP (ES = DS = CS throughout) sets its size.
uint16_t mem_claim(uint16_t seg, uint16_t paras) {
    uint16_t psp;
    __asm__ volatile("movw %%cs, %0" : "=r"(psp));
    uint32_t own = (uint32_t)psp + (uint16_t)(uintptr_t)__mem_paras;
    uint32_t end = (uint32_t)seg + paras;
    if (seg < own || end - psp > 0xFFFFu) return 0;
    dos_regs r = {0x4A00, (uint16_t)(end - psp), 0, 0};
    return dos_int<0x21>(r) ? 0 : 1;
}
