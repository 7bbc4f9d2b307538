// Standard output on the host: the bound console's (see
// hostcon::Console::write_program_stdout).
#include "platform/host/seam.h"
#include "platform/out.h"

void out_write(const char* data, uint16_t len) {
    ulmak::host::console().write_program_stdout(data, len);
}

void plat_exit(uint8_t status) {
    ulmak::host::console().finish(status);
}
