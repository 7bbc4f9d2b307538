// The screen frame the interactive programs share: the window box, the
// title bar, the page box, the instruction bar, the footer and the message
// box, and the saving and restoring of the screen around a pop-up window.
// Each program supplies only its texts, positions and numbers.
//
// Screen layout: row 1 title bar, rows 2-18 page box (interior rows 3-17,
// columns 2-79), row 19 instruction bar, rows 20-24 footer, row 25 unused.
#ifndef ULMAK_COMMON_FRAME_H
#define ULMAK_COMMON_FRAME_H

#include <stdint.h>

#include "common/console.h"

// A text written in light red over a bar or page: a hot-key letter, digit
// or key name, at a position in the active window.
struct frame_hot_key {
    uint8_t x;
    uint8_t y;
    const char* text;
};

// A message box: its rectangle and the text written in its interior.
struct frame_message {
    int16_t left, top, right, bottom;
    const char* text;
};

// The console state and screen a pop-up window puts back when it closes.
struct frame_save {
    text_info info;
    uint8_t screen[4096];  // 4000 used: 80 x 25 cells, two bytes each
};

extern const char INSTRUCT_BAR_TEXT[];  // 80 characters

// A double-lined box filled in foreground on background; afterwards its
// interior is the active window, cursor at (1, 1) and visible, _wscroll 1.
// right and bottom are cut to the screen.
void win_box(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t foreground,
             int16_t background);

// Title bar: title is the page's 80-character text, or 0 for a page the
// program has no title for.
void frame_title_bar(const char* title);

// Page box: frame_scrn_begin draws the empty box and leaves its interior
// active with _wscroll 0; the program then writes the page text and its
// values, frame_page_hot_keys the light red digits, and frame_scrn_end
// clears the intensity bit (unless told to keep it, for a page whose last
// write leaves it set on purpose) and goes back to the whole screen.
void frame_scrn_begin();
void frame_page_hot_keys(const frame_hot_key* keys, int16_t count);
void frame_scrn_end(bool clear_intensity = true);
void frame_scrn_out_of_range();

void frame_instruct_bar();

// Footer: five 80-character rows from row 20, then the hot keys (screen
// positions) in light red.
void frame_footer(const char* text, const frame_hot_key* keys, int16_t count);

// Message box: saves the screen, draws the box white on red with its text
// (or reports an unknown message), waits for a key, restores the screen.
// 1 for Y or y, 0 for any other key. msg 0 is an unknown message number.
int16_t frame_msg(const frame_message* msg);

void frame_save_screen(frame_save* save);     // also makes the whole screen active
void frame_restore_screen(const frame_save* save);

// A help window, white on green: its box (screen coordinates) and text.
struct frame_help_box {
    int16_t left, top, right, bottom;
    const char* text;
};

// Shows help window box over the screen and waits for a key; box 0 stands
// for a help number the program has no window for, shown as one line at
// the top left of the screen. G in any help window shows the general help
// over it; the key that closes a window brings back the one it was opened
// from, afresh. An extended key is read whole. The screen, the active
// window and the attribute are restored, the cursor shape set to normal.
void frame_help(const frame_help_box* box, const frame_help_box* general);

// The screen a program leaves: normal cursor, light grey on black, cleared.
void frame_exit_screen();

// One key, upper case: 1 for Y, else 0; an extended key is read whole.
int16_t frame_yes_no_key();

#endif
