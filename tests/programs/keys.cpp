// Test program: draws a framed box and echoes the bytes of each key in hex
// inside it until it reads q. The key p also writes two lines to standard
// output, as a program's range messages do. Changes the machine first, so
// tests can see that it is saved however the program ends.
#include "common/box_text.h"
#include "common/console.h"
#include "common/fmt.h"
#include "common/tav_io.h"
#include "platform/out.h"

static void box_row(int16_t row, char left, char fill, char right) {
    gotoxy(1, row);
    char line[81];
    line[0] = left;
    for (int i = 1; i < 79; ++i) line[i] = fill;
    line[79] = right;
    line[80] = '\0';
    cputs(line);
}

int program_main(int, char**) {
    write_tesk_cc_port(0xC1, 0x5A);

    textattr(LIGHTGRAY);
    clrscr();
    textcolor(WHITE);
    textbackground(BLUE);
    _wscroll = 0;
    box_row(1, DBOX_TOP_LEFT[0], DBOX_H[0], DBOX_TOP_RIGHT[0]);  // double-line frame
    for (int16_t row = 2; row < 10; ++row) box_row(row, DBOX_V[0], ' ', DBOX_V[0]);
    box_row(10, DBOX_BOTTOM_LEFT[0], DBOX_H[0], DBOX_BOTTOM_RIGHT[0]);
    _wscroll = 1;
    gotoxy(3, 1);
    textcolor(YELLOW);
    cputs(" keys \xB0\xB1\xB2 ");
    gotoxy(1, 12);
    textattr(LIGHTRED | BLINK);
    cputs("q ends");

    window(2, 2, 79, 9);
    textattr(YELLOW | BLUE << 4);
    _setcursortype(_SOLIDCURSOR);
    for (;;) {
        int16_t key = getch();
        cprintf("%02X ", key);
        if (key == 'q') break;
        if (key == 'p') {
            out_printf("Out of range do_edit\n");
            out_printf("Out of range in chk_files!\n");
        }
    }
    return 0;
}
