/*
 * Keeps the texts and window corners of QUILVARE's two help windows; help picks one by page number
 * and passes it to frame_help together with the general help, the window G opens.
 */
#include "quilvare/a20_help.h"

#include "common/frame.h"

#define RAMP "\xB0\xB0\xB1\xB1\xB2\xB2"
#define REVERSE_RAMP "\xB2\xB2\xB1\xB1\xB0\xB0"
#define C4_10 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
// C4_66 repeats the one byte 66 times (six runs of ten plus six), and C4_71 adds five more, 71 in
// all, giving each help text's underline its width.
#define C4_66 C4_10 C4_10 C4_10 C4_10 C4_10 C4_10 "\xC4\xC4\xC4\xC4\xC4\xC4"
#define C4_71 C4_66 "\xC4\xC4\xC4\xC4\xC4"

// The general help: 15 of the 19 interior rows of its window.
static const char help_msg_0[] =
    "                       " RAMP " General Help " REVERSE_RAMP "\r\n"
    " " C4_71 "\r\n"
    "\r\n"
    "                              A20M Utility\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "                        Press any key to return...";

// The help box: 14 of the 15 interior rows of its window.
static const char help_msg_1[] =
    "                         " RAMP "  Help " REVERSE_RAMP "\r\n"
    " " C4_66 "\r\n"
    "\r\n"
    "    The A20M utility demonstrates the operation of the\r\n"
    "    A20M# input signal and its effects on the cpu internal cache\r\n"
    "    memory.\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "      Press G for (G)eneral Help or any other key to continue...";

// Rows 3 to 23 span 21 rows, and with a border row at each end that leaves the 19 interior rows
// noted above; rows 5 to 21 likewise leave 15.
static const frame_help_box GENERAL_HELP = {3, 3, 78, 23, help_msg_0};
static const frame_help_box HELP_BOX = {5, 5, 75, 21, help_msg_1};

void help(int16_t i) {
    frame_help(i == 0 ? &GENERAL_HELP : &HELP_BOX, &GENERAL_HELP);
}
