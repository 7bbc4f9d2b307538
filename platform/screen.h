// The 80 x 25 colour text screen and the keyboard, cell by cell: what the
// console layer is built on. Columns and rows here are 0-based screen
// coordinates; a cell is a code page 437 character and an attribute byte.
#ifndef ULMAK_PLATFORM_SCREEN_H
#define ULMAK_PLATFORM_SCREEN_H

#include <stdint.h>

enum { SCREEN_COLS = 80, SCREEN_ROWS = 25 };

// Cursor shapes.
enum { CURSOR_NONE = 0, CURSOR_SOLID = 1, CURSOR_NORMAL = 2 };

void screen_put(uint8_t col, uint8_t row, uint8_t ch, uint8_t attr);
uint16_t screen_get(uint8_t col, uint8_t row);  // character | attribute << 8
void screen_set_cursor(uint8_t col, uint8_t row);
void screen_set_cursor_shape(uint8_t shape);
void screen_beep();

// Waits for the next byte of keyboard input: a character, or 0 followed by
// the scan code of a key without a character.
uint8_t key_read();

#endif
