#include "quilvare/a20_data.h"

#include "common/cache_hold.h"
#include "common/console.h"
#include "common/cpu_texts.h"
#include "common/tav_det.h"
#include "common/tav_io.h"
#include "platform/cpu.h"
#include "platform/dos_info.h"

static void yellow_on_black() {
    textbackground(BLACK);
    textcolor(YELLOW);
}

int16_t do_scrn_data_0() {
    yellow_on_black();
    gotoxy(CPU_TYPE_X, CPU_TYPE_Y);
    cprintf("%12s", cpu_type_text(tesk_detect()));
    uint32_t cr0 = read_cr0();
    uint32_t eflags = read_eflags();
    gotoxy(A20_X, A20_Y);
    cputs(a20_text(read_disc_out_port()));
    gotoxy(CPU_MODE_X, CPU_MODE_Y);
    cputs(cpu_mode_text(cr0, eflags));
    gotoxy(CACHE_X, CACHE_Y);
    cputs(cache_text(cr0));
    gotoxy(CACHE_MODE_X, CACHE_MODE_Y);
    cputs(cache_mode_text(cr0));
    return 0;
}

// One result row: the address read, the gate value written before the
// read, whether the gate must then be unmasked, the message shown when it
// is not so, the gate texts for the bit read back, and the physical
// address and byte expected.
struct a20_row {
    uint8_t y;
    uint16_t segment, offset;
    uint8_t gate_value;
    uint8_t want_unmasked;
    const char* message;
    const char* unmasked_text;
    const char* masked_text;
    uint8_t mask_bit_20;  // the address as the masked gate delivers it
    uint8_t expected;
};

static const char UNMASKED[] = " Unmasked ";
static const char MASKED[] = "  Masked  ";

static const a20_row ROWS[4] = {
    {9, A20_SEGMENT_1, A20_OFFSET_1, A20_UNMASKED, 1, "Cannot set A20 to Unmasked ", UNMASKED, "Masked", 0, A20_DATA_1},
    {10, A20_SEGMENT_2, A20_OFFSET_2, A20_UNMASKED, 1, "Cannot set A20 to Unmasked ", UNMASKED, MASKED, 0, A20_DATA_2},
    {12, A20_SEGMENT_1, A20_OFFSET_1, A20_MASKED, 0, "Cannot clr A20 to masked ", UNMASKED, MASKED, 0, A20_DATA_1},
    {13, A20_SEGMENT_2, A20_OFFSET_2, A20_MASKED, 0, "Cannot set A20 to masked ", UNMASKED, MASKED, 1, A20_DATA_1},
};

// Columns of the six cells of a result row.
enum { X1 = 5, X2 = 20, X3 = 34, X4 = 48, X5 = 58, X6 = 67 };

static uint32_t physical(uint16_t segment, uint16_t offset) {
    return ((uint32_t)segment << 4) + offset;
}

static const char HMA_TEXT_1[] = " DOS is loaded in the high memory area: masking the A20 gate ";
static const char HMA_TEXT_2[] = " would take its code away. The test is not run.              ";

int16_t do_scrn_data_1() {
    if (dos_in_hma() != 0) {
        yellow_on_black();
        gotoxy(X1, 9);
        cputs(HMA_TEXT_1);
        gotoxy(X1, 10);
        cputs(HMA_TEXT_2);
        return 0;
    }

    uint8_t data_tmp = 0xFF;
    uint32_t phys_addr = 0;
    uint16_t disc_out_port_val = 0;

    // From the saving reads to the last row only the test's own reads load
    // lines (CR0 is the user's again once the bytes are back).
    cache_hold();

    // The two bytes the test overwrites belong to others (a printer port
    // of the BIOS data area, and whatever lives in the high memory area):
    // each is read where the test reaches it, to be put back at the end.
    // Plain reads while the cache is held load no line, so no row sees
    // a line of them.
    write_disc_out_port(A20_UNMASKED);
    uint8_t saved_2 = far_read(A20_SEGMENT_2, A20_OFFSET_2);
    write_disc_out_port(A20_MASKED);
    uint8_t saved_1 = far_read(A20_SEGMENT_1, A20_OFFSET_1);

    // Preparation: the lower address with the gate masked, the upper one
    // with it unmasked.
    write_disc_out_port(A20_MASKED);
    far_write(A20_SEGMENT_1, A20_OFFSET_1, A20_DATA_1);
    write_disc_out_port(A20_UNMASKED);
    far_write(A20_SEGMENT_2, A20_OFFSET_2, A20_DATA_2);

    yellow_on_black();
    gotoxy(28, 4);
    cprintf(" %08lX ", physical(A20_SEGMENT_1, A20_OFFSET_1));
    gotoxy(56, 4);
    cprintf(" %02X ", (unsigned)A20_DATA_1);
    gotoxy(28, 5);
    cprintf(" %08lX ", physical(A20_SEGMENT_2, A20_OFFSET_2));
    gotoxy(56, 5);
    cprintf(" %02X ", (unsigned)A20_DATA_2);

    for (int16_t i = 0; i < 4; ++i) {
        const a20_row& r = ROWS[i];
        yellow_on_black();
        gotoxy(X1, r.y);
        cprintf(" %04X:%04X ", (unsigned)r.segment, (unsigned)r.offset);
        write_disc_out_port(r.gate_value);
        disc_out_port_val = (uint16_t)(read_disc_out_port() & A20_GATE_BIT);
        // The message stands right after the address cell; the cells
        // written at their columns cover most of it.
        if ((disc_out_port_val != 0) != (r.want_unmasked != 0)) cputs(r.message);
        gotoxy(X2, r.y);
        cputs(disc_out_port_val != 0 ? r.unmasked_text : r.masked_text);
        phys_addr = physical(r.segment, r.offset);
        if (r.mask_bit_20) phys_addr &= ~((uint32_t)1 << 20);
        gotoxy(X3, r.y);
        cprintf(" %08lX ", phys_addr);
        gotoxy(X4, r.y);
        cprintf(" %02X ", (unsigned)r.expected);
        data_tmp = cache_hold_read(r.segment, r.offset);
        gotoxy(X5, r.y);
        cprintf(" %02X ", (unsigned)data_tmp);
        textcolor(GREEN + BLINK);
        gotoxy(X6, r.y);
        cputs(r.expected == data_tmp ? " PASSED " : " FAILED ");
        // After the last row the attribute stays blinking green.
        if (i != 3) yellow_on_black();
    }

    // The two bytes back as they were, the upper one first: where the gate
    // cannot be unmasked its write reaches the lower byte, which the last
    // write then sets right. The gate is left masked.
    write_disc_out_port(A20_UNMASKED);
    far_write(A20_SEGMENT_2, A20_OFFSET_2, saved_2);
    write_disc_out_port(A20_MASKED);
    far_write(A20_SEGMENT_1, A20_OFFSET_1, saved_1);
    cache_release();
    return 0;
}
