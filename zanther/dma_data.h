// ZANTHER's values: the status page's processor state, and the two result
// windows of a test run with their dump rows.
#ifndef ULMAK_ZANTHER_DMA_DATA_H
#define ULMAK_ZANTHER_DMA_DATA_H

#include <stdint.h>

#include "zanther/dma.h"

extern const uint8_t ref_buf[TEST_SIZE];  // all 55h
extern uint8_t before_buf[TEST_SIZE];     // the region as read for the before-DMA window
extern uint8_t after_buf[TEST_SIZE];      // the region as read for the after-DMA window
extern int16_t cpu;                       // detection result of the last status page

// Dump rows: interior rows 4 to 14, four bytes a row, columns for the
// address, the bytes and the characters.
enum { DUMP_FIRST_ROW = 4, DUMP_LAST_ROW = 14, DUMP_BYTES = 4, DUMP_X1 = 4, DUMP_X2 = 15, DUMP_X3 = 29 };

// The status page's values, in the page box interior.
int16_t do_scrn_data_0();

// lr 0: the before-DMA window (columns 1-40); else the after-DMA window
// (columns 41-80), after a read of drive `drv` when run_tst is not 0.
// Returns the read's status, 0 when no read was made.
int16_t do_scrn_data_1(int16_t lr, int16_t run_tst, int16_t drv);

// One dump row at row y1 of the active window: the address at x1, the
// bytes in hexadecimal at x2, the bytes as characters at x3, each read
// from memory as it is printed. Returns num_of_bytes.
int16_t dump_mem(uint16_t segment_1, uint16_t offset_1, int16_t num_of_bytes, int16_t x1, int16_t x2, int16_t x3,
                 int16_t y1);

#endif
