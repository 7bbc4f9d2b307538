/*
 * Holds the text of TAV's six help windows, a general help and one per page, each paired with its
 * window rectangle, and turns a help number into one of them for frame_help to draw. help hands
 * frame_help the chosen box and, on every call, the general help box as well; that is the window
 * the header names for the G key. Each page help is exactly 15 rows and the general help 19,
 * filling their windows' interiors, so a row added to a text needs a blank row taken out.
 */
#include "tav/tav_help.h"

#include "common/box_text.h"
#include "common/console.h"
#include "common/frame.h"

// One double-quote character as a literal of its own, spliced between adjacent literals so
// help_msg_3 and help_msg_4 show quotation marks without escapes in the running text.
#define QUOTE "\""
// The last row of every page help. It carries no CR LF, so writing a help text leaves the cursor
// on its fifteenth row instead of moving below the window interior.
#define PAGE_HELP_END "      Press G for (G)eneral Help or any other key to continue..."

// The general help: 19 rows for the 19 interior rows of its window.
static const char help_msg_0[] =
    "                       " SHADE_RAMP " General Help " SHADE_RAMP_BACK "\r\n"
    " " HLINE_71 " \r\n"
    " \r\n"
    "    The Tesk cache configuration registers can be viewed or modified \r\n"
    "    with this utility.  Registers can be changed by pressing any \r\n"
    "    active Hot key shown in parenthesis(). \r\n"
    " \r\n"
    "    Modified registers are NOT written to the CPU until the (W)rite \r\n"
    "    command is pressed.\r\n"
    " \r\n"
    "    All registers can be saved and restored by pressing the (F)ile \r\n"
    "    Utilities command.\r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    "                        Press any key to return...";

// The page helps: 15 rows each for the 15 interior rows of their window.
static const char help_msg_1[] =
    "                   " SHADE_RAMP " Help on Main Status " SHADE_RAMP_BACK "\r\n"
    " " HLINE_66 "\r\n"
    " \r\n"
    "  A20 Signal: Current setting of the system's A20 mask signal. \r\n"
    " \r\n"
    "  (O)n/Off will enable/disable the internal cache by toggling the\r\n"
    "     CD bit in CR0 and clearing the NW bit.\r\n"
    " \r\n"
    "  (I)nvd will invalidate the internal cache using the INVD \r\n"
    "     instruction.\r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    PAGE_HELP_END;

// Unlike the other page helps, this one has no blank row under its rule: title, rule, eleven text
// rows, one blank and the closing row make the fifteen.
static const char help_msg_2[] =
    "                      " SHADE_RAMP " Help on CCR0 " SHADE_RAMP_BACK "\r\n"
    " " HLINE_67 "\r\n"
    " NC0 and NC1 control two predefined Non-Cacheable areas. \r\n"
    "   (NC0 should always be set when the system does NOT have  \r\n"
    "   hardware modifications for cpu the A20M# pin) \r\n"
    " FLSH# and A20M# allow use of cache coherency hardware control \r\n"
    "   signals.\r\n"
    " KEN# enables use of the KEN# pin to allocate a DWORD to the cache.\r\n"
    " BARB (Bus ARBitration)invalidates the internal cache when the CPU \r\n"
    "   acknowledges a HOLD request from the system. (typically DRAM)\r\n"
    "   refresh and BUS mastering)\r\n"
    " CO (Cache Organization) Two-Way Set Associative or Direct Mapped.\r\n"
    "   Two-Way Set Associative Org. provides the best performance.\r\n"
    " \r\n"
    PAGE_HELP_END;

static const char help_msg_3[] =
    "                      " SHADE_RAMP " Help on CCR1 " SHADE_RAMP_BACK "\r\n"
    " " HLINE_67 "\r\n"
    " RPLSET and RPLVAL# provide external monitoring of the cache \r\n"
    "   replacement policy.\r\n"
    " SMI enables/disables the SMM interrupt feature and the SMADS pin.\r\n"
    " SMAC enables accesses to SMM memory without an SMI interrupt.\r\n"
    " MMAC allows data accesses to overlapping main memory during an SMI\r\n"
    "   interrupt or while SMAC is set. \r\n"
    " WPx defines the " QUOTE "x" QUOTE " Address Region as a " QUOTE "Non-Cacheable Region" QUOTE " or\r\n"
    "   a " QUOTE "Cacheable and Write Protected Region" QUOTE ".\r\n"
    " SM4 defines the 4th Address Region as a " QUOTE "Non-Cacheable Region" QUOTE "\r\n"
    "   or " QUOTE "System Management Address Space" QUOTE " memory.\r\n"
    " \r\n"
    " \r\n"
    PAGE_HELP_END;

static const char help_msg_4[] =
    "           " SHADE_RAMP " Help on the Address Region Registers " SHADE_RAMP_BACK "\r\n"
    " " HLINE_67 "\r\n"
    "  The " QUOTE "starting address" QUOTE " for the Address Regions must fall on a \r\n"
    "    boundary that coincides with the size of the Address Region. \r\n"
    "    This utility will automatically translate the starting address\r\n"
    "    to the nearest " QUOTE "effective starting address" QUOTE " calculated by\r\n"
    "    the CPU.\r\n"
    " \r\n"
    "  Type of Memory regions: \r\n"
    "             NCR = Non-Cacheable Region \r\n"
    "             CWP = Cacheable & Write Protected Region\r\n"
    "             SMM = System Management Mode Region \r\n"
    " \r\n"
    " \r\n"
    PAGE_HELP_END;

static const char help_msg_5[] =
    "            " SHADE_RAMP " Help on the Summary of Registers " SHADE_RAMP_BACK "\r\n"
    " " HLINE_67 "\r\n"
    " \r\n"
    " The contents of all registers are shown in hex.  This program \r\n"
    " modifies each register by writing an index to port 22h, followed \r\n"
    " by writing the data to port 23h. \r\n"
    " \r\n"
    " \r\n"
    "      All registers can be saved and restored by pressing the \r\n"
    "                   (F)ile Utilities command.\r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    PAGE_HELP_END;

// Screen columns 3 to 78 and rows 3 to 23: 21 rows, whose 19 interior rows take the 19 rows of
// help_msg_0.
static const frame_help_box GENERAL_HELP = {3, 3, 78, 23, help_msg_0};
// All five page helps share one rectangle, columns 5 to 75 and rows 5 to 21, whose 15 interior
// rows fit each page text. Entry i - 1 belongs to page i, so the order follows the pages of
// tav_scrn.
static const frame_help_box PAGE_HELP_BOXES[5] = {
    {5, 5, 75, 21, help_msg_1}, {5, 5, 75, 21, help_msg_2}, {5, 5, 75, 21, help_msg_3},
    {5, 5, 75, 21, help_msg_4}, {5, 5, 75, 21, help_msg_5},
};

void help(int16_t i) {
    const frame_help_box* box = 0;
    // 0 picks the general help and 1 to 5 a page help; for example, i = 3 takes
    // PAGE_HELP_BOXES[2], the CCR1 help.
    if (i == 0)
        box = &GENERAL_HELP;
    else if (i >= 1 && i <= 5)
        box = &PAGE_HELP_BOXES[i - 1];
    // Any other i leaves box null, and that null is what frame_help receives. The general help box
    // goes along on every call, even when it is also the box shown.
    frame_help(box, &GENERAL_HELP);
}
