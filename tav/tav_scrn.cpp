/*
 * Supplies the content of TAV's screens (titles, page texts, hot-key positions, footer, message
 * boxes and the region editor window) and leaves drawing, saving and colours to the frame
 * routines. Most do_ functions turn a page or message number into a table entry and pass null on
 * when the number is out of range; do_scrn calls frame_scrn_out_of_range instead. do_scrn lays
 * down a page's fixed text, then the page's do_scrn_data routine, then its hot-key digits, between
 * frame_scrn_begin and a closing frame_scrn_end. do_edit_scrn_3 is the one window built here by
 * hand.
 */
#include "tav/tav_scrn.h"

#include "common/box_text.h"
#include "common/console.h"
#include "common/frame.h"
#include "tav/tav_data.h"
#include "tav/tav_edit.h"


// Title bars, 80 characters each: the title between the shade ramps, and
// the page counter in columns 71 to 80.
static const char* const TITLES[TAV_PAGES] = {
    "                   " SHADE_RAMP " Ulmak Microprocessor Status " SHADE_RAMP_BACK "          " "pg 1 of 5 ",
    "                           " SHADE_RAMP " Cache Control " SHADE_RAMP_BACK "                " "pg 2 of 5 ",
    "                        " SHADE_RAMP " RPL and SMM Control " SHADE_RAMP_BACK "             " "pg 3 of 5 ",
    "                  " SHADE_RAMP " Address Region Register Control " SHADE_RAMP_BACK "       " "pg 4 of 5 ",
    "                     " SHADE_RAMP "  Control Register Summary " SHADE_RAMP_BACK "          " "pg 5 of 5 ",
};

// Page texts, drawn from the top left of the page box interior. The x
// letters are the places the value routines write over.
static const char PAGE_1_TEXT[] =
    "                                 Main Status\r\n"
    " " HLINE_76 "\r\n"
    "   CPU Type          :\r\n"
    "\r\n"
    "   CPU Operating Mode:                     A20 Signal        :\r\n"
    "\r\n"
    "   Paging            :                     Contents of CR0   : xxxxxxxx h\r\n"
    "   IO Privilege Level:                     Contents of EFlags: xxxxxxxx h\r\n"
    "\r\n"
    "\r\n"
    "   CPU Internal Cache:               Mode:\r\n"
    "\r\n"
    "   Extension Type ET Bit :\r\n"
    "   Emulation EM Bit      :";

// Rows 3 to 14 carry bits 0 to 7 of CCR0, and each bit row has its digit in column 6, where
// PAGE_2_KEYS writes it again. For example, the sixth character of row 3, ' Bit(0)= x', is the 0.
static const char PAGE_2_TEXT[] =
    "                     Cache Configuration Register 0  CCR0\r\n"
    " " HLINE_76 "\r\n"
    " Bit(0)= x NCO:     If=1, sets the first 64 Kbytes at each 1 Mbyte\r\n"
    "                     boundary as non-cacheable, when operating in real or\r\n"
    "                     virtual 8086 mode.\r\n"
    "    (1)= x NC1:     If=1, sets 640 Kbytes to 1 Mbyte region as non-cacheable.\r\n"
    "    (2)= x A20M:    If=1, enables A20M# input pin.\r\n"
    "    (3)= x KEN:     If=1, enables KEN# input pin.\r\n"
    "    (4)= x FLUSH:   If=1, enables FLUSH# input pin.\r\n"
    "    (5)= x BARB:    If=1, enables flushing of the internal cache when hold\r\n"
    "                     state is entered.\r\n"
    "    (6)= x CO:      Selects cache organization:  0 = 2-way set associative\r\n"
    "                                                 1 = direct-mapped\r\n"
    "    (7)= x SUSPEND: If=1, enables SUSP# input and SUSPA# output pins.\r\n";

