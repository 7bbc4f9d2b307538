/*
 * Holds the single register image and copies it whole between the processor and memory. CC_FIELD
 * and CC_INDEX are parallel tables, so entry i of one always travels with entry i of the other,
 * and both transfers walk them together from 0 to 13.
 */
#include "tav/tav_regs.h"

#include "common/tav_io.h"

CC_data_struct CC_data;

int16_t CC_data_struct::* const CC_FIELD[CC_FIELDS] = {
    &CC_data_struct::cache_cfg_0,        &CC_data_struct::cache_cfg_1,
    &CC_data_struct::non_cache_cfg_1_c4, &CC_data_struct::non_cache_cfg_1_c5,
    &CC_data_struct::non_cache_cfg_1_c6, &CC_data_struct::non_cache_cfg_2_c7,
    &CC_data_struct::non_cache_cfg_2_c8, &CC_data_struct::non_cache_cfg_2_c9,
    &CC_data_struct::non_cache_cfg_3_ca, &CC_data_struct::non_cache_cfg_3_cb,
    &CC_data_struct::non_cache_cfg_3_cc, &CC_data_struct::non_cache_cfg_4_cd,
    &CC_data_struct::non_cache_cfg_4_ce, &CC_data_struct::non_cache_cfg_4_cf,
};

// C2h and C3h are not listed. A register added here needs its field at the same place in CC_FIELD.
const uint8_t CC_INDEX[CC_FIELDS] = {0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8,
                                     0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

int16_t read_regs() {
    for (int16_t i = 0; i < CC_FIELDS; ++i)
        CC_data.*CC_FIELD[i] = (int16_t)read_tesk_cc_port(CC_INDEX[i]);
    return 0;
}

int16_t write_regs() {
    for (int16_t i = 0; i < CC_FIELDS; ++i)
        write_tesk_cc_port(CC_INDEX[i], (uint16_t)(CC_data.*CC_FIELD[i]));
    return 0;
}
