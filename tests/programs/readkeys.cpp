// Test program, DOS only: reads keys with getch and writes every byte it
// gets to a file, so the tests can check what the keyboard seam delivers.
//
//   READKEYS OUT ERR       standard error goes to the file ERR; keys come
//                          from standard input (redirected from a file:
//                          the program ends when the input runs out)
//   READKEYS OUT ERR T     keys from the console, typed by the timer tick:
//                          a, PgUp and q, one every few ticks, so that each
//                          read finds the keyboard buffer empty and waits;
//                          the program ends after q
#include "common/console.h"
#include "platform/file.h"
#include "platform/out.h"
#include "platform/screen.h"

// The typist: a handler of the timer tick (interrupt 1Ch) that every
// TYPIST_TICKS ticks puts the next word of typist_keys into the BIOS
// keyboard buffer (keyboard BIOS function 05h: CH scan code, CL character,
// 0 for a key without one), then goes on to the handler it replaced.
// Tiny model: its data are reached through CS.
#define TYPIST_TICKS 3
#define STRING(x) #x
#define EXPAND_STRING(x) STRING(x)
extern "C" {
void typist();
uint16_t typist_wait = TYPIST_TICKS;
const uint16_t typist_keys[] = {0x1E61, SCAN_PGUP << 8, 0x1071, 0};
const uint16_t* typist_next = typist_keys;
uint16_t typist_old[2];  // offset, segment
}

__asm__(
    ".pushsection .text.typist,\"ax\",@progbits\n"
    "typist:\n"
    "    pushw %ax\n"
    "    pushw %bx\n"
    "    pushw %cx\n"
    "    decw %cs:typist_wait\n"
    "    jnz 1f\n"
    "    movw $" EXPAND_STRING(TYPIST_TICKS) ", %cs:typist_wait\n"
    "    movw %cs:typist_next, %bx\n"
    "    movw %cs:(%bx), %cx\n"
    "    jcxz 1f\n"
    "    addw $2, %cs:typist_next\n"
    "    movb $0x05, %ah\n"
    "    int $0x16\n"
    "1:\n"
    "    popw %cx\n"
    "    popw %bx\n"
    "    popw %ax\n"
    "    ljmpw *%cs:typist_old\n"
    ".popsection\n");

// DOS function 35h: the vector of interrupt 1Ch into typist_old; 25h: the
// typist (DS = CS) or the old vector in its place.
static void hook_timer() {
    uint16_t seg, off;
    __asm__ volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es"
                     : "=b"(off), "=r"(seg)
                     : "a"((uint16_t)0x351C)
                     : "cc", "memory");
    typist_old[0] = off;
    typist_old[1] = seg;
    __asm__ volatile("int $0x21" : : "a"((uint16_t)0x251C), "d"((uint16_t)(uintptr_t)typist) : "cc", "memory");
}

static void unhook_timer() {
    __asm__ volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                     :
                     : "a"((uint16_t)0x251C), "r"(typist_old[1]), "d"(typist_old[0])
                     : "cc", "memory");
}

// DOS function 46h: handle `to` becomes a copy of handle `from`.
static bool force_handle(int16_t from, uint16_t to) {
    bool failed;
    uint16_t ax = 0x4600;
    __asm__ volatile("int $0x21"
                     : "+a"(ax), "=@ccc"(failed)
                     : "b"((uint16_t)from), "c"(to)
                     : "memory");
    return !failed;
}

int program_main(int argc, char** argv) {
    if (argc < 3) return 2;
    int16_t out = file_create(argv[1]);
    int16_t err = file_create(argv[2]);
    if (out < 0 || err < 0 || !force_handle(err, 2)) return 2;
    bool console = argc > 3;
    if (console) hook_timer();
    int status = 0;
    for (;;) {
        uint8_t b = (uint8_t)getch();
        if (file_write(out, &b, 1) != 1) {
            status = 3;
            break;
        }
        if (console && b == 'q') break;
    }
    if (console) unhook_timer();
    if (file_close(out) != 0) status = 3;
    return status;
}
