// The digit keys of TAV's pages: bit flips on the CCR0 and CCR1 pages, the
// region editor on the address region page.
#ifndef ULMAK_TAV_EDIT_H
#define ULMAK_TAV_EDIT_H

#include <stdint.h>

// Acts on digit field (0 to 7) typed on page scrn_num, then redraws that
// page. Only the image changes.
int16_t do_edit(int16_t scrn_num, int16_t field);

#endif
