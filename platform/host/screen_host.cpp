// The cell-level screen and the keyboard on the host: the bound console.
#include <cstdio>

#include "platform/host/seam.h"
#include "platform/screen.h"

using ulmak::host::console;

void screen_put(uint8_t col, uint8_t row, uint8_t ch, uint8_t attr) {
    console().put(col, row, ch, attr);
}

void screen_write(uint8_t col, uint8_t row, const char* text, uint8_t n, uint8_t attr) {
    for (uint8_t i = 0; i < n; ++i) console().put((uint8_t)(col + i), row, (uint8_t)text[i], attr);
}

void screen_fill(uint8_t col, uint8_t row, uint8_t ch, uint8_t n, uint8_t attr) {
    for (uint8_t i = 0; i < n; ++i) console().put((uint8_t)(col + i), row, ch, attr);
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

uint8_t key_read() {
    int b = console().read_key();
    if (b < 0) {  // the keys came from a file or pipe that has ended
        std::fprintf(stderr, "%s: key script exhausted\n", console().program());
        console().finish(125);
    }
    return static_cast<uint8_t>(b);
}
