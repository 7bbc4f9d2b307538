/*
 * A conio-style text console on top of the screen primitives. One window rectangle, a cursor
 * relative to it and a current attribute live in file-static variables that every routine shares.
 * Output passes through write_byte or write_text, which place cells, wrap at the window's right
 * edge and scroll the window up at its bottom. Each public output call ends with show_cursor,
 * which moves the hardware cursor to match. gettext and puttext copy rectangles of two-byte cells
 * between the screen and a caller's buffer.
 */
#include "common/console.h"

#include "common/fmt.h"
#include "platform/screen.h"

// When this is zero, running past the right edge returns to column 1 of the same row without
// moving down; a '\n' still moves down and scrolls either way.
int16_t _wscroll = 1;

// Active window in 1-based screen coordinates, cursor relative to it.
static uint8_t win_left = 1, win_top = 1, win_right = SCREEN_COLS, win_bottom = SCREEN_ROWS;
// Whenever win_left or win_right changes, win_w must change with them; window and console_reset
// both keep it in step.
static uint8_t win_w = SCREEN_COLS;  // win_right - win_left + 1, kept beside them
static uint8_t cur_x = 1, cur_y = 1;
static uint8_t attr = LIGHTGRAY;

static const uint8_t NORM_ATTR = LIGHTGRAY;
static const uint8_t MODE_C80 = 3;

static inline uint8_t win_width() { return win_w; }
static uint8_t win_height() { return (uint8_t)(win_bottom - win_top + 1); }

static void show_cursor() {
    // Converts to 0-based screen coordinates: with win_left 10 and cur_x 1, the cursor goes to
    // column 9.
    screen_set_cursor((uint8_t)(win_left + cur_x - 2), (uint8_t)(win_top + cur_y - 2));
}

void console_reset() {
    win_left = 1;
    win_top = 1;
    win_right = SCREEN_COLS;
    win_bottom = SCREEN_ROWS;
    win_w = SCREEN_COLS;
    cur_x = 1;
    cur_y = 1;
    attr = NORM_ATTR;
    _wscroll = 1;
    show_cursor();
}

// A rectangle that is off the screen or inverted is ignored and leaves the window and cursor as
// they were; a valid one puts the cursor at 1,1.
void window(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (left < 1 || top < 1 || right > SCREEN_COLS || bottom > SCREEN_ROWS || left > right || top > bottom)
        return;
    win_left = (uint8_t)left;
    win_top = (uint8_t)top;
    win_right = (uint8_t)right;
    win_bottom = (uint8_t)bottom;
    win_w = (uint8_t)(right - left + 1);
    cur_x = 1;
    cur_y = 1;
    show_cursor();
}

void gotoxy(int16_t x, int16_t y) {
    // A position outside the window is ignored.
    if (x < 1 || y < 1 || x > win_width() || y > win_height()) return;
    cur_x = (uint8_t)x;
    cur_y = (uint8_t)y;
    show_cursor();
}

int16_t wherex() { return cur_x; }
int16_t wherey() { return cur_y; }

static void blank_row(uint8_t row) {
    screen_fill((uint8_t)(win_left - 1), (uint8_t)(row - 1), ' ', win_width(), attr);
}

void clrscr() {
    for (uint8_t r = win_top; r <= win_bottom; ++r) blank_row(r);
    cur_x = 1;
    cur_y = 1;
    show_cursor();
}

// The window moves up one line; the new bottom line is blank in the
// current attribute.
static void scroll_up() {
    // The buffer holds two bytes per cell. r is a 1-based row, so as a 0-based row it names the
    // row below, and each row is overwritten by the one beneath it: with window rows 3 to 5,
    // 0-based row 3 (row 4) is copied to 0-based row 2 (row 3).
    uint8_t row[SCREEN_COLS * 2];
    for (uint8_t r = win_top; r < win_bottom; ++r) {
        screen_read_cells((uint8_t)(win_left - 1), r, win_width(), row);
        screen_write_cells((uint8_t)(win_left - 1), (uint8_t)(r - 1), win_width(), row);
    }
    blank_row(win_bottom);
}

static void line_down() {
    if (cur_y < win_height())
        ++cur_y;
    else
        scroll_up();
}

// '\r' only returns to column 1 and '\n' only moves down, so a line end in the usual sense needs
// both bytes.
static void write_byte(uint8_t b) {
    switch (b) {
        case '\r': cur_x = 1; break;
        case '\n': line_down(); break;
        case '\b':
            if (cur_x > 1) --cur_x;
            break;
        case '\a': screen_beep(); break;
        default:
            screen_put((uint8_t)(win_left + cur_x - 2), (uint8_t)(win_top + cur_y - 2), b, attr);
            if (cur_x < win_width()) {
                ++cur_x;
            } else {
                cur_x = 1;
                if (_wscroll) line_down();
            }
            break;
    }
}

static bool moves_cursor_only(uint8_t b) {
    return b == '\r' || b == '\n' || b == '\b' || b == '\a';
}

