// The run time of the DOS build: the memory and string routines that g++
// emits calls to, standard output through DOS, the end of the program and
// the command line split into words for program_main.
//
// Tiny model: CS = DS = ES = SS, every pointer is a 16-bit offset held in
// a 32-bit register with a zero high word, and the direction flag is clear
// (the start-up code sees to all three).
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/dos_int.h"
#include "platform/dos/screen_dos.h"
#include "platform/out.h"

void (*screen_pending_cursor)() = 0;

extern "C" {
void* memcpy(void* dest, const void* src, size_t n);
void* memmove(void* dest, const void* src, size_t n);
void* memset(void* dest, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
int dos_split_args(const uint8_t* tail);
extern char* dos_argv[];
}

// String moves count in CX and address through SI and DI (16-bit address
// size), with ES = DS.
void* memcpy(void* dest, const void* src, size_t n) {
    void* d = dest;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
    if ((uintptr_t)dest <= (uintptr_t)src || (uintptr_t)dest >= (uintptr_t)src + n)
        return memcpy(dest, src, n);
    // Overlapping with the destination above the source: copy downwards
    // from the last byte, then put the direction flag back.
    void* d = (char*)dest + n - 1;
    const void* s = (const char*)src + n - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dest;
}

void* memset(void* dest, int c, size_t n) {
    void* d = dest;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

// DOS function 40h: write cx bytes from ds:dx to a handle. A failed or
// short write (a full disk behind a redirection) is not reported, as with
// the C run time's buffered standard output.
static void dos_write(uint16_t handle, const char* data, uint16_t len) {
    dos_regs r = {0x4000, handle, len, (uint16_t)(uintptr_t)data};
    dos_int<0x21>(r);
}

// Standard output is a text stream: each line feed goes out as carriage
// return and line feed. The translated text is collected on the stack and
// written in pieces (never with a length of 0, which would truncate a file
// that standard output is redirected to).
void out_write(const char* data, uint16_t len) {
    if (screen_pending_cursor) screen_pending_cursor();  // DOS writes the console at the cursor
    char buf[64];
    char* p = buf;
    for (const char* end = data + len; data != end; ++data) {
        if (p > buf + sizeof buf - 2) {
            dos_write(1, buf, (uint16_t)(p - buf));
            p = buf;
        }
        if (*data == '\n') *p++ = '\r';
        *p++ = *data;
    }
    if (p != buf) dos_write(1, buf, (uint16_t)(p - buf));
}

// DOS function 4Ch: end the program with an exit status, the cursor
// where the program left it for what the shell writes next.
void plat_exit(uint8_t status) {
    if (screen_pending_cursor) screen_pending_cursor();
    dos_regs r = {(uint16_t)(0x4C00 | status), 0, 0, 0};
    dos_int<0x21>(r);
    __builtin_unreachable();
}

// The command tail in the PSP: a length byte at 80h and at most 127
// characters from 81h, ended by a carriage return. It is copied here and
// cut into words in place; blanks and tabs separate the words. argv[0] is
// the empty string (the program's path is not looked up).
static char cmd_text[128];
char* dos_argv[2 + sizeof cmd_text / 2];

int dos_split_args(const uint8_t* tail) {
    uint16_t len = tail[0];
    if (len > sizeof cmd_text - 1) len = sizeof cmd_text - 1;
    uint16_t n = 0;
    while (n < len && tail[1 + n] != '\r') {
        cmd_text[n] = (char)tail[1 + n];
        ++n;
    }
    cmd_text[n] = '\0';

    int argc = 0;
    dos_argv[argc++] = cmd_text + n;  // the terminating NUL: ""
    char* p = cmd_text;
    for (;;) {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (*p == '\0') break;
        dos_argv[argc++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    dos_argv[argc] = 0;
    return argc;
}
