// libx86emu's general registers as the instruction encodings number them.
#pragma once

#include <cstdint>

#include <x86emu.h>  // last: it defines macros such as u8 and u32

namespace ulmak::dos {

// The 32-bit general register numbered as in a ModRM byte, or in the low
// three bits of an opcode such as INC r (40h + r).
inline std::uint32_t& reg32(x86emu_t* e, unsigned n) {
    switch (n & 7) {
        case 0: return e->x86.R_EAX;
        case 1: return e->x86.R_ECX;
        case 2: return e->x86.R_EDX;
        case 3: return e->x86.R_EBX;
        case 4: return e->x86.R_ESP;
        case 5: return e->x86.R_EBP;
        case 6: return e->x86.R_ESI;
        default: return e->x86.R_EDI;
    }
}

}  // namespace ulmak::dos
