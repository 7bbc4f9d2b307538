#include "tav/tav_edit.h"

#include "common/console.h"
#include "common/field_edit.h"
#include "common/fmt.h"
#include "common/scan.h"
#include "tav/tav_data.h"
#include "tav/tav_regs.h"
#include "tav/tav_scrn.h"

uint32_t addr = 0;
int16_t size = 0;

int16_t do_edit(int16_t scrn_num, int16_t field) {
    switch (scrn_num) {
        case 2:
            if (field >= 0 && field <= 7)
                CC_data.cache_cfg_0 = (int16_t)(CC_data.cache_cfg_0 ^ (1 << field));
            else
                out_printf("Out of range - do_edit case 2\n");
            break;
        case 3:
            if (field >= 0 && field <= 7)
                CC_data.cache_cfg_1 = (int16_t)(CC_data.cache_cfg_1 ^ (1 << field));
            else
                out_printf("Out of range - do_edit case 3\n");
            break;
        case 4:
            if (field >= 1 && field <= 4)
                do_edit_3(field);
            else
                out_printf("Out of range do_edit case 4\n");
            break;
        default:
            out_printf("Out of range do_edit\n");
            break;
    }
    do_scrn(scrn_num);
    return 0;
}

int16_t do_edit_3(int16_t reg_num) {
    do_edit_scrn_3();
    if (reg_num < 1 || reg_num > 4) return 0;
    int16_t low = (int16_t)((addr & 0xF000UL) >> 8);     // A15-A12 in bits 7-4
    int16_t middle = (int16_t)((addr >> 16) & 0xFFUL);   // A23-A16
    int16_t high = (int16_t)(addr >> 24);                // A31-A24
    // The region's three fields follow CCR0 and CCR1 in the image.
    int16_t first = (int16_t)(2 + 3 * (reg_num - 1));
    CC_data.*CC_FIELD[first] = high;
    CC_data.*CC_FIELD[first + 1] = middle;
    CC_data.*CC_FIELD[first + 2] = (int16_t)(low | size);
    return 0;
}

static void show_size() {
    textbackground(BLACK);
    textcolor(YELLOW);
    gotoxy(36, 6);
    cprintf("%12s", size_ptr[size].str_size);
}

int16_t do_edit_addr_size() {
    enum { max_num_addr_ch = 8 };
    // Ten blanks from column 36 of row 3, the digits from column 37.
    static const field_spec ADDR_FIELD = {36, 3, 10, FIELD_HEX_DIGITS, max_num_addr_ch, 0};
    char addr_str[max_num_addr_ch + 1] = "0";
    int16_t input_done = 0;
    uint32_t tmp;
    int16_t ctr;

    // Address: hexadecimal digits as typed; Return or the eighth digit
    // ends it. An empty field, or Return at once, gives 0.
    field_edit(&ADDR_FIELD, addr_str);
    uint32_t value = 0;
    scan_hex(addr_str, &value);
    addr = value;

    // Size: + and - step through the sixteen codes, both ways round;
    // Return and Esc end it alike.
    _setcursortype(_NOCURSOR);
    textbackground(MAGENTA);
    textcolor(RED);
    highvideo();
    gotoxy(19, 6);
    putch('+');
    gotoxy(23, 6);
    putch('-');
    show_size();
    while (!input_done) {
        int16_t ch = toupper(getch());
        if (ch == '+') {
            size = (int16_t)(size == 15 ? 0 : size + 1);
            show_size();
        } else if (ch == '-') {
            size = (int16_t)(size == 0 ? 15 : size - 1);
            show_size();
        } else if (ch == '\r' || ch == 0x1B) {
            input_done = 1;
        } else if (ch == 0) {
            getch();
        }
    }

    // Round addr down to a multiple of 2^(11 + size) bytes.
    tmp = 1;
    tmp <<= 11;
    tmp <<= size;
    ctr = 0;
    while (tmp != 1) {
        addr >>= 1;
        tmp >>= 1;
        ++ctr;
    }
    addr <<= ctr;
    return 0;
}
