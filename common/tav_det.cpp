#include "common/tav_det.h"

#include "platform/cpu.h"

const uint16_t FLAGS_MASK = 0x08D5;
uint16_t FLAGS_BEFORE = 0x0000;
uint16_t FLAGS_AFTER = 0x0000;
const uint16_t DIVIDEND = 0xFFFF;
const uint16_t DIVISOR = 0x0004;
uint16_t RESULT = 0x0000;

int16_t tesk_detect() {
    // The probe saves and restores the caller's registers and flags; it
    // leaves a zero compare's flags in FLAGS_BEFORE and the division's in
    // FLAGS_AFTER. FFFFh / 4 with a high word of 0 cannot overflow.
    cpu_div_flag_probe(DIVIDEND, DIVISOR, &FLAGS_BEFORE, &FLAGS_AFTER);
    if ((FLAGS_MASK & FLAGS_BEFORE) == (FLAGS_MASK & FLAGS_AFTER))
        RESULT = 1;
    else
        RESULT = 0;
    return (int16_t)RESULT;
}
