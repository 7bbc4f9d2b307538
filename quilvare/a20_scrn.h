// QUILVARE's screen frame: the title, the two page texts, the footer and
// the About box, drawn through the shared frame mechanics of common/frame.
#ifndef ULMAK_QUILVARE_A20_SCRN_H
#define ULMAK_QUILVARE_A20_SCRN_H

#include <stdint.h>

enum { A20_PAGES = 2 };

// Message numbers of do_msg.
enum { MSG_ABOUT = 1 };

int16_t do_title_bar(int16_t scrn_num);
int16_t do_scrn(int16_t scrn_num);
int16_t do_instruct_bar(int16_t scrn_num);
int16_t do_footer(int16_t scrn_num);
// 1 when the user answers Y (or y), else 0.
int16_t do_msg(int16_t msg_num);

#endif
