// TAV's register image: the fourteen configuration registers in index
// order, and the two transfers between the image and the processor.
#ifndef ULMAK_TAV_REGS_H
#define ULMAK_TAV_REGS_H

#include <stdint.h>

struct CC_data_struct {
    int16_t cache_cfg_0;         // C0h CCR0
    int16_t cache_cfg_1;         // C1h CCR1
    int16_t non_cache_cfg_1_c4;  // C4h-C6h ARR1
    int16_t non_cache_cfg_1_c5;
    int16_t non_cache_cfg_1_c6;
    int16_t non_cache_cfg_2_c7;  // C7h-C9h ARR2
    int16_t non_cache_cfg_2_c8;
    int16_t non_cache_cfg_2_c9;
    int16_t non_cache_cfg_3_ca;  // CAh-CCh ARR3
    int16_t non_cache_cfg_3_cb;
    int16_t non_cache_cfg_3_cc;
    int16_t non_cache_cfg_4_cd;  // CDh-CFh ARR4
    int16_t non_cache_cfg_4_ce;
    int16_t non_cache_cfg_4_cf;
};

extern CC_data_struct CC_data;

enum { CC_FIELDS = 14 };

// Field i of the image (0 to 13, index order) and its register index.
extern int16_t CC_data_struct::* const CC_FIELD[CC_FIELDS];
extern const uint8_t CC_INDEX[CC_FIELDS];

// The image from the processor: fourteen register reads in index order.
int16_t read_regs();
// The image to the processor: fourteen register writes in index order, the
// low byte of each field.
int16_t write_regs();

#endif
