// Test program: changes the machine, says so on standard output, then keeps
// using the processor until a signal ends it. Shows that a program ended by
// a signal still leaves its changes in the machine.
#include "common/fmt.h"
#include "common/tav_io.h"
#include "platform/out.h"

int program_main(int, char**) {
    write_tesk_cc_port(0xC1, 0x5A);
    out_printf("ready\n");
    for (;;) read_cr0();
}
