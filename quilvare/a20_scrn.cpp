/*
 * Supplies QUILVARE's screen texts and hands them to the shared frame routines of common/frame:
 * the title, the two page bodies, the footer with its hot keys, and a one-entry message table.
 * do_scrn brackets each page between frame_scrn_begin and frame_scrn_end, writing the page's fixed
 * text first and then its live values from a20_data. Page 1 shows the processor state, page 2 runs
 * the A20 test, and any other number goes to frame_scrn_out_of_range. do_msg maps its 1-based
 * message numbers onto the table.
 */
#include "quilvare/a20_scrn.h"

#include "common/console.h"
#include "common/frame.h"
#include "quilvare/a20_data.h"

#define RAMP "\xB0\xB0\xB1\xB1\xB2\xB2"
#define REVERSE_RAMP "\xB2\xB2\xB1\xB1\xB0\xB0"
#define C4_10 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
#define C4_66 C4_10 C4_10 C4_10 C4_10 C4_10 C4_10 "\xC4\xC4\xC4\xC4\xC4\xC4"
// C4_76 is 66 + 10 repetitions; after its leading blank, the page underline takes 77 columns.
#define C4_76 C4_66 C4_10
#define CD_12 "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
#define CD_28 CD_12 CD_12 "\xCD\xCD\xCD\xCD"
#define CD_36 CD_12 CD_12 CD_12

// The title bar, 80 characters: drawn once at start, for page 1.
static const char TITLE[] =
    "                     " RAMP " A20 Cache Coherency Test " REVERSE_RAMP "           " "pg 1 of 1 ";

// Page texts, drawn from the top left of the page box interior.
static const char PAGE_1_TEXT[] =
    "                                 Main Status\r\n"
    " " C4_76 "\r\n"
    "   CPU Type          :\r\n"
    "\r\n"
    "   CPU Operating Mode:                 System A20 Gate Signal:\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "   CPU Internal Cache:               Mode:\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "                   Ready to run test...Press(R)un to begin!";

// Rows 9 to 13 are the test's result rows; rows 4 and 5 get the prepared
// addresses and bytes after their colons.
static const char PAGE_2_TEXT[] =
    "                           A20 Cache Coherency Test\r\n"
    " " C4_76 "\r\n"
    "\r\n"
    "         Physical Address:            initialized to :\r\n"
    "                         :                           :\r\n"
    "\r\n"
    "      Segment        A20          Physical   Expected   Current\r\n"
    "      Address       Masking       Address      Data      Data";

static const char MSG_ABOUT_TEXT[] =
    "                    " RAMP " QUILVARE.EXE " REVERSE_RAMP "\r\n"
    " " C4_66 "\r\n"
    "                            Version 1.0\r\n"
    "                        September 23, 1992\r\n"
    "                     Ulmak A20M cache coherency test\r\n"
    "\r\n"
    "                     Press any key to continue...";

// CD_28 is 12 + 12 + 4 and CD_36 is three runs of 12, so each frame line here is 1 + 36 + 1 + 28 +
// 1 + 12 + 1 = 80 bytes, one full screen row.
static const char FOOTER_TEXT[] =
    "\xC9" CD_36 "\xD1" CD_28 "\xD1" CD_12 "\xBB\r\n"
    "\xBA                                    \xB3           (R)un            \xB3   (H)elp   \xBA\r\n"
    "\xBA            Main (S)tatus           \xB3                            \xB3   (A)bout  \xBA\r\n"
    "\xBA                                    \xB3     (T)oggle A20 Gate      \xB3   (Q)uit   \xBA\r\n"
    "\xC8" CD_36 "\xCF" CD_28 "\xCF" CD_12 "\xBC";

// Footer hot keys, screen positions, in the order they are written.
static const frame_hot_key FOOTER_KEYS[] = {
    {20, 22, "S"}, {51, 21, "R"}, {45, 23, "T"}, {72, 21, "H"}, {72, 22, "A"}, {72, 23, "Q"},
};

static const frame_message MESSAGES[] = {
    {5, 7, 75, 15, MSG_ABOUT_TEXT},
};

// Counts a static array's elements as int16_t, so the count compares with the int16_t message
// numbers without mixing signedness.
#define COUNT(a) ((int16_t)(sizeof(a) / sizeof((a)[0])))

int16_t do_title_bar(int16_t scrn_num) {
    // Only page 1 has a title; any other number passes a null text to frame_title_bar.
    frame_title_bar(scrn_num == 1 ? TITLE : 0);
    return 0;
}

int16_t do_scrn(int16_t scrn_num) {
    frame_scrn_begin();
    switch (scrn_num) {
        case 1:
            cputs(PAGE_1_TEXT);
            do_scrn_data_0();
            break;
        case 2:
            cputs(PAGE_2_TEXT);
            do_scrn_data_1();
            break;
        default:
            frame_scrn_out_of_range();
            break;
    }
    frame_scrn_end();
    return 0;
}

// The page number is ignored: every page gets the same instruction bar, and do_footer likewise
// draws one footer for all pages.
int16_t do_instruct_bar(int16_t) {
    frame_instruct_bar();
    return 0;
}

int16_t do_footer(int16_t) {
    frame_footer(FOOTER_TEXT, FOOTER_KEYS, COUNT(FOOTER_KEYS));
    return 0;
}

int16_t do_msg(int16_t msg_num) {
    // Message numbers are 1-based: MSG_ABOUT (1) selects MESSAGES[0], while 0 or any number past
    // the table gives frame_msg a null pointer; its result is returned unchanged.
    return frame_msg(msg_num >= 1 && msg_num <= COUNT(MESSAGES) ? &MESSAGES[msg_num - 1] : 0);
}
