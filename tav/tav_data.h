// The value routines of TAV's pages: each writes its page's values in
// yellow on black over the page text, with the page box interior as the
// active window.
#ifndef ULMAK_TAV_DATA_H
#define ULMAK_TAV_DATA_H

#include <stdint.h>

// Region size texts by size code (the low nibble of a region's third
// byte): 12 characters each.
struct str_sizes {
    char str_size[15];
};
extern const str_sizes size_st[16];
extern const str_sizes* const size_ptr;

int16_t do_scrn_data_0();  // page 1: processor state, read afresh
int16_t do_scrn_data_1();  // page 2: CCR0 bits of the image
int16_t do_scrn_data_2();  // page 3: CCR1 bits of the image
int16_t do_scrn_data_3();  // page 4: the four address regions of the image
int16_t do_scrn_data_4();  // page 5: the fourteen bytes of the image

#endif
