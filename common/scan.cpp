/*
 * Converts hexadecimal text. hex_digit is also the digit test of the field editor, and scan_hex
 * builds on it for %x scanning.
 */
#include "common/scan.h"

int16_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return (int16_t)(c - '0');
    if (c >= 'a' && c <= 'f') return (int16_t)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (int16_t)(c - 'A' + 10);
    return -1;
}

static int16_t is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int16_t scan_hex(const char* text, uint32_t* value) {
    const char* p = text;
    while (is_space(*p)) ++p;
    int16_t negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int16_t digits = 0;
    // "0xg" still reads as 0: the prefix counts as one digit.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        digits = 1;  // the 0 alone is a number when no digit follows the x
        p += 2;
    }
    uint32_t v = 0;
    // The shift drops bits above 32, so "123456789" gives 0x23456789.
    for (int16_t d; (d = hex_digit(*p)) >= 0; ++p, ++digits) v = (v << 4) | (uint32_t)d;
    if (digits == 0) return 0;
    *value = negative ? 0u - v : v;
    return 1;
}
