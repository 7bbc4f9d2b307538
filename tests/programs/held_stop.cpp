// Test program (host only): a signal that comes while the cache is held
// for a test. The program goes on to the end of the test, puts CR0 back,
// and only then ends by the signal; "released" is never printed.
#include <csignal>

#include "common/cache_hold.h"
#include "common/fmt.h"
#include "platform/out.h"

int program_main(int, char**) {
    cache_hold();
    std::raise(SIGTERM);
    for (uint16_t off = 0; off < 16; ++off) (void)cache_hold_read(0x8000, off);
    out_printf("test done\n");
    cache_release();
    out_printf("released\n");
    return 0;
}
