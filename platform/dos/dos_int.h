// Software interrupts into DOS and the BIOS, for the DOS side of the seam
// only (program code reaches DOS through the seam's own functions).
//
// One inline assembly statement a call. AX, BX, CX and DX go in and come
// back through dos_regs; the carry flag, which DOS and the BIOS set on a
// failure, is the result. The services may change any general register:
// SI and DI are declared clobbered, BP is saved and restored inside the
// statement (the compiler may keep a frame or a variable there), and so
// are the segment registers the statement changes. The direction flag
// stays clear, as every service leaves it.
//
//   int 21h  DOS: AH the function (dos_int<0x21>)
//   int 10h  video BIOS (dos_int<0x10>)
//   int 16h  keyboard BIOS (dos_int<0x16>)
//   int 25h  DOS absolute disk read: AL the drive (0 = A:), CX the sector
//            count, DX the first logical sector, DS:BX the buffer. It ends
//            with a far return, leaving the caller's flags word on the
//            stack, and reports a failure with the carry flag and an error
//            code in AX. dos_int_ds<0x25, DOS_INT_FLAGS_LEFT>(r, seg) loads
//            DS with seg for the call, drops the flags word and gives the
//            carry flag; DS and ES are the program's again afterwards.
#ifndef ULMAK_PLATFORM_DOS_DOS_INT_H
#define ULMAK_PLATFORM_DOS_DOS_INT_H

#include <stdint.h>

struct dos_regs {
    uint16_t ax, bx, cx, dx;
};

// How a service returns: with IRET (the flags restored from the stack, the
// carry flag set by a far return with 2), or with a far return that leaves
// the flags word on the stack (interrupts 25h and 26h).
enum dos_int_return { DOS_INT_IRET = 0, DOS_INT_FLAGS_LEFT = 1 };

// The operands and clobbers of every call, written once.
#define ULMAK_DOS_INT_OUTPUTS(r, carry) \
    "+a"((r).ax), "+b"((r).bx), "+c"((r).cx), "+d"((r).dx), "=@ccc"(carry)
#define ULMAK_DOS_INT_CLOBBERS "si", "di", "memory"

// Interrupt Vector with DS = ES = the program's segment. True when the
// service set the carry flag.
template <uint8_t Vector, dos_int_return Return = DOS_INT_IRET>
__attribute__((always_inline)) static inline bool dos_int(dos_regs& r) {
    bool carry;
    __asm__ volatile(
        "pushw %%bp\n\t"
        "int %[vector]\n\t"
        ".if %c[left]\n\t"
        "leal 2(%%esp), %%esp\n\t"  // LEA leaves the carry flag alone
        ".endif\n\t"
        "popw %%bp"
        : ULMAK_DOS_INT_OUTPUTS(r, carry)
        : [vector] "i"(Vector), [left] "i"((int)Return)
        : ULMAK_DOS_INT_CLOBBERS);
    return carry;
}

// The same with DS = seg for the call (a buffer at DS:BX or DS:DX outside
// the program's segment). The segment is read before the stack moves; ES
// carries it into DS, and both are the program's segment again after.
template <uint8_t Vector, dos_int_return Return = DOS_INT_IRET>
__attribute__((always_inline)) static inline bool dos_int_ds(dos_regs& r, uint16_t seg) {
    bool carry;
    __asm__ volatile(
        "movw %[seg], %%es\n\t"
        "pushw %%ds\n\t"
        "pushw %%bp\n\t"
        "pushw %%es\n\t"
        "popw %%ds\n\t"
        "int %[vector]\n\t"
        ".if %c[left]\n\t"
        "leal 2(%%esp), %%esp\n\t"
        ".endif\n\t"
        "popw %%bp\n\t"
        "popw %%ds\n\t"
        "pushw %%ds\n\t"
        "popw %%es"
        : ULMAK_DOS_INT_OUTPUTS(r, carry)
        : [vector] "i"(Vector), [left] "i"((int)Return), [seg] "m"(seg)
        : ULMAK_DOS_INT_CLOBBERS);
    return carry;
}

#undef ULMAK_DOS_INT_OUTPUTS
#undef ULMAK_DOS_INT_CLOBBERS

#endif
