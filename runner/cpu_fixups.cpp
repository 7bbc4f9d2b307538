// The processor as the machine has it, where libx86emu's own falls short.
//
// The code handler runs before every instruction. It looks at the
// instruction's bytes and, for the few instructions below, does the
// instruction itself against the machine and moves IP past it; libx86emu
// then goes on with the next instruction, which the handler looks at first
// (it loops until it meets one libx86emu is to execute). So:
//
// - One CR0: the machine's. MOV to and from CR0, SMSW, LMSW and CLTS reach
//   Machine::read_cr0/write_cr0; libx86emu's own CR0 stays 0, so it always
//   executes in real mode (a machine whose CR0 shows PE runs the program as
//   a virtual-8086 monitor would: still real-mode addressing).
// - One EFLAGS: the arithmetic flags, TF and DF change with nearly every
//   instruction and live in libx86emu's register; IF, IOPL, NT, AC, VM and
//   RF are the machine's. CLI and STI go to Machine::cli/sti; POPF and IRET
//   write those bits into the machine; PUSHF and PUSHFD push the two
//   together, so IOPL and AC show (libx86emu's PUSHF hides them) and a
//   16-bit POPF or IRET leaves the upper half alone (libx86emu's clears it).
// - INVD (and WBINVD: the cache is write-through, there is nothing to write
//   back) reach Machine::invd; libx86emu ignores both.
// - LOOP, LOOPE, LOOPNE and JECXZ with a 32-bit address size count in ECX
//   (libx86emu uses CX).
// - A 16-bit DIV runs in libx86emu; before the next instruction its
//   arithmetic flags are replaced by what the machine's processor model
//   makes of them (Processor::division_flags).
// - HLT stops the run: no interrupt ever comes to end it.
// - A division the host would carry out natively and trap on (AAM 0, and
//   IDIV of the smallest dividend by -1 in 16 and 32 bits, which libx86emu
//   divides in the host's own arithmetic) is a divide error here, before
//   libx86emu starts it; the other divide errors libx86emu raises itself
//   (as interrupt 0, told apart from INT 0 by the instruction's bytes).
// - An instruction longer than 15 bytes (prefixes included) faults as on a
//   486 (interrupt 0Dh), before libx86emu decodes it into its buffer of 32.
// - A REP string instruction with a 32-bit address size counts in ECX, and
//   libx86emu does every count of it even after one faults; its index
//   leaves offsets 0-FFFFh within 10001h rounds, so the count is cut to
//   that many: the fault comes as before, and the rounds after it end soon.
// - A data access at an offset above FFFFh (a 32-bit address, or a word at
//   FFFFh) faults as on a 486 in real mode: interrupt 0Dh, or 0Ch for the
//   stack segment. libx86emu raises the fault from its segment limit check
//   and the bus drops the access (dos_runner.cpp); the message names the
//   access from its linear address and the faulting selector.
// libx86emu's missing instructions (CMPXCHG, XADD, the FPU) raise invalid
// opcode, which stops the run with the instruction's bytes.
#include <array>
#include <cstdio>
#include <string>

#include "hostcon/run.h"
#include "runner/dos_runner.h"
#include "runner/registers.h"
#include "runner/simple_ops.h"

#include <x86emu.h>  // last: it defines macros such as u8 and u32

