// ZANTHER's help windows: the page help and the general help, white on
// green over the screen, which they leave as they found it.
#ifndef ULMAK_ZANTHER_DMA_HELP_H
#define ULMAK_ZANTHER_DMA_HELP_H

#include <stdint.h>

// i 0: the general help; any other i: the page help. G in either shows
// the general help, and the key that closes it brings back the window it
// was opened from.
void help(int16_t i);

#endif