// len bytes as write_byte writes them one by one, or up to the first NUL
// when to_nul is set: the characters that land on one row go to the screen
// together, and the text is walked once.
static void write_text(const char* text, uint16_t len, bool to_nul) {
    while (len > 0) {
        uint8_t b = (uint8_t)*text;
        if (b == '\0' && to_nul) return;
        // Handles the pair together, with the same effect as write_byte given '\r' and then '\n'.
        if (b == '\r' && len > 1 && text[1] == '\n') {  // a line end, as write_byte does it
            cur_x = 1;
            line_down();
            text += 2;
            len = (uint16_t)(len - 2);
            continue;
        }
        if (moves_cursor_only(b)) {
            write_byte(b);
            ++text;
            --len;
            continue;
        }
        // room is the number of cells left on the cursor's row, and no more than room bytes are
        // handed over at once. An n that reaches room means the row is full, so the cursor wraps.
        uint8_t room = (uint8_t)(win_width() - cur_x + 1);
        uint8_t most = len < room ? (uint8_t)len : room;
        uint8_t col = (uint8_t)(win_left + cur_x - 2), row = (uint8_t)(win_top + cur_y - 2);
        uint8_t n;
        if (b == '\0') {  // a NUL in counted text is a cell like any other
            screen_put(col, row, b, attr);
            n = 1;
        } else {
            n = screen_write_text(col, row, text, most, attr);
        }
        text += n;
        len = (uint16_t)(len - n);
        if (n < room) {
            cur_x = (uint8_t)(cur_x + n);
        } else {
            cur_x = 1;
            if (_wscroll) line_down();
        }
    }
}

void cputs(const char* text) {
    // 0xFFFF is only an upper bound; the NUL ends the text.
    write_text(text, 0xFFFF, true);
    show_cursor();
}

void putch(char c) {
    write_byte((uint8_t)c);
    show_cursor();
}

static void console_sink(const char* text, uint16_t len, void*) {
    write_text(text, len, false);
}

int cprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = fmt_vformat(console_sink, 0, format, args);
    va_end(args);
    show_cursor();
    return n;
}

void textcolor(int16_t colour) {
    // Keeps the background bits 4 to 6 and takes the foreground nibble and the blink bit 80h from
    // colour: attr 17h with colour 8Eh gives 10h | 0Eh | 80h = 9Eh.
    attr = (uint8_t)((attr & 0x70) | (colour & 0x0F) | (colour & 0x80));
}

void textbackground(int16_t colour) {
    // Keeps the foreground and blink bits; only 3 bits of colour are used.
    attr = (uint8_t)((attr & 0x8F) | ((colour & 0x07) << 4));
}

void highvideo() { attr |= 0x08; }
void lowvideo() { attr &= (uint8_t)~0x08; }
void textattr(int16_t attribute) { attr = (uint8_t)attribute; }

void gettextinfo(text_info* info) {
    info->winleft = win_left;
    info->wintop = win_top;
    info->winright = win_right;
    info->winbottom = win_bottom;
    info->attribute = attr;
    info->normattr = NORM_ATTR;
    info->currmode = MODE_C80;
    info->screenheight = SCREEN_ROWS;
    info->screenwidth = SCREEN_COLS;
    info->curx = cur_x;
    info->cury = cur_y;
}

static int16_t rect_on_screen(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return left >= 1 && top >= 1 && right <= SCREEN_COLS && bottom <= SCREEN_ROWS && left <= right &&
           top <= bottom;
}

// The cells of a rectangle on the screen to buf (to_screen clear) or from
// it, one run of cells a row; whole rows lie one after another on the
// screen, so they move as one run.
static void move_cells(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* buf, bool to_screen) {
    // Rows spanning the full screen width lie next to each other on the screen, so they merge into
    // one run; buf advances two bytes per cell.
    uint16_t run = (uint16_t)(right - left + 1), runs = (uint16_t)(bottom - top + 1);
    if (run == SCREEN_COLS) {
        run = (uint16_t)(run * runs);
        runs = 1;
    }
    for (uint16_t i = 0; i < runs; ++i, buf += run * 2) {
        const uint8_t col = (uint8_t)(left - 1), row = (uint8_t)(top - 1 + i);
        if (to_screen)
            screen_write_cells(col, row, run, buf);
        else
            screen_read_cells(col, row, run, buf);
    }
}

// Returns 1 after copying and 0 for a rectangle off the screen. buf must hold two bytes for each
// cell of the rectangle.
int16_t gettext(int16_t left, int16_t top, int16_t right, int16_t bottom, void* buf) {
    if (!rect_on_screen(left, top, right, bottom)) return 0;
    move_cells(left, top, right, bottom, (uint8_t*)buf, false);
    return 1;
}

int16_t puttext(int16_t left, int16_t top, int16_t right, int16_t bottom, const void* buf) {
    if (!rect_on_screen(left, top, right, bottom)) return 0;
    // Only read from when to_screen is set.
    move_cells(left, top, right, bottom, const_cast<uint8_t*>(static_cast<const uint8_t*>(buf)), true);
    return 1;
}

void _setcursortype(int16_t type) {
    screen_set_cursor_shape((uint8_t)type);
}

int16_t getch() {
    return key_read();
}

// Only ASCII a to z are changed.
int16_t toupper(int16_t c) {
    return (c >= 'a' && c <= 'z') ? (int16_t)(c - 'a' + 'A') : c;
}
