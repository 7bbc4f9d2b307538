// QUILVARE's help box and general help box, white on green over the
// screen, which they leave as they found it.
#ifndef ULMAK_QUILVARE_A20_HELP_H
#define ULMAK_QUILVARE_A20_HELP_H

#include <stdint.h>

// Shows the help box (any page number but 0) or the general help (0) and
// waits for a key. G shows the general help; the key that closes it brings
// back the box it was opened from. Screen, active window and attribute are
// restored, the cursor shape set to normal.
void help(int16_t i);

#endif
