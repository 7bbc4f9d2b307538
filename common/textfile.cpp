/*
 * Reads a file through a 128-byte buffer, handing out bytes with carriage returns removed until a
 * 1Ah byte, a failed read or the real end sets at_end. text_gets builds terminated line pieces
 * from those bytes; text_open must come first.
 */
#include "common/textfile.h"

#include "platform/file.h"

int16_t text_open(text_file* f, const char* name) {
    f->handle = file_open_read(name);
    f->pos = f->len = 0;
    f->at_end = 0;
    return f->handle >= 0;
}

// The next byte of the file after the carriage returns are taken out, or
// -1 at its end.
static int16_t next_byte(text_file* f) {
    for (;;) {
        if (f->at_end) return -1;
        if (f->pos == f->len) {
            int16_t n = file_read(f->handle, f->buf, sizeof f->buf);
            // A zero or failed read sets at_end, so every later call returns -1 without reading
            // again.
            if (n <= 0) {
                f->at_end = 1;
                continue;
            }
            f->pos = 0;
            f->len = (uint16_t)n;
        }
        uint8_t b = (uint8_t)f->buf[f->pos++];
        if (b == 0x1A) {
            f->at_end = 1;
            continue;
        }
        if (b != '\r') return b;
    }
}

uint16_t text_gets(text_file* f, char* line, uint16_t size) {
    uint16_t n = 0;
    // n + 1 < size keeps room for the terminator: with size 4, at most 3 characters. With size 0
    // nothing is written and 0 is returned.
    while (n + 1 < size) {
        int16_t b = next_byte(f);
        if (b < 0) break;
        line[n++] = (char)b;
        if (b == '\n') break;
    }
    if (size > 0) line[n] = '\0';
    return n;
}

void text_close(text_file* f) {
    if (f->handle >= 0) file_close(f->handle);
    f->handle = -1;
}
