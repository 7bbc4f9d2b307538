// TAV's help windows: one for each page and a general help, white on
// green over the screen, which they leave as they found it.
#ifndef ULMAK_TAV_HELP_H
#define ULMAK_TAV_HELP_H

#include <stdint.h>

// Shows the help of page i (1 to 5), or the general help (0), and waits
// for a key. G in any help window shows the general help; the key that
// closes it brings back the window it was opened from. Screen, active
// window and attribute are restored, the cursor shape set to normal.
void help(int16_t i);

#endif
