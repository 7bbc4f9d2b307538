// Test program, DOS only: what the emulation runner must get right, one
// command per case. Each writes its findings to standard output, one line
// each, for the runner tests to compare.
//
//   gp-read     a byte read at DS:00010000 through a 32-bit address
//   gp-write    a word write at ES:0000FFFF (its second byte is past the
//               segment's end)
//   gp-stack    a byte read at SS:00010000 (EBP-based)
//   dos-5a      DOS function 5Ah, which the runner does not have
//   int-13      interrupt 13h
//   bios-00     video BIOS function 00h
//   hlt, xadd   HLT; XADD, which libx86emu does not have
//   simple      the instructions the runner may do itself (CMP and TEST of
//               AL with an immediate, Jcc, JMP short, INC and DEC of 16-
//               and 32-bit registers, IN and OUT, LODS and STOS, LOOP):
//               the flags, values, memory and jumps they leave over many
//               operands, folded into hashes
//   a20         writes 5Ah at FFFF:0420 (linear 100410h, or 000410h while
//               the A20 gate is masked)
//   cpu         CR0, EFLAGS and the cache through the library routines,
//               then POPF, LOOP and JECXZ as compilers and libraries use
//               them
//   files NAMES the DOS error code (or the handle's success) of opening
//               each name, then of creating it
//   seek        the file pointer: from the start, the current position, the end
//   services    version, memory block, disk read, cursor and video mode
//   bios-keys   three keys through interrupt 16h, then one through DOS 06h
//   video       the first cell of video memory read (the cache keeps its
//               line), then written by the BIOS teletype, then read again
//   dos-int     the seam's interrupt wrapper: DOS 09h with DS at another
//               segment, interrupt 25h with its flags word dropped; SP, DS
//               and ES afterwards
//   disk        absolute disk reads of drive A: across a 64 KB boundary,
//               in the register form (2 sectors from 0 to 2FF0:0000) and
//               the packet form (3 sectors from 1 to 4FF0:0080), with the
//               cache held; then the packet form on drive B:. Before the
//               reads a line is loaded in the sector that crosses and in
//               one that does not, in each buffer (30000h, 30204h; 50008h,
//               5040Ch); after them the four bytes as the processor reads
//               them
//   layout ARGS where DOS loaded it: CS, DS and SS (the PSP in the tiny
//               model), the environment the PSP names and the program's
//               path in it, the memory block grown with DOS 4Ah to the
//               most there is and one paragraph more; then ARGS
#include "common/cache_hold.h"
#include "common/fmt.h"
#include "common/tav_det.h"
#include "common/tav_io.h"
#include "platform/cpu.h"
#include "platform/dos/dos_int.h"
#include "platform/file.h"
#include "platform/out.h"

namespace {

struct Result {
    uint16_t ax, bx, cx, dx;
    bool carry;
};

Result dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Result r;
    __asm__ volatile("int $0x21"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(r.carry)
                     :
                     : "memory");
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return r;
}

uint16_t offset_of(const void* p) {
    return (uint16_t)(uintptr_t)p;
}

int gp_read() {
    uint8_t v;
    __asm__ volatile("movl $0x10000, %%esi\n\tmovb (%%esi), %0" : "=q"(v) : : "esi", "memory");
    out_printf("not reached: %02X\n", v);
    return 0;
}

int gp_write() {
    __asm__ volatile("movl $0xFFFF, %%edi\n\tmovw $0x1234, %%es:(%%edi)" : : : "edi", "memory");
    out_printf("not reached\n");
    return 0;
}

int gp_stack() {
    uint8_t v;
    __asm__ volatile("pushl %%ebp\n\tmovl $0x10000, %%ebp\n\tmovb (%%ebp), %0\n\tpopl %%ebp" : "=q"(v) : : "memory");
    out_printf("not reached: %02X\n", v);
    return 0;
}

int call_unknown(uint8_t vector, uint16_t ax) {
    if (vector == 0x13)
        __asm__ volatile("int $0x13" : "+a"(ax) : : "cc", "memory");
    else if (vector == 0x10)
        __asm__ volatile("int $0x10" : "+a"(ax) : : "cc", "memory");
    else
        dos(ax);
    out_printf("not reached\n");
    return 0;
}

int hlt() {
    __asm__ volatile("hlt" ::: "memory");
    out_printf("not reached\n");
    return 0;
}

