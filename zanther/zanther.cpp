// ZANTHER: the DMA coherency test. Fills 512 bytes at 8000:0000 with 55h
// so that the processor's cache holds them, lets the diskette controller
// write a diskette's boot sector there by DMA, and shows whether the
// processor still reads the stale pattern.
//
//   ZANTHER          interactive
//   ZANTHER Q...     prints the version and exits with status 2
//
// The exit status is 0, or the DOS error code of the last test run's
// failed diskette read.
#include "common/console.h"
#include "common/frame.h"
#include "common/fmt.h"
#include "platform/out.h"
#include "zanther/dma.h"
#include "zanther/dma_data.h"
#include "zanther/dma_help.h"
#include "zanther/dma_scrn.h"

int16_t scrn_i = 1;

int program_main(int argc, char** argv) {
    char ch = 0;
    int16_t ch_tmp = 0;

    // A fresh start, also when the routine is run again in one process.
    scrn_i = 1;
    cpu = 0;
    drive = 0;
    scrn_chk = 0;
    drive_state = 0;
    result = 0;

    if (argc == 2 && toupper(argv[1][0]) == 'Q') {
        out_printf("\n");
        out_printf("zanther.exe Version 0.1 Sep 18, 1992, Ulmak cache utilities\n");
        out_printf("\n");
        return 2;
    }

    clrscr();
    do_title_bar(scrn_i);
    do_scrn(scrn_i);
    do_instruct_bar(scrn_i);
    do_footer(scrn_i);

    for (;;) {
        ch = (char)toupper(getch());
        if (ch == 'Q') break;
        switch (ch) {
            case 0:
                // The single page stays as it is: nothing is redrawn.
                ch_tmp = getch();
                if (ch_tmp == 0x49) {
                    if (--scrn_i < 1) scrn_i = 1;
                } else if (ch_tmp == 0x51) {
                    if (++scrn_i > 1) scrn_i = 1;
                }
                break;
            case 'A':
                test_run(0);
                break;
            case 'B':
                test_run(1);
                break;
            case 'I':
                retest();
                break;
            case 'S':
                scrn_chk = 0;
                scrn_i = 1;
                do_scrn(scrn_i);
                break;
            case 'H':
                help(scrn_i);
                break;
            case 'T':
                do_msg(MSG_ABOUT);
                break;
            default:
                break;
        }
    }

    window(1, 1, 80, 25);
    frame_exit_screen();
    return result;
}
