// ZANTHER's test: the test region at 8000:0000, its fill, the diskette
// read into it, the test run of keys A and B and the retest of key I.
#ifndef ULMAK_ZANTHER_DMA_H
#define ULMAK_ZANTHER_DMA_H

#include <stdint.h>

// The test region: 512 bytes from linear 80000h, on a 64 KB boundary, the
// size of one diskette sector.
enum : uint16_t { TEST_SEGMENT = 0x8000, TEST_OFFSET = 0x0000, TEST_SIZE = 512, TEST_PARAS = TEST_SIZE / 16 };
enum : uint8_t { TEST_PATTERN = 0x55 };

// BIOS data area: the diskette media-state bytes of drives 0 and 1
// (0040:0090h and 0040:0091h); 0 while a drive is not ready.
enum : uint16_t { BDA_SEGMENT = 0x0040, MEDIA_STATE_A = 0x0090 };

// Test state of the command loop.
extern int16_t drive;        // drive of the last test run: 0 A:, 1 B:
extern int16_t scrn_chk;     // 1 while the result windows are on the screen
extern int16_t drive_state;  // media-state byte read by the last test run
extern int16_t result;       // 0, or the DOS error code of the last read

// Fills the test region with 55h, then reads each byte once so that the
// cache holds it.
void init_mem();

// Reads logical sector 0 of drive drv (0 A:, 1 B:) into 8000:0000: 0, or
// the DOS error code of interrupt 25h.
int16_t do_dma(int16_t drv);

// Key A (drv 0) or B (drv 1): both result windows, or message box 2 for a
// drive that is not ready; the memory message when the test region cannot
// be had.
void test_run(int16_t drv);

// Key I: invalidates the cache and, while the result windows are shown,
// draws the after-DMA window again without a new read.
void retest();

#endif
