#include "tav/tav_file.h"

#include "common/fmt.h"
#include "common/scan.h"
#include "common/textfile.h"
#include "platform/file.h"
#include "tav/tav_regs.h"

char filename_in[FILENAME_MAX_CHARS + 1] = "tav.cfg";
char filename_out[FILENAME_MAX_CHARS + 1] = "tav.cfg";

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

int16_t read_file(const char* filename_str, const char* token_str) {
    int16_t result = 0;
    text_file f;
    if (!text_open(&f, filename_str)) return 0;
    char line[81];  // a line, or a piece of 80 characters of a longer one
    while (text_gets(&f, line, sizeof line) != 0) {
        if (!contains(line, token_str)) continue;
        const char* eq = line;
        while (*eq != '\0' && *eq != '=') ++eq;
        if (*eq == '\0') continue;
        uint32_t value;
        if (scan_hex(eq + 1, &value)) result = (int16_t)(uint16_t)value;
        break;
    }
    text_close(&f);
    return result;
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
    return failed ? FILE_OUT_NOT_WRITTEN : 0;
}