namespace ulmak::dos {

namespace {

constexpr std::uint32_t kLiveFlags = 0x0DD5;     // CF PF AF ZF SF TF DF OF
constexpr std::uint32_t kArithFlags = 0x08D5;    // CF PF AF ZF SF OF
constexpr std::uint32_t kFlagsAlwaysOne = 0x0002;
constexpr std::uint32_t kWritableLow = 0x7FD5;   // the 486's flags in the low word
constexpr std::uint32_t kFlagRf = 1u << 16, kFlagVm = 1u << 17, kFlagAc = 1u << 18;

// First bytes the hooks look at: prefixes, the two-byte opcodes, PUSHF,
// POPF, IRET, CLI, STI, HLT, the LOOP family, AAM and group 3 (DIV, IDIV).
constexpr std::array<bool, 256> watched_bytes() {
    std::array<bool, 256> w{};
    for (int b : {0x0F, 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0x9C, 0x9D, 0xCF, 0xD4, 0xE0, 0xE1, 0xE2,
                  0xE3, 0xF0, 0xF2, 0xF3, 0xF4, 0xF7, 0xFA, 0xFB})
        w[static_cast<std::size_t>(b)] = true;
    return w;
}
constexpr std::array<bool, 256> kWatched = watched_bytes();

bool is_prefix(std::uint8_t b) {
    switch (b) {
        case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
        case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
            return true;
        default:
            return false;
    }
}

int segment_index(std::uint8_t prefix) {
    switch (prefix) {
        case 0x26: return R_ES_INDEX;
        case 0x2E: return R_CS_INDEX;
        case 0x36: return R_SS_INDEX;
        case 0x3E: return R_DS_INDEX;
        case 0x64: return R_FS_INDEX;
        case 0x65: return R_GS_INDEX;
        default: return -1;
    }
}

const char kSegmentNames[][3] = {"ES", "CS", "SS", "DS", "FS", "GS"};


// An instruction being decoded at CS:IP.
struct Decoder {
    x86emu_t* e;
    std::uint32_t ip;
    unsigned len = 0;
    bool op32 = false, addr32 = false, rep = false;
    int segment = -1;  // an override prefix

    template <typename Peek>
    std::uint8_t next(Peek& peek) {
        std::uint32_t at = e->x86.R_CS_BASE + ((ip + len++) & 0xFFFF);
        return peek(at);
    }

