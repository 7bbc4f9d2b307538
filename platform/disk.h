// The DOS absolute disk read (interrupt 25h): count sectors of 512 bytes
// from logical sector first of a drive (0 = A:, 1 = B:) to seg:off. The
// diskette controller writes them into memory by DMA; the processor does
// not perform the transfer itself.
#ifndef ULMAK_PLATFORM_DISK_H
#define ULMAK_PLATFORM_DISK_H

#include <stdint.h>

// 0 when the read succeeded, else the DOS error code that interrupt 25h
// leaves in AL (high byte 0): 02h drive not ready, 08h sector not found, ...
uint16_t disk_read_abs(uint8_t drive, uint16_t count, uint16_t first, uint16_t seg, uint16_t off);

#endif
