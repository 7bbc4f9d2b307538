#include "common/cache_hold.h"

#include "platform/cpu.h"

static const uint32_t CR0_NW = 1UL << 29;
static const uint32_t CR0_CD = 1UL << 30;

// CR0 as the user had it when the hold began, and whether it is held.
static uint32_t user_cr0 = 0;
static uint16_t held = 0;

void cache_hold() {
    if (held != 0) return;
    // A request to end the program waits until CR0 is put back.
    cpu_hold_stops(1);
    cpu_cli();
    user_cr0 = cpu_read_cr0();
    held = 1;
    // CD first: the invalidation's own fetch then loads nothing, and the
    // cache is empty once it has run.
    if ((user_cr0 & CR0_CD) == 0) {
        cpu_write_cr0(user_cr0 | CR0_CD);
        cpu_short_jmp();
    }
    if ((user_cr0 & CR0_NW) == 0) cpu_invd();
    cpu_sti();
}

uint8_t cache_hold_read(uint16_t seg, uint16_t off) {
    // A cache the user switched off loads nothing: a plain read is the
    // user's read.
    if (held == 0 || (user_cr0 & CR0_CD) != 0) return far_read(seg, off);
    cpu_cli();
    uint8_t value = far_read_filling(seg, off, user_cr0, user_cr0 | CR0_CD);
    cpu_sti();
    return value;
}

void cache_release() {
    if (held == 0) return;
    cpu_cli();
    if ((user_cr0 & CR0_CD) == 0) {
        cpu_write_cr0(user_cr0);
        cpu_short_jmp();
    }
    held = 0;
    cpu_sti();
    cpu_hold_stops(0);
}
