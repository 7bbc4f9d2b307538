// Loading a DOS program as DOS's EXEC does: an MZ executable (header,
// relocations, minimum and maximum allocation) or a .COM image, with its
// environment and program segment prefix, into the memory of the machine.
//
// Memory layout under the runner (conventional memory ends at A000h):
//
//   0000:0000  interrupt vectors        (not used: the runner serves the
//                                        interrupts the programs call)
//   0040:0000  BIOS data area           video mode, columns and rows set
//                                        here; the diskette media-state
//                                        bytes at 0040:0090 and 0040:0091
//                                        are the machine's: 0 from reset
//                                        until interrupt 25h first reads
//                                        the drive (Machine::disk_read)
//   0FE0:0000  environment              no variables, then the program's
//                                        path, as DOS 3 and later pass it
//   1000:0000  PSP, then the program    its memory block runs to at most
//                                        A000:0000
//
// That is the layout with nothing kept low. DOS loads a program wherever
// the drivers and resident programs below it leave room, in steps of a
// paragraph (16 bytes): memory kept low (ulmak-dos --low BYTES), rounded up
// to whole paragraphs, moves the environment and the PSP up by that many
// paragraphs, and the memory block, which still ends at most at A000:0000,
// has that much less room. With 1040 bytes kept low the environment is at
// 1021:0000 and the PSP at 1041:0000: 1 KB and 16 bytes up, so the
// program's place within each kilobyte (what decides the cache's line
// slots) moves by one paragraph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/machine.h"

namespace ulmak::dos {

// The segments with nothing kept low.
inline constexpr std::uint16_t kEnvSegment = 0x0FE0;
inline constexpr std::uint16_t kPspSegment = 0x1000;
inline constexpr std::uint16_t kMemoryTop = 0xA000;  // 640 KB

// The paragraphs that low_bytes of memory kept low take: rounded up.
constexpr std::uint64_t low_paragraphs(std::uint64_t low_bytes) {
    return low_bytes / 16 + (low_bytes % 16 != 0 ? 1 : 0);
}

// BIOS data area bytes of the 80 x 25 colour text mode.
inline constexpr std::uint32_t kBdaVideoMode = 0x449;  // 03h
inline constexpr std::uint32_t kBdaColumns = 0x44A;    // word, 80
inline constexpr std::uint32_t kBdaRowsLess1 = 0x484;  // 24

// The largest program file: what an MZ header can describe (FFFFh pages of
// 512 bytes); a .COM image is far smaller.
inline constexpr std::size_t kMaxProgramFile = std::size_t{0xFFFF} * 512;

// A program file as EXEC reads it.
struct ProgramFile {
    bool exe = false;  // an MZ executable; else a .COM image
    std::vector<std::uint8_t> image;  // the load module (.EXE without its header)
    // MZ header fields.
    std::uint16_t min_paras = 0, max_paras = 0;
    std::uint16_t ss = 0, sp = 0, cs = 0, ip = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> relocations;  // offset, segment
};

// Reads a program file: "MZ" (or "ZM") at its start makes it an executable,
// anything else is a .COM image. Returns false with a message for a header
// that does not describe the file or a .COM image too big for its segment.
bool parse_program(const std::vector<std::uint8_t>& file, ProgramFile& out, std::string& error);

// The command tail of the PSP from the arguments: each argument after a
// blank, in code page 437 (UTF-8 arguments are converted). False with a
// message when a character has no code page 437 byte or the tail is longer
// than the 126 characters the PSP holds.
bool command_tail(const std::vector<std::string>& args, std::string& tail, std::string& error);

// Where the loaded program starts.
struct LoadedProgram {
    std::uint16_t env = kEnvSegment;
    std::uint16_t psp = kPspSegment;
    std::uint16_t block_paras = 0;  // paragraphs of the memory block from the PSP
    std::uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
};

// Writes the environment, the PSP and the program into the machine's memory
// (as the processor writes it: through the A20 gate) and sets the BIOS data
// area's video bytes. dos_name is the program's name as DOS shows it
// (upper case, no folder). low_bytes is the memory kept in use below the
// environment (see the layout above; 0: none). False with a message when
// the program does not fit between there and A000:0000.
bool load_program(Machine& m, const ProgramFile& program, std::string_view dos_name, std::string_view tail,
                  std::uint64_t low_bytes, LoadedProgram& out, std::string& error);

}  // namespace ulmak::dos