    // Reads the prefixes (operand size, address size, segment override)
    // and returns the opcode's first byte.
    template <typename Peek>
    std::uint8_t opcode(Peek& peek) {
        std::uint8_t op = next(peek);
        while (is_prefix(op) && len < 15) {
            if (op == 0x66) op32 = !op32;
            if (op == 0x67) addr32 = !addr32;
            if (op == 0xF2 || op == 0xF3) rep = true;
            if (segment_index(op) >= 0) segment = segment_index(op);
            op = next(peek);
        }
        return op;
    }
};

// A ModRM operand: a register, or a segment and offset in memory.
struct Operand {
    bool is_register = false;
    unsigned reg = 0;  // the ModRM rm field for a register
    int segment = R_DS_INDEX;
    std::uint32_t offset = 0;
};

template <typename Peek>
Operand decode_modrm(Decoder& d, std::uint8_t modrm, Peek& peek) {
    Operand o;
    unsigned mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) {
        o.is_register = true;
        o.reg = rm;
        return o;
    }
    auto disp8 = [&] { return static_cast<std::uint32_t>(static_cast<std::int8_t>(d.next(peek))); };
    auto disp16 = [&] {
        std::uint32_t lo = d.next(peek);
        return lo | std::uint32_t{d.next(peek)} << 8;
    };
    auto disp32 = [&] {
        std::uint32_t v = disp16();
        return v | disp16() << 16;
    };
    x86emu_t* e = d.e;
    bool stack = false;
    std::uint32_t off = 0;
    if (!d.addr32) {
        static constexpr unsigned kBase[8][2] = {{3, 6}, {3, 7}, {5, 6}, {5, 7}, {6, 8}, {7, 8}, {5, 8}, {3, 8}};
        if (mod == 0 && rm == 6) {
            off = disp16();
        } else {
            off = reg32(e, kBase[rm][0]) & 0xFFFF;
            if (kBase[rm][1] != 8) off += reg32(e, kBase[rm][1]) & 0xFFFF;
            stack = rm == 2 || rm == 3 || rm == 6;
            if (mod == 1) off += disp8();
            if (mod == 2) off += static_cast<std::uint32_t>(static_cast<std::int16_t>(disp16()));
        }
        off &= 0xFFFF;
    } else {
        if (rm == 4) {
            std::uint8_t sib = d.next(peek);
            unsigned base = sib & 7, index = (sib >> 3) & 7, scale = sib >> 6;
            if (base == 5 && mod == 0) {
                off = disp32();
            } else {
                off = reg32(e, base);
                stack = base == 4 || base == 5;
            }
            if (index != 4) off += reg32(e, index) << scale;
        } else if (mod == 0 && rm == 5) {
            off = disp32();
        } else {
            off = reg32(e, rm);
            stack = rm == 5;
        }
        if (mod == 1) off += disp8();
        if (mod == 2) off += disp32();
    }
    o.offset = off;
    o.segment = d.segment >= 0 ? d.segment : stack ? R_SS_INDEX : R_DS_INDEX;
    return o;
}

// Whether an opcode has a ModRM byte (one-byte map; `two_byte` for 0Fh xx).
bool has_modrm(std::uint8_t op, bool two_byte) {
    if (two_byte) {
        // Not: CLTS, INVD, WBINVD, UD2, RDTSC, CPUID, the near Jcc, PUSH/POP FS and GS, BSWAP.
        return !(op == 0x06 || op == 0x08 || op == 0x09 || op == 0x0B || op == 0x31 || op == 0xA2 ||
                 (op >= 0x80 && op <= 0x8F) || op == 0xA0 || op == 0xA1 || op == 0xA8 || op == 0xA9 ||
                 (op >= 0xC8 && op <= 0xCF));
    }
    if (op < 0x40) return (op & 7) < 4;
    return op == 0x62 || op == 0x63 || op == 0x69 || op == 0x6B || (op >= 0x80 && op <= 0x8F) || op == 0xC0 ||
           op == 0xC1 || (op >= 0xC4 && op <= 0xC7) || (op >= 0xD0 && op <= 0xD3) || (op >= 0xD8 && op <= 0xDF) ||
           op == 0xF6 || op == 0xF7 || op == 0xFE || op == 0xFF;
}

// The length of the instruction whose opcode d has just read (prefixes
// included): ModRM, SIB, displacement and immediate as a 486 decodes them.
template <typename Peek>
unsigned instruction_length(Decoder d, std::uint8_t op, Peek& peek) {
    const unsigned v = d.op32 ? 4 : 2;  // an immediate of the operand size
    bool two_byte = op == 0x0F;
    if (two_byte) op = d.next(peek);
    unsigned imm = 0;
    if (has_modrm(op, two_byte)) {
        std::uint8_t modrm = d.next(peek);
        unsigned mod = modrm >> 6, rm = modrm & 7, reg = (modrm >> 3) & 7;
        if (mod != 3) {
            if (d.addr32) {
                if (rm == 4 && (d.next(peek) & 7) == 5 && mod == 0) d.len += 4;
                if (mod == 0 && rm == 5) d.len += 4;
                d.len += mod == 1 ? 1 : mod == 2 ? 4 : 0;
            } else {
                d.len += (mod == 0 && rm == 6) || mod == 2 ? 2 : mod == 1 ? 1 : 0;
            }
        }
        if (two_byte) {
            imm = op == 0xA4 || op == 0xAC || op == 0xBA ? 1 : 0;
        } else if (op == 0x69 || op == 0x81 || op == 0xC7 || (op == 0xF7 && reg < 2)) {
            imm = v;
        } else if (op == 0x6B || op == 0x80 || op == 0x82 || op == 0x83 || op == 0xC0 || op == 0xC1 ||
                   op == 0xC6 || (op == 0xF6 && reg < 2)) {
            imm = 1;
        }
    } else if (two_byte) {
        imm = op >= 0x80 && op <= 0x8F ? v : 0;  // Jcc rel16/32
    } else if (op < 0x40) {
        imm = (op & 7) == 4 ? 1 : (op & 7) == 5 ? v : 0;  // ALU AL/eAX, imm
    } else if ((op >= 0x70 && op <= 0x7F) || (op >= 0xB0 && op <= 0xB7) || (op >= 0xE0 && op <= 0xE7) ||
               op == 0x6A || op == 0xA8 || op == 0xCD || op == 0xD4 || op == 0xD5 || op == 0xEB) {
        imm = 1;
    } else if ((op >= 0xB8 && op <= 0xBF) || op == 0x68 || op == 0xA9 || op == 0xE8 || op == 0xE9) {
        imm = v;
    } else if (op == 0x9A || op == 0xEA) {
        imm = 2 + v;  // far pointer
    } else if (op >= 0xA0 && op <= 0xA3) {
        imm = d.addr32 ? 4 : 2;  // moffs
    } else if (op == 0xC2 || op == 0xCA) {
        imm = 2;
    } else if (op == 0xC8) {
        imm = 3;
    }
    return d.len + imm;
}

bool is_string_op(std::uint8_t op) {
    return (op >= 0x6C && op <= 0x6F) || (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF);
}

// Opcodes (after the prefixes) that fix_up does or looks into: the two-byte
// map, PUSHF, POPF, IRET, AAM, the LOOP family, HLT, group 3, CLI and STI.
constexpr std::array<bool, 256> handled_opcodes() {
    std::array<bool, 256> w{};
    for (int b : {0x0F, 0x9C, 0x9D, 0xCF, 0xD4, 0xE0, 0xE1, 0xE2, 0xE3, 0xF4, 0xF7, 0xFA, 0xFB})
        w[static_cast<std::size_t>(b)] = true;
    return w;
}
constexpr std::array<bool, 256> kHandled = handled_opcodes();

// The longest instruction a 486 decodes without prefixes is 11 bytes
// (opcode, ModRM, SIB, a 32-bit displacement and a 32-bit immediate), so
// with up to this many prefixes none is longer than 15.
constexpr unsigned kPrefixesAlwaysShort = 4;

}  // namespace