int xadd() {
    uint16_t a = 1, b = 2;
    __asm__ volatile("xaddw %0, %1" : "+r"(a), "+r"(b) : : "cc");
    out_printf("not reached: %u %u\n", a, b);
    return 0;
}

int a20() {
    far_write(0xFFFF, 0x0420, 0x5A);
    return 0;
}

// The arithmetic flags (CF PF AF ZF SF OF) folded into a running hash.
uint32_t fold(uint32_t h, uint32_t v) {
    return h * 31u + v;
}

uint16_t arith(uint16_t flags) {
    return (uint16_t)(flags & 0x08D5);
}

// Jcc with each condition after CMP AL,imm: bit n set when condition n
// jumped.
#define JUMPED(cc, n)                                                                                  \
    __asm__ volatile("cmpb %[i], %%al\n\t" cc " 1f\n\tmovb $0, %0\n\tjmp 2f\n1:\tmovb $1, %0\n2:"   \
                     : "=&q"(t)                                                                      \
                     : "a"(al), [i] "i"(imm)                                                         \
                     : "cc");                                                                        \
    jumps |= (uint16_t)((uint16_t)t << n)

template <uint8_t imm>
void compare_and_test(uint32_t& flags_hash, uint32_t& jumps_hash) {
    for (unsigned v = 0; v < 256; ++v) {
        const uint8_t al = (uint8_t)v;
        uint16_t f1, f2;
        // TEST leaves AF as it was: as CMP set it, then as STC/CLC do not.
        __asm__ volatile("cmpb %[i], %%al\n\tpushfw\n\tpopw %0\n\ttestb %[i], %%al\n\tpushfw\n\tpopw %1"
                         : "=&r"(f1), "=&r"(f2)
                         : "a"(al), [i] "i"(imm)
                         : "cc");
        flags_hash = fold(fold(flags_hash, arith(f1)), arith(f2));
        uint8_t t;
        uint16_t jumps = 0;
        JUMPED("jo", 0); JUMPED("jno", 1); JUMPED("jb", 2); JUMPED("jae", 3);
        JUMPED("je", 4); JUMPED("jne", 5); JUMPED("jbe", 6); JUMPED("ja", 7);
        JUMPED("js", 8); JUMPED("jns", 9); JUMPED("jp", 10); JUMPED("jnp", 11);
        JUMPED("jl", 12); JUMPED("jge", 13); JUMPED("jle", 14); JUMPED("jg", 15);
        jumps_hash = fold(jumps_hash, jumps);
    }
}

// INC and DEC of 16- and 32-bit registers over the values where the flags
// turn, with CF set and clear beforehand (they leave it).
void inc_dec(uint32_t& values_hash, uint32_t& flags_hash) {
    static const uint32_t values[] = {0,          1,          0x0F,       0x10,       0x7F,      0x80,
                                      0xFF,       0x100,      0x7FFF,     0x8000,     0xFFFF,    0x10000,
                                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678, 0x0000800F};
    for (unsigned i = 0; i < sizeof values / sizeof values[0]; ++i) {
        for (unsigned carry = 0; carry < 2; ++carry) {
            uint32_t a = values[i], b = values[i], c = values[i], d = values[i];
            uint16_t fa, fb, fc, fd;
            if (carry != 0) {
                __asm__ volatile("stc\n\tincw %w0\n\tpushfw\n\tpopw %1" : "+r"(a), "=r"(fa) : : "cc");
                __asm__ volatile("stc\n\tdecw %w0\n\tpushfw\n\tpopw %1" : "+r"(b), "=r"(fb) : : "cc");
                __asm__ volatile("stc\n\tincl %0\n\tpushfw\n\tpopw %1" : "+r"(c), "=r"(fc) : : "cc");
                __asm__ volatile("stc\n\tdecl %0\n\tpushfw\n\tpopw %1" : "+r"(d), "=r"(fd) : : "cc");
            } else {
                __asm__ volatile("clc\n\tincw %w0\n\tpushfw\n\tpopw %1" : "+r"(a), "=r"(fa) : : "cc");
                __asm__ volatile("clc\n\tdecw %w0\n\tpushfw\n\tpopw %1" : "+r"(b), "=r"(fb) : : "cc");
                __asm__ volatile("clc\n\tincl %0\n\tpushfw\n\tpopw %1" : "+r"(c), "=r"(fc) : : "cc");
                __asm__ volatile("clc\n\tdecl %0\n\tpushfw\n\tpopw %1" : "+r"(d), "=r"(fd) : : "cc");
            }
            values_hash = fold(fold(fold(fold(values_hash, a), b), c), d);
            flags_hash = fold(fold(fold(fold(flags_hash, arith(fa)), arith(fb)), arith(fc)), arith(fd));
        }
    }
}

