#include "tav/tav_edit.h"

#include "common/fmt.h"
#include "tav/tav_regs.h"
#include "tav/tav_scrn.h"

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
            if (field >= 1 && field <= 4) {
                // ARR1 to ARR4: the region editor (do_edit_3) is not built
                // yet; the page is redrawn unchanged.
            } else {
                out_printf("Out of range do_edit case 4\n");
            }
            break;
        default:
            out_printf("Out of range do_edit\n");
            break;
    }
    do_scrn(scrn_num);
    return 0;
}
