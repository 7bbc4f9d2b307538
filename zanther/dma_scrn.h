// ZANTHER's screen frame: the title bar, the status page, the footer and
// the message boxes, drawn through the shared frame mechanics of
// common/frame.
#ifndef ULMAK_ZANTHER_DMA_SCRN_H
#define ULMAK_ZANTHER_DMA_SCRN_H

#include <stdint.h>

// Message numbers of do_msg: the About box, the "Drive not ready!" box,
// and the box of a test region the program cannot have.
enum { MSG_ABOUT = 1, MSG_DRIVE = 2, MSG_MEMORY = 3 };

int16_t do_title_bar(int16_t i);
int16_t do_scrn(int16_t i);
int16_t do_instruct_bar(int16_t i);
int16_t do_footer(int16_t i);
// 1 when the user answers Y (or y), else 0.
int16_t do_msg(int16_t msg_num);

#endif
