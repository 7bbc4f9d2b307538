// A one-line text field typed key by key: the region editor's address and
// the file dialog's names.
#ifndef ULMAK_COMMON_FIELD_EDIT_H
#define ULMAK_COMMON_FIELD_EDIT_H

#include <stdint.h>

// The characters a field takes; the others are ignored.
enum field_chars {
    FIELD_ANY_BYTE,    // every byte but Return, Backspace and a key without a character
    FIELD_HEX_DIGITS,  // 0-9, a-f, A-F
};

struct field_spec {
    int16_t col, row;     // the field's first cell in the active window
    int16_t blanks;       // the blanks that clear it; the text starts one column right
    field_chars accept;
    int16_t max_len;      // this many characters end the field without Return
    const char* instead;  // when not 0, printed on standard output in place of every showing
};

// Shows the field: its blanks from (col, row), then text from col + 1, in
// the current attribute; the cursor stays after the text.
void field_show(const field_spec* f, const char* text);

// Edits text, which holds the starting text and room for max_len
// characters and the NUL. The first character typed replaces the starting
// text; a Backspace drops the last character typed (before any, it empties
// the starting text); a key without a character (0 and its scan code) is
// read whole and ignored. The field is shown after every key but Return
// (twice after a Backspace). Return, or the max_len-th character, ends it.
// Returns the number of characters typed.
int16_t field_edit(const field_spec* f, char* text);

#endif
