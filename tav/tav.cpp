// TAV: the cache register utility. Shows the processor's state and its
// fourteen configuration registers on five pages, edits them in an image,
// writes the image to the processor, switches and invalidates the cache.
//
//   TAV                 interactive, configuration file tav.cfg
//   TAV file            interactive, configuration file `file`
//   TAV Q... file       load `file`, write the registers, print a banner
//   TAV a b c...        interactive; the arguments are ignored
#include "common/box_text.h"
#include "common/console.h"
#include "common/frame.h"
#include "common/fmt.h"
#include "common/tav_io.h"
#include "platform/file.h"
#include "platform/out.h"
#include "platform/screen.h"
#include "tav/tav_edit.h"
#include "tav/tav_file.h"
#include "tav/tav_help.h"
#include "tav/tav_regs.h"
#include "tav/tav_scrn.h"

int16_t scrn_i = 1;

static const char DEFAULT_FILENAME[] = "tav.cfg";

static const char BANNER[] = "                 " SHADE_RAMP " Ulmak Internal Cache Enabled! " SHADE_RAMP_BACK "\r\n";

// Whether s has more than max characters. Counting stops there, so that
// no name, however long the host made it, wraps the count.
static int16_t longer_than(const char* s, uint16_t max) {
    for (uint16_t n = 0; n <= max; ++n)
        if (s[n] == '\0') return 0;
    return 1;
}

// A name too long is shown with at most this many of its characters (the
// precision in the message below).
enum { SHOWN_NAME_CHARS = 64 };

static void copy_name(char* dest, const char* src) {
    uint16_t i = 0;
    for (; src[i] != '\0' && i < FILE_PATH_CHARS; ++i) dest[i] = src[i];
    dest[i] = '\0';
}

// Load-and-apply: the file's values into the processor, then the banner.
// A file that cannot be opened writes no register.
static int load_and_apply() {
    int16_t h = file_open_read(filename_in);
    if (h < 0) {
        out_printf("Cannot open the configuration file %s\n", filename_in);
        return 1;
    }
    file_close(h);
    // A file that gives none of the keys (a README, a binary) would load
    // 0 into every register: it is refused, and nothing is written.
    if (keys_given(filename_in) == 0) {
        out_printf("Not a configuration file: %s gives none of the register keys\n", filename_in);
        return 1;
    }
    rd_file_to_struct();
    write_regs();
    // Three writes through the text-mode stream, as a DOS C runtime writes
    // them: on DOS each line feed gains its carriage return there.
    out_printf("\r\n");
    out_printf(BANNER);
    out_printf("\r\n");
    return 0;
}

static void draw_page() {
    do_title_bar(scrn_i);
    do_scrn(scrn_i);
    do_instruct_bar(scrn_i);
    do_footer(scrn_i);
}

int program_main(int argc, char** argv) {
    char ch = 0;
    int16_t ch_tmp = 0;
    int16_t tmp = 0;

    // A fresh start, also when the routine is run again in one process.
    CC_data = CC_data_struct{};
    scrn_i = 1;
    size = 0;
    copy_name(filename_in, DEFAULT_FILENAME);
    copy_name(filename_out, DEFAULT_FILENAME);

    if (argc == 2 || argc == 3) {
        const char* file = argv[argc - 1];
        // The name counts, not the folders of a host path.
        int16_t limit = longer_than(file_name_part(file), FILENAME_MAX_CHARS) ? FILENAME_MAX_CHARS
                        : longer_than(file, FILE_PATH_CHARS)                  ? FILE_PATH_CHARS
                                                                              : 0;
        if (limit != 0) {
            out_printf("File name too long: %.64s%s (at most %d characters)\n", file,
                       longer_than(file, SHOWN_NAME_CHARS) ? "..." : "", limit);
            return 1;
        }
        copy_name(filename_in, file);
        copy_name(filename_out, file);
        if (argc == 3 && (argv[1][0] == 'Q' || argv[1][0] == 'q')) return load_and_apply();
    }

    clrscr();
    read_regs();
    draw_page();

    for (;;) {
        ch = (char)toupper(getch());
        if (ch == 'Q') break;
        switch (ch) {
            case 0:
                ch_tmp = getch();
                if (ch_tmp == SCAN_PGUP || ch_tmp == SCAN_PGDN) {
                    if (ch_tmp == SCAN_PGUP) {
                        if (--scrn_i == 0) scrn_i = TAV_PAGES;
                    } else {
                        if (++scrn_i == TAV_PAGES + 1) scrn_i = 1;
                    }
                    draw_page();
                }
                break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
                do_edit(scrn_i, (int16_t)(ch - '0'));
                break;
            case 'W':
                write_regs();
                read_regs();
                do_scrn(scrn_i);
                break;
            case 'R':
                read_regs();
                do_scrn(scrn_i);
                break;
            case 'O':
                if (do_msg(MSG_CAUTION) == 1) cache_toggle();
                read_regs();
                do_scrn(scrn_i);
                break;
            case 'I':
                cache_invd();
                read_regs();
                do_scrn(scrn_i);
                break;
            case 'F':
                // The page shows the image as the dialog left it; the
                // registers are not read back.
                file_utils();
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