int DosRunner::before_instruction() {
    if (division_pending_) finish_division();
    x86emu_t* e = live_;
    for (;;) {
        // libx86emu took CS:IP before calling the handler; after an
        // instruction done here, faults and messages are to name the one
        // that comes next.
        e->x86.saved_cs = e->x86.R_CS;
        e->x86.saved_eip = e->x86.R_EIP;
        // The instructions done here may loop for ever (JECXZ to itself):
        // a signal and the instruction limit are looked at before each one.
        if (stop_requested()) return 1;
        // The board tool is answered between instructions too, so that a
        // program busy in a loop still answers it: a look at the socket
        // every so many instructions (a few milliseconds apart) costs one
        // system call.
        if (--board_countdown_ == 0) {
            board_countdown_ = kBoardPollInstructions;
            console_.serve_board();
        }
        if (options_.max_instructions != 0 && instructions() >= options_.max_instructions) {
            stop(kStatusStopped, "instruction limit of " + std::to_string(options_.max_instructions) + " reached" +
                                     at_cs_ip());
            return 1;
        }
        prefetch_.base = (e->x86.R_CS_BASE + e->x86.R_IP) & ~(Cache::kLineBytes - 1);
        prefetch_.fetched = 0;
        const std::uint32_t line0 = prefetch_line(0);  // the line of the opcode or its first prefix
        // The simple instructions are none that fix_up does.
        if (options_.simple_instructions && simple_instruction(e, line0)) {
            ++hooked_instructions_;
            continue;
        }
        if (!worth_decoding(e)) return 0;
        bool handled = false;
        if (!fix_up(handled)) return 1;  // stopped
        if (!handled) return 0;
        ++hooked_instructions_;
    }
}

// Whether fix_up has anything to do with the instruction at CS:IP, looked
// at cheaply: most instructions, and most of those with the operand-size
// and address-size prefixes that 32-bit arithmetic in 16-bit code carries,
// are libx86emu's alone. fix_up is asked whenever it may stop the run, do
// the instruction or change a register before it: an opcode it handles (for
// the two-byte map, group 3, the LOOP family and AAM, the forms it does),
// a REP string instruction with a 32-bit address size, or more prefixes
// than an instruction of at most 15 bytes can have for sure.
bool DosRunner::worth_decoding(x86emu_t* e) {
    const std::uint32_t base = e->x86.R_CS_BASE;
    const std::uint32_t ip = e->x86.R_IP;
    auto fetch_byte = [this](std::uint32_t at) { return static_cast<std::uint8_t>(fetch(at, 1)); };
    std::uint8_t op = fetch_byte(base + ip);
    if (!kWatched[op]) return false;
    unsigned len = 1;
    bool addr32 = false, rep = false;
    while (is_prefix(op)) {
        if (len > kPrefixesAlwaysShort) return true;
        if (op == 0x67) addr32 = !addr32;
        if (op == 0xF2 || op == 0xF3) rep = true;
        op = fetch_byte(base + ((ip + len++) & 0xFFFF));
    }
    if (is_string_op(op)) return rep && addr32;
    if (!kHandled[op]) return false;
    switch (op) {
        case 0x0F: {
            const std::uint8_t op2 = fetch_byte(base + ((ip + len) & 0xFFFF));
            return op2 == 0x01 || op2 == 0x06 || op2 == 0x08 || op2 == 0x09 || op2 == 0x20 || op2 == 0x22;
        }
        case 0xF7:  // DIV and IDIV: ModRM reg field 6 and 7
            return ((fetch_byte(base + ((ip + len) & 0xFFFF)) >> 3) & 7) >= 6;
        case 0xD4:  // AAM 0
            return fetch_byte(base + ((ip + len) & 0xFFFF)) == 0;
        case 0xE0: case 0xE1: case 0xE2: case 0xE3:
            return addr32;
        default:
            return true;
    }
}

