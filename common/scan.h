// The hexadecimal scan conversion (%x, %lx), written once for both builds.
#ifndef ULMAK_COMMON_SCAN_H
#define ULMAK_COMMON_SCAN_H

#include <stdint.h>

// Reads a hexadecimal number from the start of text as the %x conversion
// does: leading white space is skipped, then an optional sign, an optional
// 0x or 0X prefix and the digits 0-9, a-f, A-F, up to the first other
// character. A minus sign negates the value. Digits beyond the eighth
// carry the value on modulo 2^32, so the low bits of a wider number
// survive. 1 with *value set when a number was read, else 0 with *value
// unchanged.
int16_t scan_hex(const char* text, uint32_t* value);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other
// character.
int16_t hex_digit(char c);

#endif