// Continuation rows push some bits down, so the bit rows are 3, 4, 6, 8, 10, 11, 12 and 13,
// exactly the rows PAGE_3_KEYS lists with column 6.
static const char PAGE_3_TEXT[] =
    "                     Cache Configuration Register 1  CCR1\r\n"
    " " HLINE_76 "\r\n"
    "    (0)= x RPL:  Enable RPL Pins. If=1, RLSET and RPLVAL# pins are enabled\r\n"
    "    (1)= x SMI:  Enable SMM Pins. If=1, SMI# and SMADS#  pins are enabled,\r\n"
    "                  otherwise SMI# input is ignored and SMADS# will float.\r\n"
    "    (2)= x SMAC: System Management Memory Access. If=1, accesses to SMM\r\n"
    "                  memory space will be issued with SMADS# output active.\r\n"
    "    (3)= x MMAC: Main Memory Access. If=1, all data accesses within a SMI\r\n"
    "                  service routine will access main memory.\r\n"
    "    (4)= x WP1:  ARR1 0=Non-Cacheable Region, 1=Cacheable & Write Protected\r\n"
    "    (5)= x WP2:  ARR2 0=Non-Cacheable Region, 1=Cacheable & Write Protected\r\n"
    "    (6)= x WP3:  ARR3 0=Non-Cacheable Region, 1=Cacheable & Write Protected\r\n"
    "    (7)= x SM4:  Address Region 4 Control. If=1, Region 4 is Non-cacheable\r\n"
    "                  SMM memory space, otherwise SMI# input is ignored.";

// Regions 1 to 4 sit on rows 4, 6, 8 and 10, and the digit inside '(1)' is column 23 of its row,
// where PAGE_4_KEYS points.
static const char PAGE_4_TEXT[] =
    "                           Address Region Registers\r\n"
    " " HLINE_76 "\r\n"
    "\r\n"
    " ARR1 Address Region (1) Starting Address:xxxxxxx  Size:             Type:\r\n"
    "\r\n"
    " ARR2 Address Region (2) Starting Address:xxxxxxx  Size:             Type:\r\n"
    "\r\n"
    " ARR3 Address Region (3) Starting Address:xxxxxxx  Size:             Type:\r\n"
    "\r\n"
    " ARR4 Address Region (4) Starting Address:xxxxxxx  Size:             Type:\r\n"
    "\r\n"
    "                       NCR = Non-Cacheable Region\r\n"
    "                       CWP = Cacheable & Write Protected Region\r\n"
    "                       SMM = System Management Mode Region";

static const char PAGE_5_TEXT[] =
    "                       Ulmak Control Registers Summary\r\n"
    " " HLINE_76 "\r\n"
    "         Cache Configuration 0  CCR0    C0h       xx h\r\n"
    "\r\n"
    "         Cache Configuration 1  CCR1    C1h       xx h\r\n"
    "\r\n"
    "              Address Region 1  ARR1    index     C4-C5-C6 h\r\n"
    "                                        data      xx xx xx h\r\n"
    "              Address Region 2  ARR2    index     C7-C8-C9 h\r\n"
    "                                        data      xx xx xx h\r\n"
    "              Address Region 3  ARR3    index     CA-CB-CC h\r\n"
    "                                        data      xx xx xx h\r\n"
    "              Address Region 4  ARR4    index     CD-CE-CF h\r\n"
    "                                        data      xx xx xx h\r\n";

static const char MSG_CAUTION_TEXT[] =
    "                       " SHADE_RAMP " Caution " SHADE_RAMP_BACK "\r\n"
    " " HLINE_66 "\r\n"
    "\r\n"
    "     This option will modify the CR0 register which may result in\r\n"
    "        a protection violation.  Do you want to proceed anyway?\r\n"
    "\r\n"
    "                             (Y)es  (N)o";

static const char MSG_ABOUT_TEXT[] =
    "                       " SHADE_RAMP " TAV.EXE " SHADE_RAMP_BACK "\r\n"
    " " HLINE_66 "\r\n"
    "                            Version 1.0\r\n"
    "                         September 23, 1992\r\n"
    "                     Ulmak configuration register utility\r\n"
    "\r\n"
    "                     Press any key to continue...";