// A pending SIGINT, SIGTERM or SIGHUP: the run's console ends the process
// (the terminal given back, the machine saved); a runner with no run
// around it stops.
bool DosRunner::stop_requested() {
    if (!hostcon::signal_pending()) return false;
    console_.poll_signals();
    stop(kStatusStopped, "stopped by a signal" + at_cs_ip());
    return true;
}

// Looks at the instruction at CS:IP: does it (handled) or leaves it to
// libx86emu. False when the run is to stop.
bool DosRunner::fix_up(bool& handled) {
    x86emu_t* e = live_;
    auto peek_fn = [this](std::uint32_t at) { return static_cast<std::uint8_t>(fetch(at, 1)); };
    Decoder d{e, e->x86.R_IP};
    std::uint8_t op = d.opcode(peek_fn);
    if (d.len > 1 && (is_prefix(op) || instruction_length(d, op, peek_fn) > 15)) {
        stop(kStatusStopped, "general protection fault (interrupt 0Dh)" + at_cs_ip() +
                                 ": an instruction longer than 15 bytes");
        return false;
    }
    if (d.rep && d.addr32 && is_string_op(op) && e->x86.R_ECX > 0x10001) e->x86.R_ECX = 0x10001;
    // The processor fetches the whole instruction through its cache like
    // any other before it executes it (the decoding above fetched the
    // lines it looked at): a MOV to CR0 that sets CD, or an INVD, comes
    // from a fetch made with the cache as it was before.
    auto fetch = [&] {
        for (unsigned i = 0; i < d.len; ++i) this->fetch(e->x86.R_CS_BASE + ((d.ip + i) & 0xFFFF), 1);
    };
    auto done = [&] {
        e->x86.R_EIP = (d.ip + d.len) & 0xFFFF;
        handled = true;
        return true;
    };

    switch (op) {
        case 0xFA:  // CLI
            fetch();
            machine_.cli();
            e->x86.R_EFLG &= ~FB_IF;
            return done();
        case 0xFB:  // STI
            fetch();
            machine_.sti();
            e->x86.R_EFLG |= FB_IF;
            return done();
        case 0x9C: {  // PUSHF, PUSHFD
            fetch();
            std::uint32_t f = eflags_seen();
            if (!push(d.op32 ? f : f & 0xFFFF, d.op32 ? 4 : 2)) return false;
            return done();
        }
        case 0x9D: {  // POPF, POPFD
            fetch();
            std::uint32_t f;
            if (!pop(f, d.op32 ? 4 : 2)) return false;
            set_eflags_from(f, d.op32 ? kWritableLow | kFlagAc : kWritableLow);
            return done();
        }
        case 0xCF: {  // IRET, IRETD
            fetch();
            unsigned n = d.op32 ? 4 : 2;
            std::uint32_t ip, cs, f;
            if (!pop(ip, n) || !pop(cs, n) || !pop(f, n)) return false;
            x86emu_set_seg_register(e, e->x86.R_CS_SEL, static_cast<std::uint16_t>(cs));
            set_eflags_from(f, d.op32 ? kWritableLow | kFlagAc : kWritableLow);
            e->x86.R_EIP = d.op32 ? ip : ip & 0xFFFF;
            handled = true;
            return true;
        }
        case 0xF4:  // HLT
            stop(kStatusStopped, "HLT" + at_cs_ip() + ": no interrupt comes to end it");
            return false;
        case 0xE0: case 0xE1: case 0xE2: case 0xE3: {  // LOOPNE, LOOPE, LOOP, JECXZ
            if (!d.addr32) return true;
            auto disp = static_cast<std::int8_t>(d.next(peek_fn));
            fetch();
            std::uint32_t& ecx = e->x86.R_ECX;
            bool zf = (e->x86.R_EFLG & FB_ZF) != 0;
            bool jump;
            if (op == 0xE3) {
                jump = ecx == 0;
            } else {
                --ecx;
                jump = ecx != 0 && (op == 0xE2 || (op == 0xE1 ? zf : !zf));
            }
            std::uint32_t next = d.ip + d.len;
            std::uint32_t target = jump ? next + static_cast<std::uint32_t>(disp) : next;
            e->x86.R_EIP = d.op32 ? target : target & 0xFFFF;
            handled = true;
            return true;
        }
        case 0xD4:  // AAM imm8: a division by imm8
            if (d.next(peek_fn) != 0) return true;
            fault_stop(0x00);
            return false;
        case 0xF7: {  // group 3: DIV r/m16 (reg field 6), IDIV r/m16 and r/m32 (7)
            std::uint8_t modrm = d.next(peek_fn);
            unsigned what = (modrm >> 3) & 7;
            if (what != 7 && (what != 6 || d.op32)) return true;
            Operand o = decode_modrm(d, modrm, peek_fn);
            const unsigned bytes = d.op32 ? 4 : 2;
            std::uint32_t divisor = 0;
            if (o.is_register) {
                divisor = d.op32 ? reg32(e, o.reg) : reg32(e, o.reg) & 0xFFFF;
            } else if (o.offset + bytes - 1 > 0xFFFF) {
                return true;  // libx86emu faults on the operand
            } else {
                std::uint32_t base = e->x86.seg[o.segment].base;
                for (unsigned i = 0; i < bytes; ++i) divisor |= std::uint32_t{peek(base + o.offset + i)} << (8 * i);
            }
            if (what == 7) {
                // The one quotient the host's division traps on.
                bool smallest = d.op32 ? e->x86.R_EDX == 0x80000000u && e->x86.R_EAX == 0
                                       : e->x86.R_DX == 0x8000 && e->x86.R_AX == 0;
                if (smallest && divisor == (d.op32 ? 0xFFFFFFFFu : 0xFFFFu)) {
                    fault_stop(0x00);
                    return false;
                }
                return true;
            }
            division_pending_ = true;
            division_flags_before_ = static_cast<std::uint16_t>(e->x86.R_EFLG);
            division_dividend_ = std::uint32_t{e->x86.R_DX} << 16 | e->x86.R_AX;
            division_divisor_ = static_cast<std::uint16_t>(divisor);
            return true;
        }
        case 0x0F:
            break;
        default:
            return true;
    }

    std::uint8_t op2 = d.next(peek_fn);
    switch (op2) {
        case 0x06:  // CLTS
            fetch();
            machine_.write_cr0(machine_.read_cr0() & ~0x8u);  // NW and CD as they are: always allowed
            return done();
        case 0x08:  // INVD
        case 0x09:  // WBINVD
            fetch();
            machine_.invd();
            return done();
        case 0x20:    // MOV r32, CRn
        case 0x22: {  // MOV CRn, r32
            std::uint8_t modrm = d.next(peek_fn);
            if (((modrm >> 3) & 7) != 0) return true;  // CR2, CR3: libx86emu's own
            fetch();
            if (op2 == 0x20) {
                reg32(e, modrm) = machine_.read_cr0();
            } else if (!machine_.write_cr0(reg32(e, modrm))) {
                stop(kStatusStopped, "general protection fault (interrupt 0Dh)" + at_cs_ip() + ": CR0 " +
                                         hex(reg32(e, modrm), 8) + " " + Machine::cr0_refusal(reg32(e, modrm)));
                return false;
            }
            return done();
        }
        case 0x01: {  // group 7: SMSW (reg field 4), LMSW (6)
            std::uint8_t modrm = d.next(peek_fn);
            unsigned what = (modrm >> 3) & 7;
            if (what != 4 && what != 6) return true;
            Operand o = decode_modrm(d, modrm, peek_fn);
            fetch();
            if (what == 4) {
                auto msw = static_cast<std::uint16_t>(machine_.read_cr0());
                if (o.is_register) {
                    std::uint32_t& r = reg32(e, o.reg);
                    r = d.op32 ? machine_.read_cr0() : (r & 0xFFFF0000u) | msw;
                    return done();
                }
                if (o.offset + 1 > 0xFFFF) {
                    protection_fault(e->x86.seg[o.segment].base + o.offset, 2, true, o.segment);
                    fault_stop(0x0D);
                    return false;
                }
                std::uint32_t at = e->x86.seg[o.segment].base + o.offset;
                machine_.write(at, 2, msw, Access::Data);
                return done();
            }
            std::uint16_t msw;
            if (o.is_register) {
                msw = static_cast<std::uint16_t>(reg32(e, o.reg));
            } else {
                if (o.offset + 1 > 0xFFFF) {
                    protection_fault(e->x86.seg[o.segment].base + o.offset, 2, false, o.segment);
                    fault_stop(0x0D);
                    return false;
                }
                std::uint32_t at = e->x86.seg[o.segment].base + o.offset;
                msw = static_cast<std::uint16_t>(machine_.read(at, 2, Access::Data));
            }
            // LMSW loads PE, MP, EM and TS; it can set PE but not clear it.
            std::uint32_t cr0 = machine_.read_cr0();
            machine_.write_cr0((cr0 & ~0xEu) | (msw & 0xFu) | (cr0 & 1u));
            return done();
        }
        default:
            return true;
    }
}

