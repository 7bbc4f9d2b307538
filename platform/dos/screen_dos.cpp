// The screen and the keyboard of the DOS build: colour text mode video
// memory at B800h (mode 3, page 0), the cursor through the video BIOS, keys
// through DOS so that a redirected standard input feeds the program.
#include <stdint.h>

#include "platform/cpu.h"
#include "platform/dos/dos_int.h"
#include "platform/dos/screen_dos.h"
#include "platform/out.h"
#include "platform/screen.h"

static const uint16_t VIDEO_SEG = 0xB800;

// Cursor shapes as start and end scan lines of the 8-line colour text
// cell (CH, CL of video BIOS function 01h); bit 5 of CH hides the cursor.
static const uint16_t SHAPE_NONE = 0x2000;
static const uint16_t SHAPE_SOLID = 0x0007;
static const uint16_t SHAPE_NORMAL = 0x0607;

static uint16_t cell_offset(uint8_t col, uint8_t row) {
    return (uint16_t)((row * SCREEN_COLS + col) * 2);
}

// One cell as one word through ES = video memory.
void screen_put(uint8_t col, uint8_t row, uint8_t ch, uint8_t attr) {
    uint16_t di = cell_offset(col, row);
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w[seg], %%es\n\t"
        "movw %w[cell], %%es:(%%di)\n\t"
        "popw %%es"
        :
        : "D"(di), [seg] "r"(VIDEO_SEG), [cell] "r"((uint16_t)(attr << 8 | ch))
        : "memory");
}

// A run of text through ES = video memory, a character and its attribute
// stored as one word a cell, up to a NUL, CR, LF, BS or BEL. Every
// character above CR is stored at once; one at CR or below is looked at
// more closely. The cells left over a multiple of four go one by one, the
// rest four to a turn of the loop; DX holds the end of the text, so that
// after a character looked at closely the run goes on from where it is.
#define SCREEN_STOP_IF_MOVES_CURSOR(stop) \
    "cmpb $13, %%al\n\t"                  \
    "je " stop "\n\t"                     \
    "cmpb $10, %%al\n\t"                  \
    "je " stop "\n\t"                     \
    "cmpb $8, %%al\n\t"                   \
    "je " stop "\n\t"                     \
    "cmpb $7, %%al\n\t"                   \
    "je " stop "\n\t"                     \
    "testb %%al, %%al\n\t"                \
    "jz " stop "\n\t"
#define SCREEN_TEXT_CELL(slow)         \
    "lodsb %%ds:(%%si), %%al\n\t"     \
    "cmpb $13, %%al\n\t"              \
    "jbe " slow "\n\t"                \
    "stosw %%ax, %%es:(%%di)\n\t"

uint8_t screen_write_text(uint8_t col, uint8_t row, const char* text, uint8_t n, uint8_t attr) {
    uint16_t si = (uint16_t)(uintptr_t)text, di = cell_offset(col, row), cx, dx = (uint16_t)(si + n),
             ax = (uint16_t)(attr << 8);
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w[seg], %%es\n"
        "0:\n\t"  // the cells over a multiple of four
        "movw %%dx, %%cx\n\t"
        "subw %%si, %%cx\n\t"
        "andw $3, %%cx\n\t"
        "jz 8f\n"
        "5:\n\t"
        SCREEN_TEXT_CELL("6f")
        "loop 5b\n"
        "8:\n\t"  // four at a time
        "movw %%dx, %%cx\n\t"
        "subw %%si, %%cx\n\t"
        "shrw $2, %%cx\n\t"
        "jz 4f\n"
        "1:\n\t"
        SCREEN_TEXT_CELL("3f")
        SCREEN_TEXT_CELL("3f")
        SCREEN_TEXT_CELL("3f")
        SCREEN_TEXT_CELL("3f")
        "loop 1b\n\t"
        "jmp 4f\n"
        "3:\n\t"  // at CR or below in the loop of four
        SCREEN_STOP_IF_MOVES_CURSOR("9f")
        "stosw %%ax, %%es:(%%di)\n\t"
        "jmp 0b\n"
        "6:\n\t"  // at CR or below, one by one
        SCREEN_STOP_IF_MOVES_CURSOR("9f")
        "stosw %%ax, %%es:(%%di)\n\t"
        "loop 5b\n\t"
        "jmp 8b\n"
        "9:\n\t"  // the character that stops the run is not written
        "decw %%si\n"
        "4:\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "=&c"(cx), "+d"(dx), "+a"(ax)
        : [seg] "r"(VIDEO_SEG)
        : "memory", "cc");
    return (uint8_t)(si - (uint16_t)(uintptr_t)text);
}

#undef SCREEN_TEXT_CELL
#undef SCREEN_STOP_IF_MOVES_CURSOR

void screen_fill(uint8_t col, uint8_t row, uint8_t ch, uint8_t n, uint8_t attr) {
    uint16_t di = cell_offset(col, row), cx = n;
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w[seg], %%es\n\t"
        "rep stosw %%ax, %%es:(%%di)\n\t"
        "popw %%es"
        : "+D"(di), "+c"(cx)
        : [seg] "r"(VIDEO_SEG), "a"((uint16_t)(attr << 8 | ch))
        : "memory");
}

