// Formatted output, written once for both builds so that what the host
// tests prove is what DOS runs.
//
// Conversions: %d %i %u %x %X %c %s %%, with the flags '-' and '0', a
// field width and a precision. The length 'l' takes a 32-bit argument
// (int32_t / uint32_t); 'h' is accepted and ignored. An unknown conversion
// is written as it stands. Kept small: it is in every DOS executable.
#ifndef ULMAK_COMMON_FMT_H
#define ULMAK_COMMON_FMT_H

#include <stdarg.h>
#include <stdint.h>

// Receives the formatted text in pieces.
typedef void (*fmt_sink)(const char* text, uint16_t len, void* ctx);

// Formats into a sink; returns the number of characters produced.
int fmt_vformat(fmt_sink sink, void* ctx, const char* format, va_list args);

// Formats into buf (always terminated when size > 0, cut to size - 1
// characters); returns the length the whole text would have.
int fmt_snprintf(char* buf, uint16_t size, const char* format, ...);
int fmt_vsnprintf(char* buf, uint16_t size, const char* format, va_list args);

// Formatted standard output.
int out_printf(const char* format, ...);

#endif
