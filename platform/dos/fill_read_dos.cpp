// A read made with the cache filling while the rest of the program runs
// with it held (common/cache_hold).
//
// Between the two CR0 writes the processor fetches the instructions that
// follow the first one through its cache, and they load lines like any
// other fetch. So they run from a copy placed, whatever segment DOS loaded
// the program at, in the upper half of a kilobyte, at offset 544 to 960:
// with the 32 bytes a 486 may prefetch past them, every line they can load
// lies at offsets 544 to 1023. Direct mapped (256 slots of 4 bytes, one
// kilobyte), those are slots 136 to 255, never one of memory in the lower
// half of a kilobyte, such as the test region at 80000h-801FFh. Two-way
// (128 sets, half a kilobyte), they are sets 8 to 127: one line a set
// beside whatever the test loads there, and never the set of the first 32
// bytes of either half, where the A20 test's line of 0040Ah and 10040Ah
// lies. Neither depends on where the compiler, the linker or DOS put the
// code and the stack.
#include <stdint.h>

#include "platform/cpu.h"

extern "C" const char fill_read_code[];
extern "C" const char fill_read_end[];

enum : uint16_t { FIRST = 544, LAST = 960, KB = 1024 };

// FIRST - 1 bytes before a place in range at worst, and the code.
static uint8_t room[KB - LAST - 1 + FIRST + 32];
static uint16_t entry = 0;  // offset of the copy, 0 until it is made

static uint16_t fill_read_entry() {
    if (entry != 0) return entry;
    uint16_t cs;
    __asm__ volatile("movw %%cs, %0" : "=r"(cs));
    uint16_t at = (uint16_t)(uintptr_t)room;
    uint16_t in_kb = (uint16_t)((((uint32_t)cs << 4) + at) % KB);
    uint16_t skip = in_kb < FIRST ? (uint16_t)(FIRST - in_kb) : in_kb > LAST ? (uint16_t)(KB - in_kb + FIRST) : 0;
    uint8_t* copy = room + skip;
    uint8_t* to = copy;
    for (const char* p = fill_read_code; p != fill_read_end; ++p) *to++ = (uint8_t)*p;
    entry = (uint16_t)(uintptr_t)copy;
    return entry;
}

uint8_t far_read_filling(uint16_t seg, uint16_t off, uint32_t fill_cr0, uint32_t after_cr0) {
    uint32_t code = fill_read_entry();
    uint8_t value;
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w[seg], %%es\n\t"
        "calll *%[code]\n\t"
        "popw %%es"
        : "=c"(value)
        : [seg] "r"(seg), "b"(off), "a"(fill_cr0), "d"(after_cr0), [code] "S"(code)
        : "memory");
    return value;
}
