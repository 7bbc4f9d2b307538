/*
 * Writes each TAV page's values in yellow on black. Page 1 reads the processor afresh; pages 2 to
 * 5 show only the register image CC_data, reached by field index through the CC_FIELD member
 * pointers. Region fields come in threes after CCR0 and CCR1: indices 2 to 4 for ARR1, up to 11 to
 * 13 for ARR4.
 */
#include "tav/tav_data.h"

#include "common/console.h"
#include "common/cpu_texts.h"
#include "common/tav_det.h"
#include "common/tav_io.h"
#include "tav/tav_regs.h"

// Indexed by a region's size code. Codes 1 to 14 double from 4 Kbytes, and code 15 stands for 4
// Gbytes.
const str_sizes size_st[16] = {
    {"   Disabled "}, {"   4 Kbytes "}, {"   8 Kbytes "}, {"  16 Kbytes "},
    {"  32 Kbytes "}, {"  64 Kbytes "}, {" 128 Kbytes "}, {" 256 Kbytes "},
    {" 512 Kbytes "}, {"   1 Mbytes "}, {"   2 Mbytes "}, {"   4 Mbytes "},
    {"   8 Mbytes "}, {"  16 Mbytes "}, {"  32 Mbytes "}, {"   4 Gbytes "},
};
const str_sizes* const size_ptr = size_st;

static void yellow_on_black() {
    textbackground(BLACK);
    textcolor(YELLOW);
}

int16_t do_scrn_data_0() {
    yellow_on_black();
    gotoxy(CPU_TYPE_X, CPU_TYPE_Y);
    cprintf("%12s", cpu_type_text(tesk_detect()));
    gotoxy(64, 7);
    uint32_t cr0 = read_cr0();
    cprintf("%08lX", cr0);
    gotoxy(64, 8);
    uint32_t eflags = read_eflags();
    cprintf("%08lX", eflags);
    gotoxy(A20_X, A20_Y);
    cputs(a20_text(read_disc_out_port()));
    gotoxy(CPU_MODE_X, CPU_MODE_Y);
    cputs(cpu_mode_text(cr0, eflags));
    gotoxy(25, 7);
    cputs((cr0 & CR0_PG) == 0 ? " Disabled " : "  Enabled ");
    gotoxy(25, 8);
    // The IOPL field is shifted down by 12 so that it prints as a small number.
    cprintf("%2d ", (int)((eflags & EFLAGS_IOPL) >> 12));
    gotoxy(CACHE_X, CACHE_Y);
    cputs(cache_text(cr0));
    gotoxy(CACHE_MODE_X, CACHE_MODE_Y);
    cputs(cache_mode_text(cr0));
    gotoxy(28, 13);
    cputs((cr0 & CR0_ET) == 0 ? " 387 Disabled " : " 387 Enabled ");
    gotoxy(28, 14);
    cputs((cr0 & CR0_EM) != 0 ? " 387 Emulated with Exception 7 " : " 387 NOT emulated with Exception 7 ");
    return 0;
}

// The eight bits of a register, bit 0 first, at column 10 of their rows.
static void show_bits(int16_t value, const uint8_t rows[8]) {
    yellow_on_black();
    int16_t mask = 1;
    for (int16_t bit = 0; bit < 8; ++bit, mask = (int16_t)(mask << 1)) {
        gotoxy(10, rows[bit]);
        cputs((value & mask) != 0 ? "1" : "0");
    }
}

// The screen row of each bit, bit 0 first. Both registers use column 10.
static const uint8_t CCR0_ROWS[8] = {3, 6, 7, 8, 9, 10, 12, 14};
static const uint8_t CCR1_ROWS[8] = {3, 4, 6, 8, 10, 11, 12, 13};

int16_t do_scrn_data_1() {
    show_bits(CC_data.cache_cfg_0, CCR0_ROWS);
    return 0;
}

int16_t do_scrn_data_2() {
    show_bits(CC_data.cache_cfg_1, CCR1_ROWS);
    return 0;
}

// A region: the image field of its first byte (the other two follow), its
// row on page 4, its CCR1 type bit and the type shown when that bit is set.
struct region_view {
    uint8_t field;
    uint8_t row;
    uint8_t type_mask;
    const char* type_set;
};

// The field index selects a member of CC_FIELD, so it must be below CC_FIELDS.
static int16_t image_byte(int16_t field) {
    return CC_data.*CC_FIELD[field];
}

int16_t do_scrn_data_3() {
    const region_view regions[4] = {
        {2, 4, 0x10, "CWP"},  // ARR1: non_cache_cfg_1_c4 to _c6
        {5, 6, 0x20, "CWP"},  // ARR2
        {8, 8, 0x40, "CWP"},  // ARR3
        {11, 10, 0x80, "SMM"},  // ARR4
    };
    yellow_on_black();
    for (const region_view& r : regions) {
        // The three bytes form a 24-bit value whose low nibble is the size code. Shifting right by
        // 4 drops that nibble, and shifting left by 12 restores A31 to A12. For example, bytes
        // 12h, 34h, 56h give 123456h, then 12345h, then 12345000h, with size code 6 (128 Kbytes).
        uint32_t addr = 0;
        addr |= (uint32_t)image_byte(r.field);
        addr <<= 8;
        addr |= (uint32_t)image_byte(r.field + 1);
        addr <<= 8;
        addr |= (uint32_t)image_byte(r.field + 2);
        addr >>= 4;
        addr <<= 12;
        gotoxy(43, r.row);
        cprintf("%8lx", addr);
    }
    for (const region_view& r : regions) {
        gotoxy(57, r.row);
        // The mask keeps the index within the sixteen entries of the table.
        cprintf("%12s", size_ptr[image_byte(r.field + 2) & 0x0F].str_size);
    }
    for (const region_view& r : regions) {
        gotoxy(75, r.row);
        // Regions whose CCR1 type bit is clear show as NCR.
        cputs((CC_data.cache_cfg_1 & r.type_mask) != 0 ? r.type_set : "NCR");
    }
    return 0;
}

int16_t do_scrn_data_4() {
    // The screen position of each field by index. Each region's three bytes share one row, at
    // columns 51, 54 and 57.
    static const uint8_t COLS[CC_FIELDS] = {51, 51, 51, 54, 57, 51, 54, 57, 51, 54, 57, 51, 54, 57};
    static const uint8_t ROWS[CC_FIELDS] = {3, 5, 8, 8, 8, 10, 10, 10, 12, 12, 12, 14, 14, 14};
    yellow_on_black();
    for (int16_t i = 0; i < CC_FIELDS; ++i) {
        gotoxy(COLS[i], ROWS[i]);
        // Each field is printed as its 16-bit pattern, so a value above FFh takes more than two
        // columns.
        cprintf("%02X", (unsigned)(uint16_t)(CC_data.*CC_FIELD[i]));
    }
    return 0;
}
