// The 80 x 25 text screen kept in memory: what the video memory and the
// 6845's cursor registers hold on a PC. A console owns one; the terminal
// shows it, and a scripted run writes it out as frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace ulmak::hostcon {

struct TextScreen {
    struct Cell {
        std::uint8_t ch = ' ';
        std::uint8_t attr = 0x07;  // light grey on black
    };

    std::array<std::array<Cell, SCREEN_COLS>, SCREEN_ROWS> cells{};  // cells[row][col]
    // The hardware cursor, 0-based screen coordinates, and its shape
    // (CURSOR_NONE, CURSOR_SOLID, CURSOR_NORMAL).
    std::uint8_t cursor_col = 0;
    std::uint8_t cursor_row = 0;
    std::uint8_t cursor_shape = CURSOR_NORMAL;
    unsigned beeps = 0;  // BELs the teletype has sounded

    Cell& at(unsigned col, unsigned row) { return cells[row][col]; }
    const Cell& at(unsigned col, unsigned row) const { return cells[row][col]; }

    // One row as UTF-8 text (code page 437 shown as Unicode), 80 characters.
    std::string text_row(unsigned row) const;
    // One row's attribute bytes as 160 upper-case hexadecimal digits.
    std::string attr_row(unsigned row) const;

    // The screen in the frame format of the screen files:
    //   === frame <number> <kind>
    //   25 text rows
    //   --- attr
    //   25 attribute rows
    // every line ending in a line feed.
    std::string frame(unsigned number, std::string_view kind) const;

    // The BIOS teletype (what DOS's console device writes through): each
    // byte goes into the cell at the cursor and keeps that cell's
    // attribute; CR, LF, BS and BEL act; past column 80 the cursor wraps to
    // the next row, and below row 25 the whole screen scrolls up one line.
    void teletype(std::string_view bytes);
};

}  // namespace ulmak::hostcon
