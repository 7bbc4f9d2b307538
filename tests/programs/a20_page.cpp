// Test program, built for DOS: draws QUILVARE's screen with one of its
// pages (the first argument, 1 or 2; 1 when none is given) through
// QUILVARE's own frame and page modules, saves the 4000 bytes of the
// screen to VIDEO.BIN and ends with status 0 without reading a key. A DOS
// whose screen cannot be looked at while a program waits for a key (DOSBox
// run headless) shows the page this way.
#include "common/console.h"
#include "platform/file.h"
#include "platform/out.h"
#include "quilvare/a20_scrn.h"

static uint8_t video[4000];

int program_main(int argc, char** argv) {
    int16_t page = argc > 1 && argv[1][0] == '2' ? 2 : 1;
    clrscr();
    do_title_bar(1);
    do_scrn(page);
    do_instruct_bar(1);
    do_footer(1);
    gettext(1, 1, 80, 25, video);
    int16_t h = file_create("VIDEO.BIN");
    if (h < 0) return 1;
    int16_t written = file_write(h, video, sizeof video);
    if (file_close(h) != 0 || written != (int16_t)sizeof video) return 1;
    return 0;
}
