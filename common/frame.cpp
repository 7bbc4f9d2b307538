#include "common/frame.h"

#include "common/box_text.h"
#include "common/fmt.h"

const char INSTRUCT_BAR_TEXT[] =
    SHADE_RAMP_BACK "             Active \"Hot\" keys are enclosed in parenthesis()        " SHADE_RAMP;

static void repeat(char c, int16_t n) {
    for (int16_t i = 0; i < n; ++i) putch(c);
}

// A horizontal edge of a box: first, n times middle, then last, written
// as one text. A box cut to the screen has n of at most 78; a longer edge
// (a left column off the screen) is written as it comes.
static void edge(char first, char middle, int16_t n, char last) {
    enum { MOST = 80 };
    if (n > MOST) {
        putch(first);
        repeat(middle, n);
        putch(last);
        return;
    }
    char text[MOST + 3];
    int16_t len = 0;
    text[len++] = first;
    for (int16_t i = 0; i < n; ++i) text[len++] = middle;
    text[len++] = last;
    text[len] = '\0';
    cputs(text);
}

void win_box(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t foreground,
             int16_t background) {
    if (right > 80) right = 80;
    if (bottom > 25) bottom = 25;
    _setcursortype(_NOCURSOR);
    textcolor(foreground);
    textbackground(background);
    _wscroll = 0;

    window(left, top, right, bottom);
    gotoxy(1, 1);
    edge(DBOX_TOP_LEFT[0], DBOX_H[0], (int16_t)(right - left - 1), DBOX_TOP_RIGHT[0]);
    for (int16_t i = 2; i <= bottom - top; ++i) {
        gotoxy(1, i);
        putch(DBOX_V[0]);
        gotoxy((int16_t)(right - left + 1), i);
        putch(DBOX_V[0]);
    }
    cputs("\r\n");
    edge(DBOX_BOTTOM_LEFT[0], DBOX_H[0], (int16_t)(right - left - 1), DBOX_BOTTOM_RIGHT[0]);

    // The interior: each row filled with blanks and ended by CR LF, which
    // on the last row scrolls the window by one blank row over blank rows.
    // Blanking the window leaves the same cells without the copying. When
    // there is no interior window to make (a box less than three cells
    // wide or high), the rows are written into the box window as they are.
    window((int16_t)(left + 1), (int16_t)(top + 1), (int16_t)(right - 1), (int16_t)(bottom - 1));
    text_info inner;
    gettextinfo(&inner);
    if (inner.winleft == left + 1 && inner.wintop == top + 1 && inner.winright == right - 1 &&
        inner.winbottom == bottom - 1) {
        clrscr();
    } else {
        for (int16_t row = 0; row < bottom - top - 1; ++row) {
            repeat(' ', (int16_t)(right - left - 1));
            cputs("\r\n");
        }
    }

    _wscroll = 1;
    _setcursortype(_NORMALCURSOR);
    gotoxy(1, 1);
}

static void black_on_light_grey() {
    textcolor(BLACK);
    textbackground(WHITE);  // the background takes the low three bits: light grey
}

static void light_red_on_blue() {
    textcolor(RED);
    textbackground(BLUE);
    highvideo();
}

void frame_title_bar(const char* title) {
    _setcursortype(_NOCURSOR);
    gotoxy(1, 1);
    black_on_light_grey();
    if (title != 0)
        cputs(title);
    else
        out_printf("Value out of range for the do_title_bar function!\n");
}

void frame_scrn_begin() {
    _setcursortype(_NOCURSOR);
    win_box(1, 2, 80, 18, WHITE, BLUE);
    gotoxy(1, 1);
    _wscroll = 0;
}

void frame_page_hot_keys(const frame_hot_key* keys, int16_t count) {
    light_red_on_blue();
    for (int16_t i = 0; i < count; ++i) {
        gotoxy(keys[i].x, keys[i].y);
        cputs(keys[i].text);
    }
}

void frame_scrn_out_of_range() {
    out_printf("Value out of range for the do_scrn function!\n");
}