// Five rows of 80 columns: a double-line frame cut by tees into cells 11, 12, 12, 15, 11 and 12
// wide (1+11+1+12+1+12+1+15+1+11+1+12+1 = 80). FOOTER_KEYS expects its second row on screen row
// 21; for example, W at column 5 follows the border and '  ('.
static const char FOOTER_TEXT[] =
    DBOX_TOP_LEFT DLINE_11 DBOX_TEE_DOWN DLINE_12 DBOX_TEE_DOWN DLINE_12 DBOX_TEE_DOWN DLINE_15 DBOX_TEE_DOWN DLINE_11
    DBOX_TEE_DOWN DLINE_12 DBOX_TOP_RIGHT "\r\n"
    DBOX_V "  (W)rite  " SLINE_V "   (R)ead   " SLINE_V "   Cache    " SLINE_V "    (F)ile     " SLINE_V "   (PgUp)  " SLINE_V "   (H)elp   " DBOX_V "\r\n"
    DBOX_V "    to     " SLINE_V "    from    " SLINE_V "  (O)n/Off  " SLINE_V "   Utilities   " SLINE_V "   (PgDn)  " SLINE_V "   (A)bout  " DBOX_V "\r\n"
    DBOX_V " registers " SLINE_V "  registers " SLINE_V "(I)nvalidate" SLINE_V "               " SLINE_V "           " SLINE_V "   (Q)uit   " DBOX_V "\r\n"
    DBOX_BOTTOM_LEFT DLINE_11 DBOX_TEE_UP DLINE_12 DBOX_TEE_UP DLINE_12 DBOX_TEE_UP DLINE_15 DBOX_TEE_UP DLINE_11
    DBOX_TEE_UP DLINE_12 DBOX_BOTTOM_RIGHT;

// Hot-key digits over the page texts (page box interior positions).
static const frame_hot_key PAGE_2_KEYS[] = {
    {6, 3, "0"}, {6, 6, "1"}, {6, 7, "2"}, {6, 8, "3"}, {6, 9, "4"}, {6, 10, "5"}, {6, 12, "6"}, {6, 14, "7"},
};
static const frame_hot_key PAGE_3_KEYS[] = {
    {6, 3, "0"}, {6, 4, "1"}, {6, 6, "2"}, {6, 8, "3"}, {6, 10, "4"}, {6, 11, "5"}, {6, 12, "6"}, {6, 13, "7"},
};
static const frame_hot_key PAGE_4_KEYS[] = {{23, 4, "1"}, {23, 6, "2"}, {23, 8, "3"}, {23, 10, "4"}};

// Footer hot keys, screen positions, in the order they are written.
static const frame_hot_key FOOTER_KEYS[] = {
    {5, 21, "W"},  {18, 21, "R"}, {30, 22, "O"}, {28, 23, "I"},    {45, 21, "F"},
    {72, 21, "H"}, {72, 22, "A"}, {72, 23, "Q"}, {60, 21, "PgUp"}, {60, 22, "PgDn"},
};

// Entry n - 1 is message n, so this order has to match MSG_CAUTION = 1 and MSG_ABOUT = 2.
static const frame_message MESSAGES[] = {
    {5, 13, 75, 22, MSG_CAUTION_TEXT},
    {5, 7, 75, 15, MSG_ABOUT_TEXT},
};

// Element count of an array whose size is known here, as int16_t for the frame routines; it works
// on arrays only, not on pointers.
#define COUNT(a) ((int16_t)(sizeof(a) / sizeof((a)[0])))

// The region editor's window text, in two blocks: rows 1 to 5 and rows 6
// to 8 of the window interior. The address field (columns 36 to 45 of row
// 3) and the size text (columns 36 to 47 of row 6) are drawn over it.
static const char EDIT_3_TEXT_1[] =
    "                      " SHADE_RAMP " Edit Utility " SHADE_RAMP_BACK "\r\n"
    " " HLINE_66 "\r\n"
    "     Enter a new physical Address:             hex\r\n"
    "  (Physical addresses are translated to mulitples of the NCR size)\r\n"
    "  ";
