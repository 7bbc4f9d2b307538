#include "common/fmt.h"

#include "platform/out.h"

static uint16_t text_len(const char* s) {
    uint16_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

static void put_repeat(fmt_sink sink, void* ctx, char c, int n) {
    char pad[16];
    for (int i = 0; i < 16; ++i) pad[i] = c;
    while (n > 0) {
        int k = n < 16 ? n : 16;
        sink(pad, (uint16_t)k, ctx);
        n -= k;
    }
}

struct fmt_spec {
    int left;      // '-'
    int zero;      // '0'
    char sign;     // '+', ' ' or 0
    int width;
    int precision; // -1 when none
};

// Writes body (already without sign) with its sign/prefix, padding and
// precision zeros; returns the characters written.
static int put_field(fmt_sink sink, void* ctx, const fmt_spec* sp, const char* prefix,
                     const char* body, int body_len, int min_digits) {
    int prefix_len = text_len(prefix);
    int zeros = min_digits > body_len ? min_digits - body_len : 0;
    int total = prefix_len + zeros + body_len;
    int pad = sp->width > total ? sp->width - total : 0;
    if (!sp->left && !(sp->zero && sp->precision < 0)) put_repeat(sink, ctx, ' ', pad);
    if (prefix_len) sink(prefix, (uint16_t)prefix_len, ctx);
    if (!sp->left && sp->zero && sp->precision < 0) put_repeat(sink, ctx, '0', pad);
    put_repeat(sink, ctx, '0', zeros);
    if (body_len) sink(body, (uint16_t)body_len, ctx);
    if (sp->left) put_repeat(sink, ctx, ' ', pad);
    return total + pad;
}

static int put_number(fmt_sink sink, void* ctx, const fmt_spec* sp, uint32_t value, int negative,
                      uint16_t base, int upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[12];
    int n = 0;
    // A precision of 0 with the value 0 produces no digits.
    if (!(value == 0 && sp->precision == 0)) {
        do {
            buf[sizeof buf - 1 - n] = digits[value % base];
            value /= base;
            ++n;
        } while (value != 0);
    }
    char prefix[2] = {0, 0};
    if (negative)
        prefix[0] = '-';
    else if (sp->sign)
        prefix[0] = sp->sign;
    return put_field(sink, ctx, sp, prefix, buf + sizeof buf - n, n, sp->precision);
}

int fmt_vformat(fmt_sink sink, void* ctx, const char* f, va_list args) {
    int count = 0;
    while (*f != '\0') {
        if (*f != '%') {
            const char* start = f;
            while (*f != '\0' && *f != '%') ++f;
            sink(start, (uint16_t)(f - start), ctx);
            count += (int)(f - start);
            continue;
        }
        const char* conv_start = f++;
        fmt_spec sp = {0, 0, 0, 0, -1};
        for (;; ++f) {
            if (*f == '-') sp.left = 1;
            else if (*f == '0') sp.zero = 1;
            else if (*f == '+') sp.sign = '+';
            else if (*f == ' ') { if (sp.sign == 0) sp.sign = ' '; }
            else break;
        }
        if (*f == '*') {
            sp.width = va_arg(args, int);
            if (sp.width < 0) {
                sp.left = 1;
                sp.width = -sp.width;
            }
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') sp.width = sp.width * 10 + (*f++ - '0');
        }
        if (*f == '.') {
            ++f;
            sp.precision = 0;
            if (*f == '*') {
                sp.precision = va_arg(args, int);
                if (sp.precision < 0) sp.precision = -1;
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') sp.precision = sp.precision * 10 + (*f++ - '0');
            }
        }
        int is_long = 0;
        while (*f == 'l' || *f == 'h') {
            if (*f == 'l') is_long = 1;
            ++f;
        }
        char c = *f;
        if (c != '\0') ++f;
        switch (c) {
            case 'd':
            case 'i': {
                int32_t v = is_long ? va_arg(args, int32_t) : (int32_t)va_arg(args, int);
                uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
                count += put_number(sink, ctx, &sp, mag, v < 0, 10, 0);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                uint32_t v = is_long ? va_arg(args, uint32_t) : (uint32_t)va_arg(args, unsigned int);
                sp.sign = 0;
                uint16_t base = c == 'u' ? 10 : c == 'o' ? 8 : 16;
                count += put_number(sink, ctx, &sp, v, 0, base, c == 'X');
                break;
            }
            case 'c': {
                char ch = (char)va_arg(args, int);
                sp.precision = -1;
                sp.zero = 0;
                count += put_field(sink, ctx, &sp, "", &ch, 1, 0);
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                if (s == 0) s = "(null)";
                int len = 0;
                while (s[len] != '\0' && (sp.precision < 0 || len < sp.precision)) ++len;
                sp.precision = -1;
                sp.zero = 0;
                count += put_field(sink, ctx, &sp, "", s, len, 0);
                break;
            }
            case '%':
                sink("%", 1, ctx);
                ++count;
                break;
            default:
                // Not a conversion we know: the text goes out as written.
                sink(conv_start, (uint16_t)(f - conv_start), ctx);
                count += (int)(f - conv_start);
                break;
        }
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
