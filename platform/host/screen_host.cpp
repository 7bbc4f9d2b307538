// The cell-level screen and the keyboard on the host: the bound console.
#include <cstdio>

#include "platform/host/seam.h"
#include "platform/screen.h"

using ulmak::host::console;

// The host's cell-level screen calls go to the bound console; console() aborts when none is bound,
// so a primitive called outside a run or test binding ends the process.
void screen_put(uint8_t col, uint8_t row, uint8_t ch, uint8_t attr) {
    console().put(col, row, ch, attr);
}

void screen_fill(uint8_t col, uint8_t row, uint8_t ch, uint8_t n, uint8_t attr) {
    for (uint8_t i = 0; i < n; ++i) console().put((uint8_t)(col + i), row, ch, attr);
}

// Stops before the first NUL, CR, LF, BS or BEL and returns how many cells it wrote: "AB\n" with n
// 5 puts A and B and returns 2. col + i is narrowed to uint8_t, so callers must keep col + n
// within SCREEN_COLS.
uint8_t screen_write_text(uint8_t col, uint8_t row, const char* text, uint8_t n, uint8_t attr) {
    uint8_t i = 0;
    for (; i < n; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        if (ch == '\0' || ch == '\r' || ch == '\n' || ch == '\b' || ch == '\a') break;
        console().put(static_cast<uint8_t>(col + i), row, ch, attr);
    }
    return i;
}

// Walks a linear cell index row * SCREEN_COLS + col, so a run wraps onto the next row: from (78,
// 3), four cells are (78, 3), (79, 3), (0, 4), (1, 4). Each console value splits into its low
// byte, the character, then its high byte, the attribute.
void screen_read_cells(uint8_t col, uint8_t row, uint16_t n, void* buf) {
    auto* p = static_cast<uint8_t*>(buf);
    unsigned cell = row * SCREEN_COLS + col;
    for (uint16_t i = 0; i < n; ++i, ++cell, p += 2) {
        uint16_t v = console().get(static_cast<uint8_t>(cell % SCREEN_COLS), static_cast<uint8_t>(cell / SCREEN_COLS));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
}

// Same row-wrapping walk as screen_read_cells, taking each pair's first byte as the character and
// its second as the attribute.
void screen_write_cells(uint8_t col, uint8_t row, uint16_t n, const void* buf) {
    const auto* p = static_cast<const uint8_t*>(buf);
    unsigned cell = row * SCREEN_COLS + col;
    for (uint16_t i = 0; i < n; ++i, ++cell, p += 2)
        console().put(static_cast<uint8_t>(cell % SCREEN_COLS), static_cast<uint8_t>(cell / SCREEN_COLS), p[0], p[1]);
}

uint16_t screen_get(uint8_t col, uint8_t row) {
    return console().get(col, row);
}

void screen_set_cursor(uint8_t col, uint8_t row) {
    console().set_cursor(col, row);
}

void screen_set_cursor_shape(uint8_t shape) {
    console().set_cursor_shape(shape);
}

void screen_beep() {
    console().beep();
}

// A negative value from read_key has no key to return, so after naming the program on standard
// error the run is handed to the console's finish with status 125.
uint8_t key_read() {
    int b = console().read_key();
    if (b < 0) {  // the keys came from a file or pipe that has ended
        std::fprintf(stderr, "%s: key script exhausted\n", console().program());
        console().finish(125);
    }
    return static_cast<uint8_t>(b);
}
