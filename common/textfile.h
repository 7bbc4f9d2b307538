// Text files read as DOS programs read them in text mode: carriage returns
// are dropped wherever they stand, a 1Ah byte ends the file, and lines come
// in pieces of at most a given length. Written once for both builds.
#ifndef ULMAK_COMMON_TEXTFILE_H
#define ULMAK_COMMON_TEXTFILE_H

#include <stdint.h>

struct text_file {
    int16_t handle;
    uint16_t pos, len;  // unread bytes of buf: pos to len
    uint8_t at_end;     // end of file, 1Ah or a read error seen
    char buf[128];
};

// 1 when the file is open for reading, else 0.
int16_t text_open(text_file* f, const char* name);

// Reads the next line into line (size bytes, terminated): at most size - 1
// characters, up to and including the line feed. A longer line comes as
// consecutive pieces of size - 1 characters, its rest with the line feed
// last. Returns the number of characters, 0 at the end of the file.
uint16_t text_gets(text_file* f, char* line, uint16_t size);

void text_close(text_file* f);

#endif