uint16_t screen_get(uint8_t col, uint8_t row) {
    uint16_t cell;
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w[seg], %%es\n\t"
        "movw %%es:(%%si), %w[cell]\n\t"
        "popw %%es"
        : [cell] "=r"(cell)
        : "S"(cell_offset(col, row)), [seg] "r"(VIDEO_SEG)
        : "memory");
    return cell;
}

// Cells to and from video memory as one string move: DS:SI to ES:DI with
// ES = B800h to write, and with DS = B800h, ES = the program's segment to
// read (DS is put back before anything else is reached through it).
void screen_read_cells(uint8_t col, uint8_t row, uint16_t n, void* buf) {
    uint16_t si = cell_offset(col, row), di = (uint16_t)(uintptr_t)buf, cx = n;
    __asm__ volatile(
        "pushw %%ds\n\t"
        "movw %w[seg], %%ds\n\t"
        "rep movsw %%ds:(%%si), %%es:(%%di)\n\t"
        "popw %%ds"
        : "+S"(si), "+D"(di), "+c"(cx)
        : [seg] "r"(VIDEO_SEG)
        : "memory");
}

void screen_write_cells(uint8_t col, uint8_t row, uint16_t n, const void* buf) {
    uint16_t si = (uint16_t)(uintptr_t)buf, di = cell_offset(col, row), cx = n;
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w[seg], %%es\n\t"
        "rep movsw %%ds:(%%si), %%es:(%%di)\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(cx)
        : [seg] "r"(VIDEO_SEG)
        : "memory");
}

// The cursor position as set (row << 8 | column) and whether the video
// BIOS has it. A console write moves the cursor with every character, but
// only where it stands when the program waits for a key, writes through
// DOS or ends can be seen, so the BIOS call is made then.
static uint16_t cursor_pos;
static bool cursor_shown = true;

void screen_set_cursor(uint8_t col, uint8_t row) {
    cursor_pos = (uint16_t)((row << 8) | col);
    cursor_shown = false;
    screen_pending_cursor = screen_show_cursor;
}

// Video BIOS function 02h: cursor position of page 0 (DH row, DL column).
// DOS's console device writes standard output at this position. Until the
// program first sets it, the cursor stays where the program found it.
void screen_show_cursor() {
    if (cursor_shown) return;
    dos_regs r = {0x0200, 0, 0, cursor_pos};
    dos_int<0x10>(r);
    cursor_shown = true;
    screen_pending_cursor = 0;
}

// Video BIOS function 01h: cursor shape (CH start line, CL end line).
void screen_set_cursor_shape(uint8_t shape) {
    uint16_t lines = shape == CURSOR_NONE ? SHAPE_NONE : shape == CURSOR_SOLID ? SHAPE_SOLID : SHAPE_NORMAL;
    dos_regs r = {0x0100, 0, lines, 0};
    dos_int<0x10>(r);
}

// Video BIOS function 0Eh with BEL: the BIOS sounds the speaker and leaves
// the cursor and the screen alone. Never through DOS: standard output may
// be redirected to a file.
void screen_beep() {
    dos_regs r = {0x0E07, 0, 0, 0};
    dos_int<0x10>(r);
}

// DOS function 44h, subfunction 00h: the device information word of
// handle 0; bit 7 is set for a character device (the console), clear for
// a file that standard input is redirected from.
static bool stdin_is_file() {
    dos_regs r = {0x4400, 0, 0, 0};
    return !dos_int<0x21>(r) && (r.dx & 0x80) == 0;
}

// DOS function 44h, subfunction 06h: input status of handle 0; for a file,
// AL is 0 once its end has been reached.
static bool stdin_at_end() {
    dos_regs r = {0x4406, 0, 0, 0};
    return !dos_int<0x21>(r) && (r.ax & 0xFF) == 0;
}

// DOS function 40h to handle 2, standard error.
static void write_stderr(const char* text, uint16_t len) {
    screen_show_cursor();
    dos_regs r = {0x4000, 2, len, (uint16_t)(uintptr_t)text};
    dos_int<0x21>(r);
}

// DOS function 07h: one byte of standard input, no echo, no Ctrl-C check.
// From the keyboard a key without a character comes as 0, then its scan
// code on the next call. At the end of a redirected file the function would
// hand back the last byte again and again, so the end is checked first: a
// key script that has run out ends the program with status 125. (Input
// status alone cannot tell: on the console it reads 0 whenever no key is
// waiting.)
uint8_t key_read() {
    screen_show_cursor();
    if (stdin_is_file() && stdin_at_end()) {
        static const char EXHAUSTED[] = "key script exhausted\r\n";
        write_stderr(EXHAUSTED, sizeof EXHAUSTED - 1);
        plat_exit(125);
    }
    dos_regs r = {0x0700, 0, 0, 0};
    dos_int<0x21>(r);
    return (uint8_t)r.ax;
}