void frame_scrn_end(bool clear_intensity) {
    if (clear_intensity) lowvideo();
    _wscroll = 1;
    window(1, 1, 80, 25);
    _setcursortype(_NOCURSOR);
}

void frame_instruct_bar() {
    _setcursortype(_NOCURSOR);
    gotoxy(1, 19);
    black_on_light_grey();
    cputs(INSTRUCT_BAR_TEXT);
}

void frame_footer(const char* text, const frame_hot_key* keys, int16_t count) {
    _setcursortype(_NOCURSOR);
    _wscroll = 0;
    gotoxy(1, 20);
    textcolor(WHITE);
    textbackground(BLUE);
    cputs(text);
    light_red_on_blue();
    for (int16_t i = 0; i < count; ++i) {
        gotoxy(keys[i].x, keys[i].y);
        cputs(keys[i].text);
    }
    lowvideo();
    _wscroll = 1;
}

void frame_save_screen(frame_save* save) {
    gettextinfo(&save->info);
    gettext(1, 1, 80, 25, save->screen);
    window(1, 1, 80, 25);
}

void frame_restore_screen(const frame_save* save) {
    puttext(1, 1, 80, 25, save->screen);
    window(save->info.winleft, save->info.wintop, save->info.winright, save->info.winbottom);
    textattr(save->info.attribute);
}

int16_t frame_yes_no_key() {
    int16_t answer = 99;
    while (answer != 0 && answer != 1) {
        int16_t ch = toupper(getch());
        if (ch == 'Y') {
            answer = 1;
        } else {
            answer = 0;
            if (ch == 0) getch();  // the scan code of a key without a character
        }
    }
    return answer;
}

int16_t frame_msg(const frame_message* msg) {
    frame_save save;
    frame_save_screen(&save);
    if (msg != 0) {
        win_box(msg->left, msg->top, msg->right, msg->bottom, WHITE, RED);
        cputs(msg->text);
    } else {
        out_printf("Value out of range for the do_msg function!\n");
    }
    int16_t answer = frame_yes_no_key();
    frame_restore_screen(&save);
    return answer;
}

// Draws a help window over the screen: the window is the active window
// afterwards, the cursor visible at the end of its text.
static void draw_help_box(const frame_help_box* box) {
    _setcursortype(_NOCURSOR);
    window(1, 1, 80, 25);
    if (box != 0) {
        win_box(box->left, box->top, box->right, box->bottom, WHITE, GREEN);
        cputs(box->text);
    } else {
        gotoxy(1, 1);
        cputs("Value passed to help is out of range.");
    }
}

// A help window opened by G from another one covers it until a key closes
// it; then the one below is shown again and waits for its own key. The
// windows below the top one are therefore the window first opened and,
// above it, general helps only: `general` counts those still open. One
// saved copy of the screen as it was before the first window serves every
// redraw, so any number of G presses takes the same stack as one. A
// general help drawn over a general help leaves the screen as it was, so
// the screen is redrawn only when the window on top changes.
void frame_help(const frame_help_box* box, const frame_help_box* general_box) {
    frame_save save;
    uint32_t general = 0;  // general helps open above the first window

    frame_save_screen(&save);
    draw_help_box(box);
    for (;;) {
        int16_t ch = toupper(getch());
        uint32_t was = general;
        if (ch == 'G') {
            ++general;
        } else {
            if (ch == 0) getch();  // the scan code of a key without a character
            if (general == 0) break;
            --general;
        }
        if ((was == 0) == (general == 0)) continue;  // the same window on top
        // Back to the screen as it stood before the first window, then the
        // window now on top. A general help covers the first window
        // entirely, except the out-of-range line on row 1.
        frame_restore_screen(&save);
        if (general == 0) {
            draw_help_box(box);
        } else {
            if (box == 0) draw_help_box(box);
            draw_help_box(general_box);
        }
    }
    _setcursortype(_NORMALCURSOR);
    frame_restore_screen(&save);
}

void frame_exit_screen() {
    _setcursortype(_NORMALCURSOR);
    textbackground(BLACK);
    textcolor(WHITE);
    lowvideo();
    clrscr();
}
