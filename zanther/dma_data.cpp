/*
 * Draws the status page's processor values and the two result windows of a test run. Each window
 * reads the 512-byte test region through cache_hold_read into its own buffer, counts the bytes
 * that differ from the all-55h reference, dumps rows of the region and prints a verdict. The
 * before window passes when nothing differs, the after window when something does. The after
 * window can first read a diskette sector into the region through do_dma.
 */
#include "zanther/dma_data.h"

#include "common/cache_hold.h"
#include "common/console.h"
#include "common/cpu_texts.h"
#include "common/frame.h"
#include "common/tav_det.h"
#include "common/tav_io.h"
#include "platform/cpu.h"

int16_t cpu = 0;

#define U4 0x55, 0x55, 0x55, 0x55
#define U16 U4, U4, U4, U4
#define U64 U16, U16, U16, U16
#define U256 U64, U64, U64, U64
// Two blocks of 256 bytes of 55h make up the 512-byte reference.
const uint8_t ref_buf[TEST_SIZE] = {U256, U256};
#undef U4
#undef U16
#undef U64
#undef U256

uint8_t before_buf[TEST_SIZE];
uint8_t after_buf[TEST_SIZE];

#define C4_9 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
#define C4_10 C4_9 "\xC4"
#define C4_13 C4_10 "\xC4\xC4\xC4"
#define BLANK_9 " \r\n \r\n \r\n \r\n \r\n \r\n \r\n \r\n "

static const char BEFORE_TEXT[] =
    "    Cache Memory Before DMA \r\n"
    " " C4_9 " memory w/r " C4_13 "\r\n" BLANK_9;

static const char AFTER_TEXT[] =
    "      Cache Memory After DMA \r\n"
    " " C4_9 " floppy sector 0 " C4_10 "\r\n" BLANK_9;

static void yellow_on_black() {
    textbackground(BLACK);
    textcolor(YELLOW);
}

int16_t do_scrn_data_0() {
    yellow_on_black();
    gotoxy(CPU_TYPE_X, CPU_TYPE_Y);
    cpu = tesk_detect();
    cprintf("%12s", cpu_type_text(cpu));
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

// Reads the test region into buf, byte by byte upward; the number of
// bytes that differ from the pattern.
static int16_t compare_region(uint8_t* buf) {
    int16_t compare_val = 0;
    for (uint16_t off = 0; off < TEST_SIZE; ++off) {
        buf[off] = cache_hold_read(TEST_SEGMENT, (uint16_t)(TEST_OFFSET + off));
        if (buf[off] != ref_buf[off]) ++compare_val;
    }
    return compare_val;
}

static void dump_rows() {
    yellow_on_black();
    for (int16_t r = DUMP_FIRST_ROW; r <= DUMP_LAST_ROW; ++r)
        dump_mem(TEST_SEGMENT, (uint16_t)(TEST_OFFSET + DUMP_BYTES * (r - DUMP_FIRST_ROW)), DUMP_BYTES, DUMP_X1,
                 DUMP_X2, DUMP_X3, r);
}

static void verdict(bool passed) {
    textbackground(BLACK);
    textcolor(GREEN | BLINK);
    gotoxy(30, 1);
    cputs(passed ? " PASSED " : " FAILED ");
}

int16_t do_scrn_data_1(int16_t lr, int16_t run_tst, int16_t drv) {
    if (lr == 0) {
        win_box(1, 2, 40, 18, WHITE, BLUE);
        gotoxy(1, 1);
        cputs(BEFORE_TEXT);
        int16_t compare_val = compare_region(before_buf);
        dump_rows();
        verdict(compare_val == 0);
        return 0;
    }
    int16_t flop_rdy = 0;
    // Any drive other than 0 is read as drive 1.
    if (run_tst != 0) flop_rdy = do_dma(drv == 0 ? 0 : 1);
    int16_t compare_val = compare_region(after_buf);
    win_box(41, 2, 80, 18, WHITE, BLUE);
    gotoxy(1, 1);
    cputs(AFTER_TEXT);
    dump_rows();
    // The verdict is reversed here: any differing byte gives PASSED, no differing byte gives
    // FAILED.
    verdict(compare_val > 0);
    return flop_rdy;
}

int16_t dump_mem(uint16_t segment_1, uint16_t offset_1, int16_t num_of_bytes, int16_t x1, int16_t x2, int16_t x3,
                 int16_t y1) {
    textbackground(BLACK);
    textcolor(YELLOW);
    gotoxy(x1, y1);
    cprintf("%04X:%04X", (unsigned)segment_1, (unsigned)offset_1);
    gotoxy(x2, y1);
    cputs(" ");
    // Each byte is read from memory again as it is printed, so the dump shows memory at print
    // time, not the buffer that compare_region filled.
    for (int16_t i = 0; i < num_of_bytes; ++i)
        cprintf("%02X ", (unsigned)cache_hold_read(segment_1, (uint16_t)(offset_1 + i)));
    gotoxy(x3, y1);
    for (int16_t i = 0; i < num_of_bytes; ++i) {
        uint8_t b = cache_hold_read(segment_1, (uint16_t)(offset_1 + i));
        // Bytes from 20h to 7Fh print as themselves and every other byte as a dot.
        cprintf("%c", (b >= 0x20 && b <= 0x7F) ? (int)b : '.');
    }
    return num_of_bytes;
}
