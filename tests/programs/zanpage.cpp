// ZANTHER's status page drawn by its own routines, then the 4000 bytes of
// the screen saved to VIDEO.BIN: for comparing what DOSBox's video memory
// holds with the host build's frame.
#include <stdint.h>

#include "common/console.h"
#include "platform/file.h"
#include "platform/out.h"
#include "zanther/dma_scrn.h"

static uint8_t video[4000];

int program_main(int, char**) {
    clrscr();
    do_title_bar(1);
    do_scrn(1);
    do_instruct_bar(1);
    do_footer(1);
    gettext(1, 1, 80, 25, video);
    int16_t h = file_create("VIDEO.BIN");
    if (h < 0) return 1;
    int16_t written = file_write(h, video, sizeof video);
    if (file_close(h) != 0 || written != (int16_t)sizeof video) return 1;
    return 0;
}
