// The processor state texts of the main status pages: processor type,
// operating mode, A20 signal, internal cache and cache mode, each decided
// from the detection result, CR0, EFLAGS or the 8042 output port. The
// programs write them in yellow on black at fixed places of page 1.
#ifndef ULMAK_COMMON_CPU_TEXTS_H
#define ULMAK_COMMON_CPU_TEXTS_H

#include <stdint.h>

// Processor type rows, indexed by the detection result (0 or 1), each
// written with "%12s".
extern const char cpu_type_st[2][12];
extern const char (*const cpu_type_ptr)[12];

// Positions in the page box interior (column, row).
enum {
    CPU_TYPE_X = 25, CPU_TYPE_Y = 3,
    CPU_MODE_X = 25, CPU_MODE_Y = 5,
    A20_X = 64, A20_Y = 5,
    CACHE_X = 25, CACHE_Y = 11,
    CACHE_MODE_X = 44, CACHE_MODE_Y = 11,
};

enum : uint32_t {
    CR0_PE = 0x00000001ul, CR0_EM = 0x00000004ul, CR0_ET = 0x00000010ul,
    CR0_NW = 0x20000000ul, CR0_CD = 0x40000000ul, CR0_PG = 0x80000000ul,
    EFLAGS_IOPL = 0x00003000ul, EFLAGS_VM = 0x00020000ul,
};

const char* cpu_type_text(int16_t detected);
const char* cpu_mode_text(uint32_t cr0, uint32_t eflags);
const char* a20_text(uint16_t output_port);
const char* cache_text(uint32_t cr0);
const char* cache_mode_text(uint32_t cr0);

#endif
