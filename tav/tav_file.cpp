#include "tav/tav_file.h"

#include "common/box_text.h"
#include "common/console.h"
#include "common/field_edit.h"
#include "common/fmt.h"
#include "common/frame.h"
#include "common/scan.h"
#include "common/textfile.h"
#include "platform/file.h"
#include "tav/tav_regs.h"

char filename_in[FILE_PATH_CHARS + 1] = "tav.cfg";
char filename_out[FILE_PATH_CHARS + 1] = "tav.cfg";

static const char HEADER[] = "Setup Strings (all values in HEX)\r\n";

// The key of each image field, in the image's order. No key is a substring
// of another key or of the header.
static const char* const KEYS[CC_FIELDS] = {
    "CC_0",     "CC_1",     "NCR_1_C4", "NCR_1_C5", "NCR_1_C6", "NCR_2_C7", "NCR_2_C8",
    "NCR_2_C9", "NCR_3_CA", "NCR_3_CB", "NCR_3_CC", "NCR_4_CD", "NCR_4_CE", "NCR_4_CF",
};

int16_t chk_files(int16_t i) {
    int16_t h;
    switch (i) {
        case 1:
            h = file_open_read(filename_in);
            if (h < 0) return FILE_IN_NOT_FOUND;
            file_close(h);
            return 0;
        case 2:
            h = file_create(filename_out);
            if (h < 0) return FILE_OUT_NOT_CREATED;
            file_close(h);
            return 0;
        default:
            out_printf("Out of range in chk_files!\n");
            return 0;
    }
}

int16_t rd_file_to_struct() {
    for (int16_t i = 0; i < CC_FIELDS; ++i) CC_data.*CC_FIELD[i] = read_file(filename_in, KEYS[i]);
    return 0;
}

// Whether text holds key anywhere, case-sensitive.
static int16_t contains(const char* text, const char* key) {
    for (; *text != '\0'; ++text) {
        const char* t = text;
        const char* k = key;
        while (*k != '\0' && *t == *k) ++t, ++k;
        if (*k == '\0') return 1;
    }
    return 0;
}

// The first line (or 80-character piece) of an open file that holds key
// and an equals sign: the text after that sign, in line; null when none.
static const char* key_line(text_file* f, const char* key, char (&line)[81]) {
    while (text_gets(f, line, sizeof line) != 0) {
        if (!contains(line, key)) continue;
        const char* eq = line;
        while (*eq != '\0' && *eq != '=') ++eq;
        if (*eq != '\0') return eq + 1;
    }
    return 0;
}

int16_t read_file(const char* filename_str, const char* token_str) {
    int16_t result = 0;
    text_file f;
    if (!text_open(&f, filename_str)) return 0;
    char line[81];  // a line, or a piece of 80 characters of a longer one
    uint32_t value;
    const char* after = key_line(&f, token_str, line);
    if (after != 0 && scan_hex(after, &value)) result = (int16_t)(uint16_t)value;
    text_close(&f);
    return result;
}

int16_t keys_given(const char* filename_str) {
    int16_t given = 0;
    for (int16_t i = 0; i < CC_FIELDS; ++i) {
        text_file f;
        if (!text_open(&f, filename_str)) return 0;
        char line[81];
        if (key_line(&f, KEYS[i], line) != 0) ++given;
        text_close(&f);
    }
    return given;
}

// Writes len bytes; 0 when all of them went out.
static int16_t put(int16_t h, const char* text, uint16_t len) {
    return file_write(h, text, len) == (int16_t)len ? 0 : 1;
}

int16_t write_file(const char* filename_str) {
    int16_t h = file_create(filename_str);
    if (h < 0) return FILE_OUT_NOT_CREATED;
    int16_t failed = put(h, HEADER, sizeof HEADER - 1);
    for (int16_t i = 0; i < CC_FIELDS; ++i) {
        char line[24];
        int n = fmt_snprintf(line, sizeof line, "%s=%02X\r\n", KEYS[i], (unsigned)(uint16_t)(CC_data.*CC_FIELD[i]));
        failed |= put(h, line, (uint16_t)n);
    }
    if (file_close(h) != 0) failed = 1;
    if (!failed) return 0;
    // Cut the unfinished file to nothing, so that no part of it passes
    // for a saved configuration (and a full disk gets its space back).
    h = file_create(filename_str);
    if (h >= 0) file_close(h);
    return FILE_OUT_NOT_WRITTEN;
}


