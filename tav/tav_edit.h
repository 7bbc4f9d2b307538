// The digit keys of TAV's pages: bit flips on the CCR0 and CCR1 pages, the
// region editor on the address region page.
#ifndef ULMAK_TAV_EDIT_H
#define ULMAK_TAV_EDIT_H

#include <stdint.h>

// The region editor's result: the address typed (rounded down to the size
// once the editor closes) and the size code chosen. size starts at 0 and
// keeps the last code chosen, so every edit starts with it.
extern uint32_t addr;
extern int16_t size;

// Acts on digit field (0 to 7) typed on page scrn_num, then redraws that
// page. Only the image changes.
int16_t do_edit(int16_t scrn_num, int16_t field);

// The region editor for ARR reg_num (1 to 4): the edit window, then the
// three region bytes of the image from addr and size. Any other reg_num
// runs the window and stores nothing.
int16_t do_edit_3(int16_t reg_num);

// The editor's keys: the hexadecimal address (up to 8 digits, ended by
// Return or the eighth digit), the size code with + and - (ended by Return
// or Esc), then addr rounded down to a multiple of 2^(11 + size) bytes.
// The edit window is the active window.
int16_t do_edit_addr_size();

#endif
