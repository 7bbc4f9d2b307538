// QUILVARE: the A20M coherency test. Shows the processor's state (page 1)
// and whether its internal cache honours the A20 gate (page 2): two
// addresses that alias while the gate is masked are written with
// different bytes and read back with the gate unmasked and masked.
//
//   QUILVARE            interactive
//   QUILVARE Q...       print the version and exit with status 2
//   QUILVARE a b...     interactive; the arguments are ignored
#include "common/console.h"
#include "common/frame.h"
#include "common/fmt.h"
#include "common/tav_io.h"
#include "platform/dos_info.h"
#include "platform/out.h"
#include "platform/screen.h"
#include "quilvare/a20_help.h"
#include "quilvare/a20_scrn.h"

int16_t scrn_i = 1;

static const char VERSION[] = "quilvare.exe Version 0.1 Sep 15, 1992, Ulmak cache utilities\r\n";

int program_main(int argc, char** argv) {
    char ch = 0;
    int16_t ch_tmp = 0;
    int16_t tmp = 0;

    scrn_i = 1;  // a fresh start, also when run again in one process

    if (argc == 2 && toupper((uint8_t)argv[1][0]) == 'Q') {
        // Three writes through the text-mode stream, as a DOS C runtime
        // writes them: on DOS each line feed gains its carriage return.
        out_printf("\r\n");
        out_printf(VERSION);
        out_printf("\r\n");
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
                // PgUp and PgDn only set the page number; nothing is drawn.
                ch_tmp = getch();
                if (ch_tmp == SCAN_PGUP) {
                    if (--scrn_i < 1) scrn_i = 1;
                } else if (ch_tmp == SCAN_PGDN) {
                    if (++scrn_i > 1) scrn_i = 1;
                }
                break;
            case 'S':
                scrn_i = 1;
                do_scrn(scrn_i);
                break;
            case 'R':
                scrn_i = 2;
                do_scrn(scrn_i);
                break;
            case 'T':
                // With DOS in the high memory area a masked gate takes
                // DOS's code away: the gate is left as it is.
                if (dos_in_hma() == 0) {
                    if ((read_disc_out_port() & A20_GATE_BIT) == 0)
                        write_disc_out_port(A20_UNMASKED);
                    else
                        write_disc_out_port(A20_MASKED);
                }
                do_scrn(scrn_i);
                break;
            case 'H':
                help(scrn_i);
                break;
            case 'A':
                tmp = do_msg(MSG_ABOUT);
                break;
            default:
                break;
        }
    }
    (void)tmp;

    frame_exit_screen();
    return 0;
}