void DosRunner::finish_division() {
    division_pending_ = false;
    x86emu_t* e = live_;
    std::uint16_t after = machine_.cpu().division_flags(division_flags_before_, division_dividend_, division_divisor_);
    e->x86.R_EFLG = (e->x86.R_EFLG & ~kArithFlags) | (after & kArithFlags);
}

// EFLAGS as an instruction that reads it sees it: the live flags from
// libx86emu, the rest from the machine (as Machine::read_eflags gives them
// to the host build).
std::uint32_t DosRunner::eflags_seen() const {
    const x86emu_t* e = live_ != nullptr ? live_ : emu_;
    return (e->x86.R_EFLG & kLiveFlags) | (machine_.cpu().eflags() & ~kLiveFlags) | kFlagsAlwaysOne;
}

// POPF and IRET: the flags in `writable` take their values from `value`;
// the machine keeps its share, libx86emu the live flags.
void DosRunner::set_eflags_from(std::uint32_t value, std::uint32_t writable) {
    x86emu_t* e = live_;
    std::uint32_t now = eflags_seen();
    std::uint32_t flags = ((now & ~writable) | (value & writable)) & ~kFlagRf;
    machine_.cpu().set_eflags((machine_.cpu().eflags() & kLiveFlags) | (flags & ~kLiveFlags));
    e->x86.R_EFLG = flags & ~(kFlagVm | kFlagRf);
}