int simple() {
    uint32_t flags = 0, jumps = 0;
    compare_and_test<0x00>(flags, jumps);
    compare_and_test<0x01>(flags, jumps);
    compare_and_test<0x0F>(flags, jumps);
    compare_and_test<0x10>(flags, jumps);
    compare_and_test<0x7F>(flags, jumps);
    compare_and_test<0x80>(flags, jumps);
    compare_and_test<0xFF>(flags, jumps);
    out_printf("cmp and test: flags %08lX jumps %08lX\n", flags, jumps);
    uint32_t values = 0;
    flags = 0;
    inc_dec(values, flags);
    out_printf("inc and dec: values %08lX flags %08lX\n", values, flags);
    // The POST port keeps the last byte written: OUT and IN both ways.
    uint8_t in1, in2;
    __asm__ volatile("outb %%al, $0x80\n\tinb $0x80, %%al" : "=a"(in1) : "a"((uint8_t)0xA5));
    __asm__ volatile("outb %%al, %%dx\n\tinb %%dx, %%al" : "=a"(in2) : "a"((uint8_t)0x3C), "d"((uint16_t)0x80));
    out_printf("port 80h: %02X %02X\n", in1, in2);

    // LODS and STOS of bytes and words, forwards and backwards, in the
    // data segment (ES is DS in the tiny model).
    static uint8_t buffer[32];
    for (unsigned i = 0; i < 16; ++i) buffer[i] = (uint8_t)(i * 17 + 3);
    uint16_t si = (uint16_t)(uintptr_t)buffer, di = (uint16_t)(uintptr_t)(buffer + 16);
    uint16_t ax = 0, first = 0;
    __asm__ volatile("cld\n\tlodsb\n\tstosb\n\tlodsw\n\tstosw\n\tmovw %%ax, %0\n\t"
                     "addw $6, %%si\n\taddw $6, %%di\n\tstd\n\tlodsb\n\tstosb\n\tlodsw\n\tstosw\n\tcld"
                     : "=m"(first), "+S"(si), "+D"(di), "=a"(ax)
                     :
                     : "memory", "cc");
    uint32_t strings = fold(fold(fold(first, ax), (uint16_t)(si - (uint16_t)(uintptr_t)buffer)),
                            (uint16_t)(di - (uint16_t)(uintptr_t)buffer));
    for (unsigned i = 16; i < 32; ++i) strings = fold(strings, buffer[i]);
    // LOOP counting in CX: 300 rounds, then from 0 (65,536 rounds).
    uint16_t cx = 300, rounds = 0;
    __asm__ volatile("1:\tincw %1\n\tloop 1b" : "+c"(cx), "+r"(rounds) : : "cc");
    uint16_t cx2 = 0, rounds2 = 0;
    __asm__ volatile("1:\tincw %1\n\tloop 1b" : "+c"(cx2), "+r"(rounds2) : : "cc");
    out_printf("strings %08lX loop %u %u %u %u\n", strings, cx, rounds, cx2, rounds2);
    return 0;
}

int cpu() {
    out_printf("cr0 %08lX\n", read_cr0());
    out_printf("eflags %08lX\n", read_eflags());
    out_printf("detect %d\n", tesk_detect());
    cache_invd();
    cache_toggle();
    out_printf("cr0 after toggle %08lX\n", read_cr0());

    // A 16-bit POPF of what PUSHF saved leaves the upper half alone.
    uint32_t after;
    __asm__ volatile("pushfw\n\tpopfw\n\tpushfl\n\tpopl %0" : "=r"(after) : : "cc", "memory");
    out_printf("eflags after popfw %08lX\n", after);

    // LOOP and JECXZ with a 32-bit address size count in ECX.
    uint32_t ecx = 0x10003, rounds = 0;
    __asm__ volatile("1: incl %1\n\taddr32 loop 1b" : "+c"(ecx), "+r"(rounds) : : "cc");
    out_printf("loop rounds %lu ecx %08lX\n", rounds, ecx);
    uint16_t jumped = 1;
    ecx = 0x10000;
    __asm__ volatile("jecxz 1f\n\tmovw $0, %0\n1:" : "+r"(jumped) : "c"(ecx) : "cc");
    out_printf("jecxz with ecx 00010000 jumped %u\n", jumped);
    return 0;
}

