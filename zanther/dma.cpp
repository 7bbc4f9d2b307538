#include "zanther/dma.h"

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
    // Real reads, one a byte: far_read is a volatile access on both
    // builds, so none of them is dropped or merged.
    for (uint16_t off = 0; off < TEST_SIZE; ++off) (void)far_read(TEST_SEGMENT, (uint16_t)(TEST_OFFSET + off));
}

int16_t do_dma(int16_t drv) {
    return (int16_t)disk_read_abs((uint8_t)drv, 1, 0, TEST_SEGMENT, TEST_OFFSET);
}

void test_run(int16_t drv) {
    drive_state = far_read(BDA_SEGMENT, (uint16_t)(MEDIA_STATE_A + drv));
    if (drive_state == 0) {
        do_msg(MSG_DRIVE);
        return;
    }
    // The region is written only where the program owns it: DOS must give
    // the program's memory block up to its end.
    if (mem_claim(TEST_SEGMENT, TEST_PARAS) == 0) {
        do_msg(MSG_MEMORY);
        return;
    }
    scrn_chk = 1;
    init_mem();
    drive = drv;
    do_scrn_data_1(0, 1, drive);
    result = do_scrn_data_1(1, 1, drive);
    if (result != 0) do_msg(MSG_DRIVE);
}

void retest() {
    cache_invd();
    if (scrn_chk != 0) do_scrn_data_1(1, 0, drive);
}
