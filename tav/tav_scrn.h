// TAV's screen frame: the five page titles and texts, the hot-key digits
// of pages 2 to 4, the footer, and the Caution and About boxes, drawn
// through the shared frame mechanics of common/frame.
#ifndef ULMAK_TAV_SCRN_H
#define ULMAK_TAV_SCRN_H

#include <stdint.h>

enum { TAV_PAGES = 5 };

// Message numbers of do_msg.
enum { MSG_CAUTION = 1, MSG_ABOUT = 2 };

int16_t do_title_bar(int16_t scrn_num);
int16_t do_scrn(int16_t scrn_num);
int16_t do_instruct_bar(int16_t scrn_num);
int16_t do_footer(int16_t scrn_num);
// 1 when the user answers Y (or y), else 0.
int16_t do_msg(int16_t msg_num);

// The region editor's window over the screen (white on magenta, screen
// columns 5 to 75, rows 13 to 22) for the keys of do_edit_addr_size; the
// screen, the active window and the attribute are put back afterwards.
int16_t do_edit_scrn_3();

#endif