int files(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        Result open = dos(0x3D00, 0, 0, offset_of(argv[i]));
        if (!open.carry) dos(0x3E00, open.ax);
        Result create = dos(0x3C00, 0, 0, offset_of(argv[i]));
        if (!create.carry) dos(0x3E00, create.ax);
        out_printf("%s: open %s%d create %s%d\n", argv[i], open.carry ? "error " : "ok ", open.carry ? open.ax : 0,
                   create.carry ? "error " : "ok ", create.carry ? create.ax : 0);
    }
    return 0;
}

int seek() {
    static const char name[] = "SEEK.TXT";
    static char buf[4];
    int16_t h = file_create(name);
    file_write(h, "0123456789", 10);
    static const struct {
        uint8_t origin;
        int32_t distance;
    } moves[] = {{0, 3}, {1, 2}, {2, -1}, {2, 0}, {0, -1}};
    for (const auto& m : moves) {
        Result r = dos((uint16_t)(0x4200 | m.origin), (uint16_t)h, (uint16_t)((uint32_t)m.distance >> 16),
                       (uint16_t)m.distance);
        if (r.carry) {
            out_printf("seek %u %ld: error %u\n", m.origin, m.distance, r.ax);
            continue;
        }
        int16_t n = file_read(h, buf, 1);
        buf[n > 0 ? n : 0] = '\0';
        out_printf("seek %u %ld: %lu \"%s\"\n", m.origin, m.distance, (uint32_t)r.dx << 16 | r.ax, buf);
    }
    Result bad = dos(0x4203, (uint16_t)h);
    out_printf("origin 3: error %u\n", bad.carry ? bad.ax : 0);
    file_close(h);
    return 0;
}

int services() {
    Result v = dos(0x3000);
    out_printf("version %u.%02u\n", v.ax & 0xFF, v.ax >> 8);

    uint16_t psp;
    __asm__ volatile("movw %%es, %0" : "=r"(psp));
    Result big = dos(0x4A00, 0xFFFF);
    out_printf("resize to FFFFh: carry %d error %u most %04X\n", big.carry, big.ax, big.bx);
    Result fit = dos(0x4A00, 0x1000);
    out_printf("resize to 1000h: carry %d\n", fit.carry);
    uint16_t saved_es = psp;
    __asm__ volatile("movw %0, %%es" : : "r"((uint16_t)0x2000) : "memory");
    Result wrong = dos(0x4A00, 0x10);
    __asm__ volatile("movw %0, %%es" : : "r"(saved_es) : "memory");
    out_printf("resize another block: carry %d error %u\n", wrong.carry, wrong.ax);

    // Absolute disk read of drive A:; the flags word stays on the stack.
    static uint8_t sector[512];
    static uint16_t sp_before, sp_after;
    uint16_t ax = 0x0000, carry;
    __asm__ volatile(
        "movw %%sp, %2\n\t"
        "int $0x25\n\t"
        "sbbw %w1, %w1\n\t"
        "movw %%sp, %3\n\t"
        "addw $2, %%sp"
        : "+a"(ax), "=&r"(carry), "=m"(sp_before), "=m"(sp_after)
        : "b"(offset_of(sector)), "c"((uint16_t)1), "d"((uint16_t)0)
        : "cc", "memory");
    out_printf("int 25h: carry %d error %02X words left %d\n", carry != 0, ax & 0xFF, (sp_before - sp_after) / 2);

    uint16_t cx = 0x2000, dx = 0x0C05, bx = 0;
    __asm__ volatile("int $0x10" : : "a"((uint16_t)0x0100), "c"(cx) : "cc", "memory");
    __asm__ volatile("int $0x10" : : "a"((uint16_t)0x0200), "b"(bx), "d"(dx) : "cc", "memory");
    uint16_t ax3 = 0x0300, cx3, dx3;
    __asm__ volatile("int $0x10" : "+a"(ax3), "=c"(cx3), "=d"(dx3) : "b"(bx) : "cc", "memory");
    out_printf("cursor row %u column %u shape %04X\n", dx3 >> 8, dx3 & 0xFF, cx3);
    uint16_t ax15 = 0x0F00, bx15 = 0xFFFF;
    __asm__ volatile("int $0x10" : "+a"(ax15), "+b"(bx15) : : "cc", "memory");
    out_printf("video mode %02X columns %u page %u\n", ax15 & 0xFF, ax15 >> 8, bx15 >> 8);
    return 0;
}

