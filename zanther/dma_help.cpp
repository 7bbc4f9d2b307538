/*
 * Holds the texts of the two help boxes and shows one of them through frame_help. The general help
 * is the larger box, at columns 3-78 and rows 3-23, and the page help lies inside it at columns
 * 5-75 and rows 5-21. Each call passes the general box as the second argument, whichever box is
 * shown.
 */
#include "zanther/dma_help.h"

#include "common/console.h"
#include "common/frame.h"

#define RAMP "\xB0\xB0\xB1\xB1\xB2\xB2"
#define REVERSE_RAMP "\xB2\xB2\xB1\xB1\xB0\xB0"
#define C4_11 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
#define C4_66 C4_11 C4_11 C4_11 C4_11 C4_11 C4_11
#define C4_71 C4_66 "\xC4\xC4\xC4\xC4\xC4"
#define QUOTE "\""

// Lines end in CR LF so that each one starts at the box's left edge when it is written with
// cputs-style console output.
static const char help_msg_0[] =
    "                       " RAMP " General Help " REVERSE_RAMP "\r\n"
    " " C4_71 " \r\n"
    "  The ZANTHER.EXE utility demonstrates the operation of the  \r\n"
    "    cache invalidation control line " QUOTE "FLSH#" QUOTE ".  \r\n"
    " \r\n"
    "  All memory managers must be removed from the CONFIG.SYS file!!!\r\n"
    " \r\n"
    " Place any formatted diskette in drive [-A-] or [-B-]. \r\n"
    " \r\n"
    " [-A-] [-B-] will run the DMA cache coherency test on the selected\r\n"
    "  drive.  This test will pass if internal cache is disabled or the\r\n"
    "  cpu FLSH# pin has been connected to an appropriate DMA or Bus Master\r\n"
    "  detection circuit.  FLSH# is enabled in the cache configuration\r\n"
    "  registers automatically.\r\n"
    " (I) provides a way to " QUOTE "invalidate" QUOTE " the internal cache after the\r\n"
    "  DMA test has completed.\r\n"
    " \r\n"
    "                        Press any key to return...";

// The prompt names G for the general help, but help does not read that key; it only draws the box
// that i selects.
static const char help_msg_1[] =
    "                         " RAMP "  Help " REVERSE_RAMP "\r\n"
    " " C4_66 " \r\n"
    " First, this program will dectect if a Ulmak Pelor cpu is installed\r\n"
    "  and then setup the cache configuration registers for a 64k\r\n"
    "  cacheable region at 8000:0.  Second, the cache is filled with\r\n"
    "  with a known data pattern 55h('U' ASCII) and tested (left window).\r\n"
    "  Third, DOS interrupt 25h is used to transfer the diskette's boot\r\n"
    "  sector to 8000:0 via a DMA transfer.  If the data does NOT change,\r\n"
    "  the program assumes it read stale data in the internal cache. \r\n"
    " Pressing (I) will invalidate the internal cache memory and retest\r\n"
    "  the data at 8000:0.\r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    "      Press G for (G)eneral Help or any other key to continue...";

static const frame_help_box GENERAL_HELP = {3, 3, 78, 23, help_msg_0};
static const frame_help_box PAGE_HELP = {5, 5, 75, 21, help_msg_1};

// Both windows cover each other's place: the general help hides the page
// help entirely.
void help(int16_t i) {
    // Index 0 selects the general help; every other value, negative ones included, selects the
    // page help.
    frame_help(i == 0 ? &GENERAL_HELP : &PAGE_HELP, &GENERAL_HELP);
}
