// A few simple instructions done by the runner itself, for speed.
//
// libx86emu takes some 40-50 ns for any instruction, however simple. The
// programs spend most of their instructions in a handful of short loops:
// the 8042 waits (65,536 status reads a pass: IN AL,64h; TEST AL,2; JNZ;
// DEC ECX; JNZ) and the text loops (LODSB; CMP AL,0Dh; JBE; STOSW; LOOP).
// The code handler does the instructions
// below itself and goes on to the next, as it does for the instructions it
// must do (cpu_fixups.cpp); everything else is libx86emu's.
//
// They are done exactly as libx86emu does them, which is as a 486 does:
// the bytes are fetched through the same prefetch window (the machine's
// cache and bus), data and ports are reached through the machine's one
// memory path and its ports, and the arithmetic flags are those of the
// processor (for TEST, AF is left as it was, as libx86emu leaves it). Only
// the forms below, without prefixes but for an operand-size prefix on INC
// and DEC; anything else, a word of a string instruction at offset FFFFh
// (the access faults), and any instruction at all while TF is set or one
// that would run past offset FFFFh, is left to libx86emu.
//
//   E4 ib  IN AL,imm8        EC     IN AL,DX
//   E6 ib  OUT imm8,AL       EE     OUT DX,AL
//   A8 ib  TEST AL,imm8      3C ib  CMP AL,imm8
//   40+r   INC r16 (66: r32) 48+r   DEC r16 (66: r32)
//   70+cc  Jcc rel8          EB     JMP rel8
//   E2 cb  LOOP rel8 (CX)
//   AC     LODSB             AD     LODSW      (DS:SI)
//   AA     STOSB             AB     STOSW      (ES:DI)
//
// Included by cpu_fixups.cpp alone: the code handler's loop takes the
// function inline.
#pragma once

#include <array>

#include "runner/dos_runner.h"
#include "runner/registers.h"

#include <x86emu.h>  // last: it defines macros such as u8 and u32

namespace ulmak::dos {

namespace simple_ops {

inline constexpr std::uint32_t kCf = 0x0001, kPf = 0x0004, kAf = 0x0010, kZf = 0x0040, kSf = 0x0080, kTf = 0x0100, kDf = 0x0400,
                        kOf = 0x0800;

inline constexpr std::array<bool, 256> kEvenParity = [] {
    std::array<bool, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned ones = 0;
        for (unsigned b = v; b != 0; b >>= 1) ones += b & 1;
        t[v] = ones % 2 == 0;
    }
    return t;
}();

inline bool even_parity(std::uint32_t v) {
    return kEvenParity[v & 0xFF];
}

// SF, ZF and PF of a result of the given width (8, 16 or 32 bits).
inline std::uint32_t szp(std::uint32_t result, unsigned bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    std::uint32_t f = 0;
    if ((result & sign) != 0) f |= kSf;
    if ((result & mask) == 0) f |= kZf;
    if (even_parity(result)) f |= kPf;
    return f;
}

inline bool condition(unsigned cc, std::uint32_t f) {
    bool r;
    switch (cc >> 1) {
        case 0: r = (f & kOf) != 0; break;                               // O
        case 1: r = (f & kCf) != 0; break;                               // B
        case 2: r = (f & kZf) != 0; break;                               // Z
        case 3: r = (f & (kCf | kZf)) != 0; break;                       // BE
        case 4: r = (f & kSf) != 0; break;                               // S
        case 5: r = (f & kPf) != 0; break;                               // P
        case 6: r = ((f & kSf) != 0) != ((f & kOf) != 0); break;         // L
        default: r = (f & kZf) != 0 || ((f & kSf) != 0) != ((f & kOf) != 0); break;  // LE
    }
    return (cc & 1) != 0 ? !r : r;
}

}  // namespace simple_ops

