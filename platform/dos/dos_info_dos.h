// DOS's answers about itself, on DOS.
#ifndef ULMAK_PLATFORM_DOS_DOS_INFO_DOS_H
#define ULMAK_PLATFORM_DOS_DOS_INFO_DOS_H

#include <stdint.h>

#include "platform/dos/dos_int.h"

// DOS function 3306h, the true version: DH bit 4 is set when DOS runs from
// the high memory area. A DOS older than 5 does not know the function and
// answers AL = FFh; such a DOS never loads itself high.
static inline uint16_t dos_in_hma() {
    dos_regs r = {0x3306, 0, 0, 0};
    dos_int<0x21>(r);
    if ((r.ax & 0xFF) == 0xFF) return 0;
    return (r.dx & 0x1000) != 0 ? 1 : 0;
}

#endif
