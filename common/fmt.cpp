/*
 * Implements the printf subset on top of a sink callback. fmt_vformat parses each conversion,
 * builds its body, and sends the sign, padding, zeros and body to the sink as separate pieces.
 * fmt_vsnprintf supplies a bounded-buffer sink and out_printf a standard-output sink. The returned
 * count is what was produced, not what a buffer kept.
 */
#include "common/fmt.h"

#include "platform/out.h"

// One character, n times.
static void put_repeat(fmt_sink sink, void* ctx, char c, int n) {
    while (n-- > 0) sink(&c, 1, ctx);
}

int fmt_vformat(fmt_sink sink, void* ctx, const char* f, va_list args) {
    int count = 0;
    while (*f != '\0') {
        if (*f != '%') {
            const char* start = f;
            while (*f != '\0' && *f != '%') ++f;
            // A whole run of literal text goes to the sink as one piece.
            sink(start, (uint16_t)(f - start), ctx);
            count += (int)(f - start);
            continue;
        }
        const char* conv_start = f++;
        int left = 0, zero = 0, width = 0, precision = -1;
        for (;; ++f) {
            if (*f == '-') left = 1;
            else if (*f == '0') zero = 1;
            else break;
        }
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        // A '.' with no digits after it gives precision 0.
        if (*f == '.') {
            precision = 0;
            while (*++f >= '0' && *f <= '9') precision = precision * 10 + (*f - '0');
        }
        // Any run of l and h letters is skipped; a single l among them makes the argument 32 bits.
        int is_long = 0;
        while (*f == 'l' || *f == 'h') is_long |= *f++ == 'l';
        char c = *f;
        // A format ending right after the flags leaves c as NUL without stepping past the
        // terminator, so the default case writes the partial conversion and the loop then ends.
        if (c != '\0') ++f;

        // Holds the 10 decimal digits a 32-bit value can need; digits are written backwards from
        // the end.
        char buf[12];
        const char* body = buf + sizeof buf;
        int len = 0;       // characters of body
        int digits = 0;    // at least this many digits (precision)
        char sign = 0;
        uint32_t value;
        uint16_t base = 16;
        switch (c) {
            case 'd':
            case 'i': {
                int32_t v = is_long ? va_arg(args, int32_t) : (int32_t)va_arg(args, int);
                value = (uint32_t)v;
                if (v < 0) {
                    sign = '-';
                    // Unsigned negation gives the magnitude even for the most negative value:
                    // 0x80000000 stays 0x80000000 and prints as 2147483648.
                    value = 0u - value;
                }
                base = 10;
                goto number;
            }
            case 'u':
                base = 10;
                // fall through
            case 'x':
            case 'X':
                value = is_long ? va_arg(args, uint32_t) : (uint32_t)va_arg(args, unsigned int);
            number: {
                const char* hex = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                // A precision of 0 with the value 0 produces no digits.
                if (value != 0 || precision != 0) do {
                    *(char*)--body = hex[value % base];
                    value /= base;
                    ++len;
                } while (value != 0);
                // A precision sets the minimum digit count and turns off the '0' flag.
                digits = precision;
                if (precision >= 0) zero = 0;
                break;
            }
            case 'c':
                buf[0] = (char)va_arg(args, int);
                body = buf;
                len = 1;
                zero = 0;
                break;
            case 's':
                body = va_arg(args, const char*);
                if (body == 0) body = "(null)";
                while (body[len] != '\0' && (precision < 0 || len < precision)) ++len;
                zero = 0;
                break;
            case '%':
                body = "%";
                len = 1;
                zero = 0;
                // "%%" ignores any width given.
                width = 0;
                break;
            default:
                // Not a conversion we know: the text goes out as written.
                body = conv_start;
                len = (int)(f - conv_start);
                zero = 0;
                width = 0;
                break;
        }
        // For "%05d" with -42: len 2, zeros 0, total 3, pad 2, giving "-0042". For "%6.3x" with 5:
        // zeros 2, total 3, pad 3, giving "   005".
        int zeros = digits > len ? digits - len : 0;
        int total = (sign != 0) + zeros + len;
        int pad = width > total ? width - total : 0;
        if (!left && !zero) put_repeat(sink, ctx, ' ', pad);
        if (sign) sink(&sign, 1, ctx);
        if (!left && zero) put_repeat(sink, ctx, '0', pad);
        put_repeat(sink, ctx, '0', zeros);
        sink(body, (uint16_t)len, ctx);
        // With '-' the '0' flag has no effect: the padding is blanks after the body.
        if (left) put_repeat(sink, ctx, ' ', pad);
        count += total + pad;
    }
    return count;
}

struct fmt_buffer {
    char* buf;
    uint16_t size;
    uint16_t used;
};

static void buffer_sink(const char* text, uint16_t len, void* ctx) {
    fmt_buffer* b = (fmt_buffer*)ctx;
    for (uint16_t i = 0; i < len; ++i)
        if (b->used + 1 < b->size) b->buf[b->used++] = text[i];
}

int fmt_vsnprintf(char* buf, uint16_t size, const char* format, va_list args) {
    fmt_buffer b = {buf, size, 0};
    int n = fmt_vformat(buffer_sink, &b, format, args);
    // With size 0 nothing is written, not even the NUL.
    if (size > 0) buf[b.used] = '\0';
    return n;
}

int fmt_snprintf(char* buf, uint16_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = fmt_vsnprintf(buf, size, format, args);
    va_end(args);
    return n;
}

static void out_sink(const char* text, uint16_t len, void*) {
    out_write(text, len);
}

int out_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = fmt_vformat(out_sink, 0, format, args);
    va_end(args);
    return n;
}