[[gnu::always_inline]] inline bool DosRunner::simple_instruction(x86emu_t* e, std::uint32_t line0) {
    using namespace simple_ops;
    std::uint32_t& flags = e->x86.R_EFLG;
    if ((flags & kTf) != 0) return false;
    const std::uint32_t ip = e->x86.R_IP;
    if (ip > 0xFFFD) return false;  // the instruction might wrap
    // The code handler has fetched the line of CS:IP (line 0 of the
    // window); the line after it is fetched only if a byte of it is wanted.
    const unsigned first = (e->x86.R_CS_BASE + ip) & (Cache::kLineBytes - 1);
    auto byte_at = [&](unsigned i) {
        const unsigned at = first + i;
        if (at < Cache::kLineBytes) return static_cast<std::uint8_t>(line0 >> (8 * at));
        if ((prefetch_.fetched & 2) == 0) prefetch_next_line();
        return prefetch_.bytes[at];
    };
    std::uint8_t op = byte_at(0);
    unsigned len = 1;
    bool op32 = false;
    if (op == 0x66) {
        op = byte_at(1);
        if ((op & 0xF0) != 0x40) return false;
        op32 = true;
        len = 2;
    }
    auto next = [&](std::uint32_t to) {
        e->x86.R_EIP = to & 0xFFFF;
        return true;
    };
    switch (op) {
        case 0xE4:  // IN AL,imm8
            e->x86.R_AL = machine_.io_read(byte_at(1));
            return next(ip + 2);
        case 0xEC:  // IN AL,DX
            e->x86.R_AL = machine_.io_read(e->x86.R_DX);
            return next(ip + 1);
        case 0xE6:  // OUT imm8,AL
            machine_.io_write(byte_at(1), e->x86.R_AL);
            return next(ip + 2);
        case 0xEE:  // OUT DX,AL
            machine_.io_write(e->x86.R_DX, e->x86.R_AL);
            return next(ip + 1);
        case 0xA8: {  // TEST AL,imm8: CF and OF clear, AF as it was
            const std::uint32_t r = e->x86.R_AL & byte_at(1);
            flags = (flags & ~(kCf | kPf | kZf | kSf | kOf)) | szp(r, 8);
            return next(ip + 2);
        }
        case 0x3C: {  // CMP AL,imm8
            const std::uint32_t a = e->x86.R_AL, b = byte_at(1);
            const std::uint32_t r = (a - b) & 0xFF;
            std::uint32_t f = szp(r, 8);
            if (a < b) f |= kCf;
            if (((a ^ b ^ r) & 0x10) != 0) f |= kAf;
            if (((a ^ b) & (a ^ r) & 0x80) != 0) f |= kOf;
            flags = (flags & ~(kCf | kPf | kAf | kZf | kSf | kOf)) | f;
            return next(ip + 2);
        }
        case 0xEB:  // JMP rel8
            return next(ip + 2 + static_cast<std::uint32_t>(static_cast<std::int8_t>(byte_at(1))));
        case 0xE2: {  // LOOP rel8, counting in CX (the address size is 16 bits)
            const auto disp = static_cast<std::uint32_t>(static_cast<std::int8_t>(byte_at(1)));
            e->x86.R_CX = static_cast<std::uint16_t>(e->x86.R_CX - 1);
            return next(e->x86.R_CX != 0 ? ip + 2 + disp : ip + 2);
        }
        case 0xAC: case 0xAD: {  // LODSB, LODSW
            const unsigned size = op == 0xAC ? 1 : 2;
            const std::uint32_t si = e->x86.R_SI;
            if (si + size - 1 > 0xFFFF) return false;
            const std::uint32_t v = machine_.read(e->x86.R_DS_BASE + si, size, Access::Data);
            if (size == 1)
                e->x86.R_AL = static_cast<std::uint8_t>(v);
            else
                e->x86.R_AX = static_cast<std::uint16_t>(v);
            e->x86.R_SI = static_cast<std::uint16_t>((flags & kDf) != 0 ? si - size : si + size);
            return next(ip + 1);
        }
        case 0xAA: case 0xAB: {  // STOSB, STOSW
            const unsigned size = op == 0xAA ? 1 : 2;
            const std::uint32_t di = e->x86.R_DI;
            if (di + size - 1 > 0xFFFF) return false;
            machine_.write(e->x86.R_ES_BASE + di, size, size == 1 ? e->x86.R_AL : e->x86.R_AX, Access::Data);
            e->x86.R_DI = static_cast<std::uint16_t>((flags & kDf) != 0 ? di - size : di + size);
            return next(ip + 1);
        }
        default:
            break;
    }
    if (op >= 0x70 && op <= 0x7F) {  // Jcc rel8: the displacement is fetched, taken or not
        const auto disp = static_cast<std::uint32_t>(static_cast<std::int8_t>(byte_at(1)));
        return next(condition(op & 0x0F, flags) ? ip + 2 + disp : ip + 2);
    }
    if (op >= 0x40 && op <= 0x4F) {  // INC and DEC: CF as it was
        const bool inc = op < 0x48;
        std::uint32_t& reg = reg32(e, op & 7);
        const unsigned bits = op32 ? 32 : 16;
        const std::uint32_t mask = op32 ? 0xFFFFFFFFu : 0xFFFFu;
        const std::uint32_t d = reg & mask;
        const std::uint32_t r = (inc ? d + 1 : d - 1) & mask;
        const std::uint32_t sign = 1u << (bits - 1);
        std::uint32_t f = szp(r, bits);
        if (inc ? r == sign : d == sign) f |= kOf;
        if ((inc ? r & 0xF : d & 0xF) == 0) f |= kAf;
        flags = (flags & ~(kPf | kAf | kZf | kSf | kOf)) | f;
        reg = op32 ? r : (reg & ~0xFFFFu) | r;
        return next(ip + len);
    }
    return false;
}

}  // namespace ulmak::dos