bool DosRunner::push(std::uint32_t value, unsigned bytes) {
    x86emu_t* e = live_;
    auto sp = static_cast<std::uint16_t>(e->x86.R_SP - bytes);
    if (stack_fault(sp, bytes, true)) return false;
    machine_.write(e->x86.R_SS_BASE + sp, bytes, value, Access::Stack);
    e->x86.R_SP = sp;
    return true;
}

bool DosRunner::pop(std::uint32_t& value, unsigned bytes) {
    x86emu_t* e = live_;
    std::uint16_t sp = e->x86.R_SP;
    if (stack_fault(sp, bytes, false)) return false;
    value = machine_.read(e->x86.R_SS_BASE + sp, bytes, Access::Stack);
    e->x86.R_SP = static_cast<std::uint16_t>(sp + bytes);
    return true;
}

// A stack access that runs past offset FFFFh: interrupt 0Ch.
bool DosRunner::stack_fault(std::uint32_t offset, unsigned bytes, bool write) {
    if (offset + bytes - 1 <= 0xFFFF) return false;
    protection_fault(live_->x86.R_SS_BASE + offset, bytes, write, R_SS_INDEX);
    fault_stop(0x0C);
    return true;
}

void DosRunner::protection_fault(std::uint32_t addr, unsigned bytes, bool write, int segment) {
    fault_seen_ = true;
    fault_segment_ = segment;
    fault_addr_ = addr;
    fault_bytes_ = bytes;
    fault_write_ = write;
}

