/*
 * Shows and edits a one-line field. field_edit reads keys with getch, keeps the typed characters
 * in text and redraws through field_show after each key. field_show either blanks the field and
 * writes the text, or, when instead is set, prints that text on standard output.
 */
#include "common/field_edit.h"

#include "common/console.h"
#include "common/fmt.h"
#include "common/scan.h"

void field_show(const field_spec* f, const char* text) {
    if (f->instead != 0) {
        out_printf("%s", f->instead);
        return;
    }
    gotoxy(f->col, f->row);
    for (int16_t i = 0; i < f->blanks; ++i) putch(' ');
    gotoxy((int16_t)(f->col + 1), f->row);
    cputs(text);
}

static int16_t accepted(const field_spec* f, int16_t ch) {
    return f->accept == FIELD_ANY_BYTE || hex_digit((char)ch) >= 0;
}

int16_t field_edit(const field_spec* f, char* text) {
    int16_t n = 0;
    for (;;) {
        int16_t ch = getch();
        if (ch == '\r') break;
        if (ch == 0) {
            getch();  // the scan code of a key without a character
        } else if (ch == '\b') {
            // Before any character is typed n stays 0, so writing NUL at text[0] empties the
            // starting text.
            if (n > 0) --n;
            text[n] = '\0';
            field_show(f, text);
        } else if (accepted(f, ch)) {
            text[n++] = (char)ch;
            text[n] = '\0';
        }
        field_show(f, text);
        // n grows by one per accepted key, so stopping at equality keeps text within max_len
        // characters and its NUL.
        if (n == f->max_len) break;
    }
    return n;
}
