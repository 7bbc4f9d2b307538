// The 80 x 25 colour text screen and the keyboard, cell by cell: what the
// console layer is built on. Columns and rows here are 0-based screen
// coordinates; a cell is a code page 437 character and an attribute byte.
#ifndef ULMAK_PLATFORM_SCREEN_H
#define ULMAK_PLATFORM_SCREEN_H

#include <stdint.h>

enum { SCREEN_COLS = 80, SCREEN_ROWS = 25 };

// Scan codes of the keys without a character: key_read delivers 0, then
// one of these (the PC keyboard's set 1 codes, as the BIOS reports them).
enum {
    SCAN_F1 = 0x3B, SCAN_F2 = 0x3C, SCAN_F3 = 0x3D, SCAN_F4 = 0x3E, SCAN_F5 = 0x3F,
    SCAN_F6 = 0x40, SCAN_F7 = 0x41, SCAN_F8 = 0x42, SCAN_F9 = 0x43, SCAN_F10 = 0x44,
    SCAN_HOME = 0x47, SCAN_UP = 0x48, SCAN_PGUP = 0x49, SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D,
    SCAN_END = 0x4F, SCAN_DOWN = 0x50, SCAN_PGDN = 0x51, SCAN_INS = 0x52, SCAN_DEL = 0x53
};

// Scan codes of the keys with a control character or a blank, which the
// BIOS keyboard service reports beside the character (key_read gives only
// the character).
enum { SCAN_ESC = 0x01, SCAN_BKSP = 0x0E, SCAN_TAB = 0x0F, SCAN_ENTER = 0x1C, SCAN_SPACE = 0x39 };

// Cursor shapes.
enum { CURSOR_NONE = 0, CURSOR_SOLID = 1, CURSOR_NORMAL = 2 };

void screen_put(uint8_t col, uint8_t row, uint8_t ch, uint8_t attr);
// n cells of one row from col (col + n <= SCREEN_COLS), all ch in attr.
void screen_fill(uint8_t col, uint8_t row, uint8_t ch, uint8_t n, uint8_t attr);
// The characters of text from col of one row, all in attr, up to n cells
// (col + n <= SCREEN_COLS): text ends early at its first NUL or at a
// character that moves the cursor (CR, LF, BS, BEL), which is not
// written. Gives the number of cells written.
uint8_t screen_write_text(uint8_t col, uint8_t row, const char* text, uint8_t n, uint8_t attr);
// n cells in screen order from (col, row), row after row (the screen's
// last cell at most), to or from buf: two bytes a cell, the character,
// then the attribute.
void screen_read_cells(uint8_t col, uint8_t row, uint16_t n, void* buf);
void screen_write_cells(uint8_t col, uint8_t row, uint16_t n, const void* buf);
uint16_t screen_get(uint8_t col, uint8_t row);  // character | attribute << 8
void screen_set_cursor(uint8_t col, uint8_t row);
void screen_set_cursor_shape(uint8_t shape);
void screen_beep();

// Waits for the next byte of keyboard input: a character, or 0 followed by
// the scan code of a key without a character.
uint8_t key_read();

#endif
