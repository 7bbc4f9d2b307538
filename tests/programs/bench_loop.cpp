// Test program, DOS only: the loops of the runner benchmark. Mixes a 1 KB
// buffer into a 32-bit hash for the number of rounds given (1000 unless
// told), with calls, memory reads and writes and a 16-bit division each
// round, and prints the hash. With a second argument "tight" it runs a
// tight loop of 32-bit arithmetic in registers instead (2048 turns a
// round), the operand-size prefixes of 16-bit code on every instruction.
#include "common/fmt.h"
#include "platform/out.h"

static uint8_t data[1024];

static uint32_t mix(uint32_t h, uint8_t b) {
    return (h ^ b) * 16777619u;
}

int program_main(int argc, char** argv) {
    uint32_t rounds = 0;
    for (const char* p = argc > 1 ? argv[1] : "1000"; *p >= '0' && *p <= '9'; ++p)
        rounds = rounds * 10 + (uint32_t)(*p - '0');
    uint32_t h = 2166136261u;
    if (argc > 2 && argv[2][0] == 't') {
        for (uint32_t i = 0; i < rounds * 2048u; ++i) h = h * 33u + i;
        out_printf("%08lX\n", h);
        return 0;
    }
    for (uint32_t r = 0; r < rounds; ++r) {
        for (uint16_t i = 0; i < sizeof data; ++i) {
            data[i] = (uint8_t)(data[i] + i + r);
            h = mix(h, data[i]);
        }
        h += (uint16_t)((uint16_t)h / 7u);
    }
    out_printf("%08lX\n", h);
    return 0;
}
