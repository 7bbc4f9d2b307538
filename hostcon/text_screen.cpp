/*
 * Turns the in-memory text screen into the frame format (UTF-8 text rows, then hexadecimal
 * attribute rows) and writes bytes to it as the BIOS teletype does. frame is built from text_row
 * and attr_row, while teletype moves the cursor and scrolls the cells in place without changing
 * any written cell's attribute.
 */
#include "hostcon/text_screen.h"

#include "hostcon/cp437.h"

namespace ulmak::hostcon {

std::string TextScreen::text_row(unsigned row) const {
    std::string text;
    for (const Cell& c : cells[row]) append_utf8(text, cp437_to_unicode(c.ch));
    return text;
}

std::string TextScreen::attr_row(unsigned row) const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * SCREEN_COLS);
    for (const Cell& c : cells[row]) {
        // High nibble first: attribute 0x1E gives "1E".
        hex += kHex[c.attr >> 4];
        hex += kHex[c.attr & 15];
    }
    return hex;
}

std::string TextScreen::frame(unsigned number, std::string_view kind) const {
    std::string f = "=== frame " + std::to_string(number) + " ";
    f += kind;
    f += '\n';
    for (unsigned r = 0; r < SCREEN_ROWS; ++r) f += text_row(r) + '\n';
    f += "--- attr\n";
    for (unsigned r = 0; r < SCREEN_ROWS; ++r) f += attr_row(r) + '\n';
    return f;
}

void TextScreen::teletype(std::string_view bytes) {
    for (char byte : bytes) {
        auto b = static_cast<std::uint8_t>(byte);
        bool line_feed = false;
        switch (b) {
            case '\r': cursor_col = 0; break;
            case '\n': line_feed = true; break;
            case '\b':
                if (cursor_col > 0) --cursor_col;
                break;
            case '\a': ++beeps; break;
            default:
                cells[cursor_row][cursor_col].ch = b;
                // Writing column 79 wraps at once to column 0 with a line feed, so the cursor
                // never rests at column 80.
                if (++cursor_col == SCREEN_COLS) {
                    cursor_col = 0;
                    line_feed = true;
                }
                break;
        }
        if (!line_feed) continue;
        if (cursor_row + 1 < SCREEN_ROWS) {
            ++cursor_row;
            continue;
        }
        // Scrolling from the last row: the BIOS blanks the new bottom line
        // in the attribute of the cell the cursor is on.
        std::uint8_t fill = cells[cursor_row][cursor_col].attr;
        // Copying top-down reads each row before it is overwritten.
        for (unsigned r = 0; r + 1 < SCREEN_ROWS; ++r) cells[r] = cells[r + 1];
        for (Cell& c : cells[SCREEN_ROWS - 1]) c = Cell{' ', fill};
    }
}

}  // namespace ulmak::hostcon
