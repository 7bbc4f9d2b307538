/*
 * Draws ZANTHER's screen frame from fixed text: the title bar, the single status page, the footer
 * with its hot keys, and three message boxes. Each do_ function takes a page or message number and
 * hands the matching text to a frame_ routine. do_scrn fills the status page's values through
 * do_scrn_data_0 after the page text is drawn.
 */
#include "zanther/dma_scrn.h"

#include "common/console.h"
#include "common/frame.h"
#include "platform/out.h"
#include "zanther/dma_data.h"

#define RAMP "\xB0\xB0\xB1\xB1\xB2\xB2"
#define REVERSE_RAMP "\xB2\xB2\xB1\xB1\xB0\xB0"
#define C4_11 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
#define C4_66 C4_11 C4_11 C4_11 C4_11 C4_11 C4_11
#define C4_76 C4_66 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
#define CD_12 "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
#define CD_28 CD_12 CD_12 "\xCD\xCD\xCD\xCD"
#define CD_36 CD_12 CD_12 CD_12

// The parts add up to 80 columns: 29 spaces, the 6-character ramp, 10 for " DMA Test ", the
// 6-character reverse ramp, 19 spaces, and 10 for "pg 1 of 1 ".
static const char TITLE[] =
    "                             " RAMP " DMA Test " REVERSE_RAMP "                   pg 1 of 1 ";

static const char PAGE_1_TEXT[] =
    "                                 Main Status \r\n"
    " " C4_76 "\r\n"
    "   CPU Type          :     \r\n"
    "   \r\n"
    "   CPU Operating Mode:                 System A20 Gate Signal: \r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    "   CPU Internal Cache:               Mode:    \r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    "                   Ready to run test...Press(R)un to begin!";

// Each border line is 80 columns wide: 1 + 36 + 1 + 28 + 1 + 12 + 1.
static const char FOOTER_TEXT[] =
    "\xC9" CD_36 "\xD1" CD_28 "\xD1" CD_12 "\xBB\r\n"
    "\xBA     Run test on drive [-A-]        \xB3                            \xB3   (H)elp   \xBA\r\n"
    "\xBA                       [-B-]        \xB3       Main (S)tatus        \xB3   Abou(t)  \xBA\r\n"
    "\xBA        (I)nvalidate Cache          \xB3                            \xB3   (Q)uit   \xBA\r\n"
    "\xC8" CD_36 "\xCF" CD_28 "\xCF" CD_12 "\xBC";

// The first number is the column of the letter in FOOTER_TEXT, counting the left border as column
// 1. For example, the A in "[-A-]" falls at column 1 + 5 + 21 = 27.
static const frame_hot_key FOOTER_KEYS[] = {
    {27, 21, "A"}, {27, 22, "B"}, {11, 23, "I"}, {52, 22, "S"}, {72, 21, "H"}, {76, 22, "t"}, {72, 23, "Q"},
};

static const char MSG_ABOUT_TEXT[] =
    "                    " RAMP " ZANTHER.EXE " REVERSE_RAMP " \r\n"
    " " C4_66 " \r\n"
    "                           Version 1.0 \r\n"
    "                         September 23, 1992 \r\n"
    "                     DMA cache coherency test \r\n"
    " \r\n"
    "                     Press any key to continue... ";

// Four lines in an interior of three rows: the line end before the last
// line scrolls the first, empty, line away.
static const char MSG_DRIVE_TEXT[] =
    " \r\n"
    "         Drive not ready!\r\n"
    " \r\n"
    "     Press any key to continue...";

static const char MSG_MEMORY_TEXT[] =
    "   Memory at 8000:0000 is not free:\r\n"
    "   the DMA test cannot run.\r\n"
    " \r\n"
    "     Press any key to continue...";

// The second and fourth numbers are the top and bottom rows, borders included. The About box spans
// rows 7 to 15, which gives 9 rows and an interior of 7, one row for each line of its text.
static const frame_message MESSAGES[] = {
    {5, 7, 75, 15, MSG_ABOUT_TEXT},
    {43, 7, 78, 11, MSG_DRIVE_TEXT},
    {20, 7, 61, 12, MSG_MEMORY_TEXT},
};

#define COUNT(a) ((int16_t)(sizeof(a) / sizeof((a)[0])))

int16_t do_title_bar(int16_t i) {
    frame_title_bar(i == 1 ? TITLE : 0);
    return 0;
}

// Page 2 runs neither the page drawing nor frame_scrn_out_of_range, and reaches only
// frame_scrn_end.
int16_t do_scrn(int16_t i) {
    _setcursortype(_NOCURSOR);
    _wscroll = 0;
    if (i == 1) {
        frame_scrn_begin();
        cputs(PAGE_1_TEXT);
        do_scrn_data_0();
    } else if (i != 2) {
        frame_scrn_out_of_range();
    }
    frame_scrn_end();
    return 0;
}

int16_t do_instruct_bar(int16_t) {
    frame_instruct_bar();
    return 0;
}

int16_t do_footer(int16_t) {
    frame_footer(FOOTER_TEXT, FOOTER_KEYS, COUNT(FOOTER_KEYS));
    return 0;
}

int16_t do_msg(int16_t msg_num) {
    // Any msg_num outside 1 to 3, such as 0 or 4, passes a null pointer. msg_num 3 selects
    // MESSAGES[2], the memory box.
    return frame_msg(msg_num >= 1 && msg_num <= COUNT(MESSAGES) ? &MESSAGES[msg_num - 1] : 0);
}
