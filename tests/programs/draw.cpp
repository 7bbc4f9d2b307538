// Test program, built for DOS and for the host: draws one fixed screen with
// the console layer and the window box, writes two lines to standard
// output, then saves the 4000 bytes of the screen to a file (VIDEO.BIN, or
// the file named by the first argument) and ends with status 0 without
// reading a key. The tests compare the saved screens of both builds.
//
// Screen rows: 1 title bar; a copy of part of row 21 on rows 7-8; 2-18 page box with colour samples, full-width
// rows, code page 437 characters; 19 instruction bar; 20-24 footer;
// 13-22 a message box over them, holding a small window that scrolls.
// The standard output text starts at column 70 of row 24: when it goes to
// the screen (standard output not redirected) it keeps the attributes of
// the footer cells, wraps to row 25, and its line feed on row 25 scrolls
// the whole screen up one line.
#include "common/box_text.h"
#include "common/console.h"
#include "common/fmt.h"
#include "common/frame.h"
#include "platform/file.h"
#include "platform/out.h"

#define EDGE_38 DLINE_12 DLINE_12 DLINE_12 DLINE_2
#define BLANK_38 "                                      "

static const char TITLE[] =
    SHADE_RAMP "                        Screen drawing check                        " SHADE_RAMP_BACK;

// Five rows of 80 characters, CR LF between them.
static const char FOOTER[] =
    DBOX_TOP_LEFT EDGE_38 DBOX_TEE_DOWN EDGE_38 DBOX_H DBOX_TOP_RIGHT "\r\n"
    DBOX_V " (F1) Help                            " SLINE_V " (Q) Quit                              " DBOX_V "\r\n"
    DBOX_V BLANK_38 SLINE_V BLANK_38 " " DBOX_V "\r\n"
    DBOX_V " (PgUp) (PgDn) Pages                  " SLINE_V " (Y) Yes  (N) No                       " DBOX_V "\r\n"
    DBOX_BOTTOM_LEFT EDGE_38 DBOX_TEE_UP EDGE_38 DBOX_H DBOX_BOTTOM_RIGHT;

static_assert(sizeof TITLE == 80 + 1, "the title bar is one row");
static_assert(sizeof FOOTER == 5 * 80 + 4 * 2 + 1, "the footer is five rows");

static const frame_hot_key FOOTER_KEYS[] = {
    {4, 21, "F1"}, {43, 21, "Q"}, {4, 23, "PgUp"}, {11, 23, "PgDn"}, {43, 23, "Y"}, {52, 23, "N"}};

static const char PAGE_TEXT[] =
    SHADE_RAMP " Page box " SHADE_RAMP_BACK "\r\n"
    HLINE_20 HLINE_20;

static uint8_t video[4000];

// 78 characters: a row as wide as the page box interior.
static void full_row(char first) {
    for (int16_t i = 0; i < 78; ++i) putch((char)(first + i % 26));
}

static void draw_page() {
    win_box(1, 2, 80, 18, WHITE, BLUE);
    _wscroll = 0;
    cputs(PAGE_TEXT);

    // Colours: a value, blink, high and low intensity, a bar, cprintf.
    gotoxy(1, 3);
    textcolor(YELLOW);
    textbackground(BLACK);
    cputs("yellow");
    textcolor(LIGHTRED | BLINK);
    textbackground(BLUE);
    cputs(" blink");
    textcolor(RED);
    highvideo();
    cputs(" high");
    lowvideo();
    cputs(" low\a ");  // the beep leaves the screen and standard output alone
    textcolor(BLACK);
    textbackground(WHITE);
    cputs(" bar ");
    textattr(0x5E);
    cprintf(" %08lX %2d %-4s|", (uint32_t)0xC0FFEEu, 7, "ab");

    // A full row and CR LF: one row down with _wscroll 0, two with 1.
    textattr(0x1F);
    gotoxy(1, 4);
    _wscroll = 0;
    full_row('a');
    cputs("\r\nafter a full row, _wscroll 0");
    // Glyphs of control codes inside one text, where the screen's text
    // runs take a closer look (among the first cells and further on), and
    // a NUL in counted text, a cell of its own.
    gotoxy(32, 5);
    cputs(" \x01\x02\x03\x04\x05\x06\t\x0B\x0C\x0E\x7F.");
    cprintf("[%c]", 0);
    gotoxy(1, 6);
    _wscroll = 1;
    full_row('A');
    cputs("\r\nafter a full row, _wscroll 1");

    // Code page 437: 80h-FFh, then 7Fh and the graphic symbols of the
    // control codes the console does not act on.
    textattr(0x1B);
    gotoxy(1, 9);
    for (int16_t c = 0x80; c <= 0xFF; ++c) putch((char)c);
    putch((char)0x7F);
    for (int16_t c = 0x01; c < 0x20; ++c)
        if (c != '\a' && c != '\b' && c != '\n' && c != '\r') putch((char)c);

    frame_scrn_end();
}

static void draw_message() {
    win_box(5, 13, 75, 22, WHITE, RED);
    cputs("Message box, white on red\r\n"
          HLINE_20 HLINE_4 HLINE_1 "\r\n"
          "Press (Y) or (N)");

    // A window of four rows takes six lines: it scrolls twice, and the
    // blank line of the last scroll takes the attribute current then.
    window(50, 15, 72, 18);
    textattr(0x5E);
    clrscr();
    for (int16_t i = 1; i <= 5; ++i) cprintf("%sscroll line %d", i > 1 ? "\r\n" : "", i);
    textattr(0x2F);
    cputs("\r\nscroll line 6");
}

int program_main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "VIDEO.BIN";

    window(1, 1, 80, 25);
    textattr(LIGHTGRAY);
    clrscr();
    frame_title_bar(TITLE);
    draw_page();
    frame_instruct_bar();
    frame_footer(FOOTER, FOOTER_KEYS, (int16_t)(sizeof FOOTER_KEYS / sizeof FOOTER_KEYS[0]));
    // Rectangles narrower than the screen, row by row: 12 cells of row 21
    // ("(F1) Help" with its hot key) put back as two rows of six on rows
    // 7 and 8, over the page box's rows.
    static uint8_t part[2 * 12];
    gettext(2, 21, 13, 21, part);
    puttext(60, 7, 65, 8, part);
    draw_message();

    window(1, 1, 80, 25);
    gotoxy(70, 24);
    out_printf("stdout: %d\nsecond line", 1234);

    gettext(1, 1, 80, 25, video);
    int16_t h = file_create(name);
    if (h < 0) return 1;
    int16_t written = file_write(h, video, sizeof video);
    if (file_close(h) != 0 || written != (int16_t)sizeof video) return 1;
    return 0;
}
