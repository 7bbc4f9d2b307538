#include "zanther/dma.h"

#include "common/cache_hold.h"
#include "common/tav_io.h"
#include "platform/cpu.h"
#include "platform/disk.h"
#include "platform/mem.h"
#include "zanther/dma_data.h"
#include "zanther/dma_scrn.h"

int16_t drive = 0;
int16_t scrn_chk = 0;
int16_t drive_state = 0;
int16_t result = 0;

void init_mem() {
    for (uint16_t off = 0; off < TEST_SIZE; ++off) far_write(TEST_SEGMENT, (uint16_t)(TEST_OFFSET + off), TEST_PATTERN);
    // Real reads, one a byte, each loading its line as the user's cache
    // set-up gives: none of them is dropped or merged on either build.
    for (uint16_t off = 0; off < TEST_SIZE; ++off) (void)cache_hold_read(TEST_SEGMENT, (uint16_t)(TEST_OFFSET + off));
}

int16_t do_dma(int16_t drv) {
    return (int16_t)disk_read_abs((uint8_t)drv, 1, 0, TEST_SEGMENT, TEST_OFFSET);
}

static uint8_t media_state(int16_t drv) {
    return far_read(BDA_SEGMENT, (uint16_t)(MEDIA_STATE_A + drv));
}

// The region is written only where the program owns it: DOS must give
// the program's memory block up to its end. Else the memory message.
static bool claim_region() {
    if (mem_claim(TEST_SEGMENT, TEST_PARAS) != 0) return true;
    do_msg(MSG_MEMORY);
    return false;
}

void test_run(int16_t drv) {
    drive_state = media_state(drv);
    if (drive_state == 0) {
        // The BIOS keeps the byte at 0 until the drive is first read: DOS
        // reads the boot sector once to have the diskette determined.
        // Interrupt 25h reports a failure to its caller and never asks
        // "Abort, Retry, Fail?"; a failed read writes nothing.
        if (!claim_region()) return;
        int16_t status = do_dma(drv);
        drive_state = media_state(drv);
        if (status != 0 && drive_state == 0) {
            do_msg(MSG_DRIVE);
            return;
        }
    } else if (!claim_region()) {
        return;
    }
    scrn_chk = 1;
    // From the fill to the last read of the after-DMA window only the
    // test's own reads load lines; CR0 is the user's again before the box.
    cache_hold();
    init_mem();
    drive = drv;
    do_scrn_data_1(0, 1, drive);
    result = do_scrn_data_1(1, 1, drive);
    cache_release();
    if (result != 0) do_msg(MSG_DRIVE);
}

void retest() {
    cache_invd();
    if (scrn_chk != 0) {
        cache_hold();
        do_scrn_data_1(1, 0, drive);
        cache_release();
    }
}
