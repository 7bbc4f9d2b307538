// QUILVARE's page values: the processor state of page 1 and the A20M
// coherency test of page 2.
#ifndef ULMAK_QUILVARE_A20_DATA_H
#define ULMAK_QUILVARE_A20_DATA_H

#include <stdint.h>

// The two test addresses: the same byte while the A20 gate is masked,
// physical 0000040Ah and 0010040Ah while it is unmasked.
enum : uint16_t {
    A20_SEGMENT_1 = 0x0000, A20_OFFSET_1 = 0x040A,
    A20_SEGMENT_2 = 0xFFFF, A20_OFFSET_2 = 0x041A,
    A20_DATA_1 = 0x55, A20_DATA_2 = 0xAA,
};

// Page 1: processor type, operating mode, A20 gate, cache and cache mode.
int16_t do_scrn_data_0();

// Page 2: writes the two test bytes, reads each back with the gate
// unmasked and masked, and shows the four result rows. The bytes the test
// overwrites are read first and put back at the end; the gate is left
// masked. When DOS runs from the high memory area, masking the gate would
// take DOS's code away from under the program: the page says so and
// nothing is tested.
int16_t do_scrn_data_1();

#endif