// Which segment register a faulting access went through, for the message:
// the one holding the faulting selector; where several hold it (the tiny
// model's CS = DS = ES = SS), the one the instruction uses, decoded here
// (libx86emu does not always say: it takes [EBP+disp8] through DS).
int DosRunner::segment_of_fault(std::uint16_t selector, std::uint32_t addr) {
    x86emu_t* e = live_;
    int candidates = 0, first = -1;
    for (int i = 0; i < 6; ++i)
        if (e->x86.seg[i].sel == selector) {
            ++candidates;
            if (first < 0) first = i;
        }
    if (candidates <= 1) return first < 0 ? R_DS_INDEX : first;

    auto peek_fn = [this](std::uint32_t at) { return peek(at); };
    Decoder d{e, e->x86.saved_eip};
    std::uint8_t op = d.opcode(peek_fn);
    std::uint32_t offset = addr - (std::uint32_t{selector} << 4);
    std::uint32_t di = d.addr32 ? e->x86.R_EDI : e->x86.R_DI;
    switch (op) {
        case 0xA4: case 0xA5: case 0xA6: case 0xA7:  // MOVS, CMPS: ES:DI, or the source
            if (offset == di) return R_ES_INDEX;
            break;
        case 0xAA: case 0xAB: case 0xAE: case 0xAF: case 0x6C: case 0x6D:  // STOS, SCAS, INS
            return R_ES_INDEX;
        case 0x06: case 0x07: case 0x0E: case 0x16: case 0x17: case 0x1E: case 0x1F:
        case 0x60: case 0x61: case 0x68: case 0x6A: case 0x9A: case 0x9C: case 0x9D:
        case 0xC2: case 0xC3: case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCF: case 0xE8:
            return R_SS_INDEX;
        default:
            if (op >= 0x50 && op <= 0x5F) return R_SS_INDEX;  // PUSH, POP
            break;
    }
    bool two_byte = op == 0x0F;
    if (two_byte) op = d.next(peek_fn);
    if (has_modrm(op, two_byte)) {
        Operand o = decode_modrm(d, d.next(peek_fn), peek_fn);
        if (!o.is_register) return o.segment;
    }
    if (d.segment >= 0) return d.segment;
    return e->x86.seg[R_DS_INDEX].sel == selector ? R_DS_INDEX : first;
}

// A processor exception: the run stops with what happened and where.
void DosRunner::fault_stop(std::uint8_t vector) {
    x86emu_t* e = live_;
    std::string where = at_cs_ip();
    std::string what;
    if ((vector == 0x0D || vector == 0x0C) && fault_seen_) {
        int seg = fault_segment_ >= 0
                      ? fault_segment_
                      : segment_of_fault(static_cast<std::uint16_t>(e->x86.intr_errcode), fault_addr_);
        // A 486 raises the stack fault for an access through SS.
        vector = seg == R_SS_INDEX ? 0x0C : 0x0D;
        std::uint32_t offset = fault_addr_ - e->x86.seg[seg].base;
        const char* size = fault_bytes_ == 1 ? "byte" : fault_bytes_ == 2 ? "word" : "dword";
        what = std::string(": ") + (fault_write_ ? "write" : "read") + " of " + kSegmentNames[seg] + ":" +
               hex(offset, 8) + " (" + size + ")";
    } else if (vector == 0x06) {
        what = ": instruction bytes";
        for (unsigned i = 0; i < e->x86.instr_len; ++i) {
            what += ' ';  // appended apart: GCC 12 -O3 warns falsely (-Wrestrict) on " " + std::string&&
            what += hex(e->x86.instr_buf[i], 2);
        }
    }
    const char* name;
    switch (vector) {
        case 0x00: name = "divide error"; break;
        case 0x06: name = "invalid opcode"; break;
        case 0x0C: name = "stack fault"; break;
        case 0x0D: name = "general protection fault"; break;
        default: name = "processor exception"; break;
    }
    stop(kStatusStopped, std::string(name) + " (interrupt " + hex(vector, 2) + "h)" + where + what);
}

}  // namespace ulmak::dos