// The dialog's text, thirteen rows of the window interior (screen columns
// 6 to 75, rows 4 to 16). The names and the status go at column 24.
static const char FILE_UTILS_TEXT[] =
    "                     " SHADE_RAMP " File Utilities " SHADE_RAMP_BACK "\r\n"
    " " HLINE_68 "\r\n"
    " \r\n"
    "    (I)nput filname  :\r\n"
    " \r\n"
    "    (O)utput filename:\r\n"
    " \r\n"
    "    Status :\r\n"
    " \r\n"
    "          (R)ead Input file to configuration registers\r\n"
    "          (W)rite Output File from configuration registers\r\n"
    " \r\n"
    "                   Press (Esc) or (Q)uit to return...";

static const char STATUS_READY[] = " Ready...                  ";
static const char STATUS_READ[] = " File read complete!       ";
static const char STATUS_WRITTEN[] = " File write complete!      ";
static const char STATUS_NOT_FOUND[] = " File not found.           ";
static const char STATUS_NOT_CREATED[] = " Cannot create file.         ";

static void yellow_on_black() {
    textbackground(BLACK);
    textcolor(YELLOW);
}

static void show_status(const char* text) {
    gotoxy(24, 8);
    cputs(text);
}

int16_t edit_filename(int16_t i) {
    enum { max_num_ch = 12 };
    char filename_str[max_num_ch + 1] = " ";
    // Fourteen blanks from column 24 of the name's row, the text from
    // column 25; any byte is taken as typed. For an unknown i every
    // showing prints the routine's complaint instead.
    field_spec name_field = {24, (int16_t)(i == 1 ? 4 : 6), 14, FIELD_ANY_BYTE, max_num_ch, 0};
    if (i != 1 && i != 2) name_field.instead = "Out of range in edit_filename!\n";

    yellow_on_black();
    field_show(&name_field, "");
    field_edit(&name_field, filename_str);
    char* dest = i == 1 ? filename_in : i == 2 ? filename_out : 0;
    if (dest == 0) {
        out_printf("Out of range in edit_filename!\n");
        return 0;
    }
    int16_t n = 0;
    for (; filename_str[n] != '\0'; ++n) dest[n] = filename_str[n];
    dest[n] = '\0';
    return 0;
}

// A name as the dialog shows it, between two blanks each side. A host
// path longer than the room left in the box is shown by its end.
static void show_name(const char* name) {
    enum { ROOM = 43 };
    uint16_t n = 0;
    while (name[n] != '\0') ++n;
    if (n > ROOM) {
        cprintf("  ...%s  ", name + n - (ROOM - 3));
        return;
    }
    cprintf("  %s  ", name);
}

int16_t file_utils() {
    frame_save save;
    int16_t ch = 0;

    frame_save_screen(&save);
    _setcursortype(_NOCURSOR);
    win_box(5, 3, 76, 17, WHITE, RED);
    cputs(FILE_UTILS_TEXT);
    yellow_on_black();
    show_status(STATUS_READY);
    while (ch != 0x1B && ch != 'Q') {
        yellow_on_black();
        gotoxy(24, 4);
        show_name(filename_in);
        gotoxy(24, 6);
        show_name(filename_out);
        ch = toupper(getch());
        switch (ch) {
            case 'I':
                edit_filename(1);
                break;
            case 'O':
                edit_filename(2);
                break;
            case 'R':
                if (chk_files(1) == 0) {
                    rd_file_to_struct();
                    show_status(STATUS_READ);
                } else {
                    show_status(STATUS_NOT_FOUND);
                }
                break;
            case 'W':
                // A file that could be created but not written whole is
                // reported like one that could not be created.
                if (chk_files(2) == 0 && write_file(filename_out) == 0)
                    show_status(STATUS_WRITTEN);
                else
                    show_status(STATUS_NOT_CREATED);
                break;
            case 0:
                getch();
                break;
            default:
                break;
        }
    }
    _setcursortype(_NORMALCURSOR);
    frame_restore_screen(&save);
    return 0;
}
