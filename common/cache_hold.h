// The on-chip cache held still for the length of a coherency test.
//
// The cache holds 1 KB. Between a test loading its lines and reading them
// back, the program's own instruction fetches, its stack, its screen output
// and the BIOS and DOS code behind its interrupts would load lines of their
// own and push the test's out, so a stale line would never be read and an
// incoherent board would look coherent. While the cache is held:
//
// - CR0.CD is set: the processor loads no line for anything the program
//   does, while hits are still served and write-through, INVD, FLSH# and
//   BARB still act;
// - each read of the test's memory is made through cache_hold_read, with
//   CR0 as the user had it for that one read, so it loads its line exactly
//   as it would on a machine where nothing else runs;
// - at the start the cache is invalidated (unless CR0.NW is set, where that
//   would lose writes held only in the cache), so each run starts from an
//   empty cache, as the first one does.
//
// cache_release puts CR0 back as the user had it, without an invalidation.
// Where the user's CR0 already has CD set nothing is changed but the
// invalidation. Neither routine programs a configuration register.
#ifndef ULMAK_COMMON_CACHE_HOLD_H
#define ULMAK_COMMON_CACHE_HOLD_H

#include <stdint.h>

// Starts holding the cache; does nothing while it is held already.
void cache_hold();

// One byte of the test's memory at seg:off, read as the user's cache set-up
// reads it (a miss loads its line when the address is cacheable). Outside a
// hold, a plain read.
uint8_t cache_hold_read(uint16_t seg, uint16_t off);

// Puts CR0 back as it was when cache_hold began; does nothing while the
// cache is not held.
void cache_release();

#endif
