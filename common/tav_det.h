// Processor detection: the Ulmak processor leaves the arithmetic flags of
// an unsigned 16-bit division exactly as they were.
#ifndef ULMAK_COMMON_TAV_DET_H
#define ULMAK_COMMON_TAV_DET_H

#include <stdint.h>

extern const uint16_t FLAGS_MASK;  // CF PF AF ZF SF OF
extern uint16_t FLAGS_BEFORE;      // flags after the reference compare
extern uint16_t FLAGS_AFTER;       // flags after the division
extern const uint16_t DIVIDEND;    // low word of the dividend; the high word is 0
extern const uint16_t DIVISOR;
extern uint16_t RESULT;            // answer of the last call

// 1 when the processor is the Ulmak processor, else 0.
int16_t tesk_detect();

#endif
