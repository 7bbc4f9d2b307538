// Configuration registers, control registers, the cache, and the A20 gate
// through the keyboard controller. Every routine runs with maskable
// interrupts disabled and enables them on exit.
#ifndef ULMAK_COMMON_TAV_IO_H
#define ULMAK_COMMON_TAV_IO_H

#include <stdint.h>

extern uint16_t PORT_DATA;       // data argument of the last register write
extern uint16_t PORT_INDEX;      // index argument of the last register write
extern const uint16_t PORT_22;   // receives the register index
extern const uint16_t PORT_23;   // register contents

// Progress codes at the POST port before each register access.
enum { POST_PORT = 0x80, POST_CC_READ = 0xAA, POST_CC_WRITE = 0x55 };

// 8042 interface.
enum {
    KBC_DATA = 0x60,
    KBC_STATUS = 0x64,    // read
    KBC_COMMAND = 0x64,   // write
    KBC_OBF = 0x01,       // status: a byte waits at port 60h
    KBC_IBF = 0x02,       // status: the controller has not taken the last byte
    KBC_READ_OUTPUT = 0xD0,
    KBC_WRITE_OUTPUT = 0xD1,
};

// Output port values the programs write, and the gate bit.
enum { A20_UNMASKED = 0x03, A20_MASKED = 0x01, A20_GATE_BIT = 0x02 };

uint16_t read_tesk_cc_port(uint16_t index);
void write_tesk_cc_port(uint16_t index, uint16_t data);
uint32_t read_cr0();
uint32_t read_eflags();
void cache_invd();
void cache_toggle();

uint16_t read_disc_out_port();
void write_disc_out_port(uint16_t value);

#endif
