// What the program asks DOS about itself.
#ifndef ULMAK_PLATFORM_DOS_INFO_H
#define ULMAK_PLATFORM_DOS_INFO_H

#include <stdint.h>

#if defined(ULMAK_DOS)
#include "dos/dos_info_dos.h"
#else

// 1 when DOS runs from the high memory area (the 64 KB above 1 MB, reached
// only while the A20 gate is unmasked), else 0. On the host no DOS shares
// the machine, so nothing lives there.
uint16_t dos_in_hma();

#endif

#endif
