// Standard output and the end of the program.
#ifndef ULMAK_PLATFORM_OUT_H
#define ULMAK_PLATFORM_OUT_H

#include <stdint.h>

// Writes len bytes to standard output in text mode: on DOS a line feed goes
// out as carriage return and line feed, as the DOS C runtime does; on the
// host the bytes go out as they are (code page 437 shown as Unicode on a
// UTF-8 terminal).
void out_write(const char* data, uint16_t len);

// Ends the program with an exit status (DOS function 4Ch on DOS).
[[noreturn]] void plat_exit(uint8_t status);

// The program's entry point, called by the start-up code of either build
// with the command line split into words (argv[0] is the program's name).
// C linkage: the DOS start-up code calls it by this plain name.
extern "C" int program_main(int argc, char** argv);

#endif