// Window rows 6 to 8, the last three of the box's eight interior rows. '(+)/(-) NCR Size:' ends at
// column 34, leaving column 36 on for the size text.
static const char EDIT_3_TEXT_2[] =
    "                 (+)/(-) NCR Size:\r\n"
    "  \r\n"
    "   Press (+) or (-) to change the NCR size!  ESC or RETURN to exit";

int16_t do_title_bar(int16_t scrn_num) {
    // Page numbers 1 to TAV_PAGES pick a title; any other number hands frame_title_bar a null
    // title.
    frame_title_bar(scrn_num >= 1 && scrn_num <= TAV_PAGES ? TITLES[scrn_num - 1] : 0);
    return 0;
}

int16_t do_scrn(int16_t scrn_num) {
    // The fixed text is written first, so the values and hot-key digits that follow land on top of
    // it.
    frame_scrn_begin();
    switch (scrn_num) {
        case 1:
            cputs(PAGE_1_TEXT);
            do_scrn_data_0();
            break;
        case 2:
            cputs(PAGE_2_TEXT);
            do_scrn_data_1();
            frame_page_hot_keys(PAGE_2_KEYS, COUNT(PAGE_2_KEYS));
            break;
        case 3:
            cputs(PAGE_3_TEXT);
            do_scrn_data_2();
            frame_page_hot_keys(PAGE_3_KEYS, COUNT(PAGE_3_KEYS));
            break;
        case 4:
            cputs(PAGE_4_TEXT);
            do_scrn_data_3();
            frame_page_hot_keys(PAGE_4_KEYS, COUNT(PAGE_4_KEYS));
            break;
        case 5:
            // The summary ends with its values: the yellow stays as it is.
            cputs(PAGE_5_TEXT);
            do_scrn_data_4();
            // Page 5 closes with frame_scrn_end(false) and returns at once, so the plain
            // frame_scrn_end below runs only for pages 1 to 4 and unknown numbers.
            frame_scrn_end(false);
            return 0;
        default:
            // An unknown page gets no page text and no values, only what frame_scrn_out_of_range
            // writes, and still closes with frame_scrn_end.
            frame_scrn_out_of_range();
            break;
    }
    frame_scrn_end();
    return 0;
}

int16_t do_instruct_bar(int16_t) {
    // The page number is not used: every page gets the same instruction bar.
    frame_instruct_bar();
    return 0;
}

int16_t do_footer(int16_t) {
    // Every page gets the same footer and footer hot keys.
    frame_footer(FOOTER_TEXT, FOOTER_KEYS, COUNT(FOOTER_KEYS));
    return 0;
}

int16_t do_msg(int16_t msg_num) {
    // 1 shows the Caution box and 2 the About box; any other number hands frame_msg null. Whatever
    // frame_msg answers is returned unchanged.
    return frame_msg(msg_num >= 1 && msg_num <= COUNT(MESSAGES) ? &MESSAGES[msg_num - 1] : 0);
}

int16_t do_edit_scrn_3() {
    frame_save save;
    frame_save_screen(&save);
    // Rows 13 to 22 give eight interior rows: the five of EDIT_3_TEXT_1, then the three of
    // EDIT_3_TEXT_2 placed by the gotoxy to row 6.
    win_box(5, 13, 75, 22, WHITE, MAGENTA);
    cputs(EDIT_3_TEXT_1);
    gotoxy(1, 6);
    cputs(EDIT_3_TEXT_2);
    textbackground(BLACK);
    textcolor(YELLOW);
    // Ten yellow-on-black blanks clear columns 36 to 45 of row 3, inside the blank run after
    // 'Address:'. The cursor is then left at column 37, one column in, for do_edit_addr_size.
    gotoxy(36, 3);
    cputs("          ");
    gotoxy(37, 3);
    do_edit_addr_size();
    // The cursor stays hidden, as the size keys left it.
    frame_restore_screen(&save);
    return 0;
}
