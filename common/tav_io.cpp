#include "common/tav_io.h"

#include "platform/cpu.h"

uint16_t PORT_DATA = 0x0000;
uint16_t PORT_INDEX = 0x0000;
const uint16_t PORT_22 = 0x0022;
const uint16_t PORT_23 = 0x0023;

static const uint32_t CR0_NW = 1UL << 29;
static const uint32_t CR0_CD = 1UL << 30;

uint16_t read_tesk_cc_port(uint16_t index) {
    cpu_cli();
    cpu_outb(POST_PORT, POST_CC_READ);
    cpu_outb(PORT_22, (uint8_t)index);
    uint8_t value = cpu_inb(PORT_23);
    cpu_sti();
    return value;
}

void write_tesk_cc_port(uint16_t index, uint16_t data) {
    cpu_cli();
    cpu_invd();
    cpu_outb(POST_PORT, POST_CC_WRITE);
    PORT_DATA = data;
    PORT_INDEX = index;
    cpu_outb(PORT_22, (uint8_t)index);
    cpu_outb(PORT_23, (uint8_t)PORT_DATA);
    cpu_invd();
    cpu_sti();
}

uint32_t read_cr0() {
    cpu_cli();
    uint32_t value = cpu_read_cr0();
    cpu_sti();
    return value;
}

uint32_t read_eflags() {
    cpu_cli();
    uint32_t value = cpu_read_eflags();
    cpu_sti();
    return value;
}

void cache_invd() {
    cpu_cli();
    cpu_invd();
    cpu_sti();
}

// Switches the cache between enabled and disabled, always in write-through
// mode (NW cleared).
void cache_toggle() {
    cpu_cli();
    uint32_t cr0 = cpu_read_cr0();
    cr0 ^= CR0_CD;
    cr0 &= ~CR0_NW;
    cpu_write_cr0(cr0);
    cpu_invd();
    cpu_short_jmp();
    cpu_sti();
}

// One pass of a wait on the keyboard controller: at most 65,536 status reads.
static const uint32_t KBC_PASS = 65536UL;

// Reads the status until all of `bits` are clear; 1 if they cleared.
static int16_t kbc_wait_clear(uint8_t bits) {
    for (uint32_t i = 0; i < KBC_PASS; ++i)
        if ((cpu_inb(KBC_STATUS) & bits) == 0) return 1;
    return 0;
}

// A second pass is started only when the first ran out.
static void kbc_wait_clear_twice(uint8_t bits) {
    if (!kbc_wait_clear(bits)) kbc_wait_clear(bits);
}

static void kbc_wait_output_full() {
    for (uint32_t i = 0; i < KBC_PASS; ++i)
        if (cpu_inb(KBC_STATUS) & KBC_OBF) return;
}

// Normally a fixed pause: a controller waiting for the data byte of a
// command keeps its input buffer empty.
static void kbc_pause_while_input_empty() {
    for (uint32_t i = 0; i < KBC_PASS; ++i)
        if (cpu_inb(KBC_STATUS) & KBC_IBF) return;
}

static void io_delay() {
    cpu_short_jmp();
    cpu_short_jmp();
    cpu_short_jmp();
}

uint16_t read_disc_out_port() {
    cpu_cli();
    kbc_wait_clear_twice(KBC_OBF | KBC_IBF);
    cpu_outb(KBC_COMMAND, KBC_READ_OUTPUT);
    io_delay();
    kbc_wait_clear_twice(KBC_IBF);
    kbc_wait_output_full();
    uint8_t value = cpu_inb(KBC_DATA);
    cpu_sti();
    return value;
}

void write_disc_out_port(uint16_t value) {
    cpu_cli();
    kbc_wait_clear(KBC_OBF | KBC_IBF);
    cpu_outb(KBC_COMMAND, KBC_WRITE_OUTPUT);
    io_delay();
    kbc_wait_clear(KBC_IBF);
    kbc_pause_while_input_empty();
    cpu_outb(KBC_DATA, (uint8_t)value);
    cpu_sti();
}