int bios_keys() {
    for (int i = 0; i < 3; ++i) {
        uint16_t status = 0x0100, read = 0x0000;
        bool none;
        __asm__ volatile("int $0x16" : "+a"(status), "=@ccz"(none) : : "memory");
        __asm__ volatile("int $0x16" : "+a"(read) : : "cc", "memory");
        out_printf("waiting %d %04X read %04X\n", !none, none ? 0 : status, read);
    }
    Result r = dos(0x06FF, 0, 0, 0x00FF);
    out_printf("dos 06h: %02X\n", r.ax & 0xFF);
    return 0;
}

uint16_t sp_now() {
    uint16_t sp;
    __asm__ volatile("movw %%sp, %0" : "=r"(sp));
    return sp;
}

uint16_t ds_now() {
    uint16_t ds;
    __asm__ volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

uint16_t es_now() {
    uint16_t es;
    __asm__ volatile("movw %%es, %0" : "=r"(es));
    return es;
}

int dos_int_check() {
    const uint16_t ds = ds_now();
    // "far$" at 3000:0010, printed by DOS function 09h from DS:DX.
    const char text[] = "far$";
    for (uint16_t i = 0; i < 4; ++i) far_write(0x3000, (uint16_t)(0x10 + i), (uint8_t)text[i]);
    dos_regs print = {0x0900, 0, 0, 0x0010};
    bool carry = dos_int_ds<0x21>(print, 0x3000);
    out_printf("\n09h: carry %d, DS %s, ES %s\n", carry, ds_now() == ds ? "kept" : "changed",
               es_now() == ds ? "kept" : "changed");

    // Absolute disk read of drive A: into 3000:0000 and into our own
    // segment; the runner's drives are not ready.
    static uint8_t sector[512];
    uint16_t sp_before = sp_now();
    dos_regs far_read_regs = {0x0000, 0x0000, 1, 0};
    bool far_carry = dos_int_ds<0x25, DOS_INT_FLAGS_LEFT>(far_read_regs, 0x3000);
    uint16_t sp_far = sp_now();
    dos_regs near_read_regs = {0x0000, (uint16_t)(uintptr_t)sector, 1, 0};
    bool near_carry = dos_int<0x25, DOS_INT_FLAGS_LEFT>(near_read_regs);
    uint16_t sp_near = sp_now();
    out_printf("25h far: carry %d error %02X, SP %s\n", far_carry, far_read_regs.ax & 0xFF,
               sp_far == sp_before ? "kept" : "moved");
    out_printf("25h near: carry %d error %02X, SP %s\n", near_carry, near_read_regs.ax & 0xFF,
               sp_near == sp_before ? "kept" : "moved");
    out_printf("DS %s, ES %s\n", ds_now() == ds ? "kept" : "changed", es_now() == ds ? "kept" : "changed");
    return 0;
}

int disk() {
    static const struct {
        uint16_t seg, off;
    } probes[] = {{0x3000, 0x0000}, {0x3020, 0x0004}, {0x5000, 0x0008}, {0x5040, 0x000C}};
    for (uint16_t i = 0; i < 0x400; ++i) far_write(0x2FF0, i, 0x55);
    for (uint16_t i = 0; i < 0x600; ++i) far_write(0x4FF0, (uint16_t)(0x80 + i), 0x55);

    cache_hold();
    for (const auto& p : probes) cache_hold_read(p.seg, p.off);
    dos_regs old_form = {0x0000, 0x0000, 2, 0};
    bool old_carry = dos_int_ds<0x25, DOS_INT_FLAGS_LEFT>(old_form, 0x2FF0);
    // First sector (dword), count, buffer offset and segment.
    static uint16_t packet[5] = {1, 0, 3, 0x0080, 0x4FF0};
    dos_regs packet_form = {0x0000, offset_of(packet), 0xFFFF, 0};
    bool packet_carry = dos_int<0x25, DOS_INT_FLAGS_LEFT>(packet_form);
    uint8_t seen[4];
    for (int i = 0; i < 4; ++i) seen[i] = far_read(probes[i].seg, probes[i].off);
    cache_release();

    out_printf("register form: carry %d error %02X\n", old_carry, old_form.ax & 0xFF);
    out_printf("packet form: carry %d error %02X\n", packet_carry, packet_form.ax & 0xFF);
    out_printf("probes %02X %02X %02X %02X\n", seen[0], seen[1], seen[2], seen[3]);
    dos_regs drive_b = {0x0001, offset_of(packet), 0xFFFF, 0};
    bool b_carry = dos_int<0x25, DOS_INT_FLAGS_LEFT>(drive_b);
    out_printf("packet form, drive B: carry %d error %02X\n", b_carry, drive_b.ax & 0xFF);
    return 0;
}

int video() {
    dos_regs home = {0x0200, 0, 0, 0};
    dos_int<0x10>(home);
    uint8_t before = far_read(0xB800, 0);
    dos_regs put = {0x0E00 | 'X', 0, 0, 0};
    dos_int<0x10>(put);
    out_printf("video %02X %02X\n", before, far_read(0xB800, 0));
    return 0;
}

uint16_t cs_now() {
    uint16_t cs;
    __asm__ volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

uint16_t ss_now() {
    uint16_t ss;
    __asm__ volatile("movw %%ss, %0" : "=r"(ss));
    return ss;
}

int layout(int argc, char** argv) {
    const uint16_t psp = cs_now();
    out_printf("cs %04X ds %04X ss %04X\n", psp, ds_now(), ss_now());

    // The environment: its strings up to an empty one, a count, the path.
    const uint16_t env = (uint16_t)(far_read(psp, 0x2C) | far_read(psp, 0x2D) << 8);
    uint16_t at = 0;
    while (at < 0x7FFF && (far_read(env, at) != 0 || far_read(env, (uint16_t)(at + 1)) != 0)) ++at;
    static char path[80];
    uint16_t n = 0;
    for (at = (uint16_t)(at + 4); n + 1 < (uint16_t)sizeof path; ++n, ++at) {
        path[n] = (char)far_read(env, at);
        if (path[n] == '\0') break;
    }
    path[n] = '\0';
    out_printf("env %04X path %s\n", env, path);

    Result big = dos(0x4A00, 0xFFFF);
    out_printf("grow to FFFFh: carry %d error %u most %04X\n", big.carry, big.ax, big.bx);
    const uint16_t most = big.bx;
    Result all = dos(0x4A00, most);
    out_printf("grow to the most: carry %d\n", all.carry);
    Result more = dos(0x4A00, (uint16_t)(most + 1));
    out_printf("one paragraph more: carry %d error %u most %04X\n", more.carry, more.ax, more.bx);

    out_printf("args");
    for (int i = 2; i < argc; ++i) out_printf(" %s", argv[i]);
    out_printf("\n");
    return 0;
}

bool is(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* what = argv[1];
    if (is(what, "gp-read")) return gp_read();
    if (is(what, "gp-write")) return gp_write();
    if (is(what, "gp-stack")) return gp_stack();
    if (is(what, "dos-5a")) return call_unknown(0x21, 0x5A00);
    if (is(what, "int-13")) return call_unknown(0x13, 0x0201);
    if (is(what, "bios-00")) return call_unknown(0x10, 0x0003);
    if (is(what, "hlt")) return hlt();
    if (is(what, "xadd")) return xadd();
    if (is(what, "a20")) return a20();
    if (is(what, "simple")) return simple();
    if (is(what, "cpu")) return cpu();
    if (is(what, "files")) return files(argc, argv);
    if (is(what, "seek")) return seek();
    if (is(what, "services")) return services();
    if (is(what, "bios-keys")) return bios_keys();
    if (is(what, "dos-int")) return dos_int_check();
    if (is(what, "video")) return video();
    if (is(what, "disk")) return disk();
    if (is(what, "layout")) return layout(argc, argv);
    return 2;
}
