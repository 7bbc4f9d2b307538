// The absolute disk read and the program's memory on the simulated
// machine.
#include "machine/dos_disk.h"
#include "platform/disk.h"
#include "platform/host/seam.h"
#include "platform/mem.h"

using ulmak::host::machine;
using ulmak::host::poll_signals;

// As DOS carries it out: split at 64 KB boundaries, the sector across one
// copied by the processor from DOS's buffer.
uint16_t disk_read_abs(uint8_t drive, uint16_t count, uint16_t first, uint16_t seg, uint16_t off) {
    poll_signals();
    return ulmak::dos_disk_read(machine(), drive, count, first, (uint32_t{seg} << 4) + off);
}

// A host program runs alone on the machine, as the only program DOS has
// loaded, and its memory block reaches the top of conventional memory
// (A000:0000) as DOS's does for a program that asks for it.
uint16_t mem_claim(uint16_t seg, uint16_t paras) {
    return uint32_t{seg} + paras <= 0xA000u ? 1 : 0;
}
