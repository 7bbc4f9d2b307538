// DOS's part of the absolute disk read (interrupt 25h): what DOS does
// around the diskette BIOS's read (Machine::disk_read), written once for
// the emulation runner's interrupt 25h and the host build's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "machine/machine.h"

namespace ulmak {

// DOS's own sector buffer: in the memory DOS keeps for itself, low in
// conventional memory below every program (0070:0000, above the BIOS
// data area; under ulmak-dos nothing else is there). It crosses no 64 KB
// boundary.
inline constexpr std::uint32_t kDosSectorBuffer = 0x00700;

// Reads count sectors from logical sector first of drive (0 = A:, 1 = B:)
// to linear, as DOS carries out an absolute disk read. The DMA controller
// cannot carry into the next 64 KB page, and the BIOS refuses a transfer
// that would (Machine::disk_read's 0Ch), so DOS splits the transfer at
// every 64 KB boundary and never fails for one:
//   - the sectors that lie wholly within one 64 KB page go straight into
//     the caller's memory by DMA, as many as the page holds in one BIOS
//     call: past the processor's cache, as every DMA transfer;
//   - a sector that would cross a boundary is read by DMA into DOS's own
//     buffer (kDosSectorBuffer), and DOS copies it from there into the
//     caller's memory word by word with processor stores, as REP MOVSW
//     does: through the cache, so a cached line of those bytes follows.
//     DOS's reads of its own buffer are its own business, not processor
//     accesses of the machine (none of DOS's own memory accesses are).
// Each BIOS call establishes the medium (the media-state byte), as
// Machine::disk_read says. 0, or the DOS error code of the first part that
// failed, the parts before it transferred; never 0Ch.
inline std::uint16_t dos_disk_read(Machine& m, std::uint8_t drive, std::uint16_t count, std::uint32_t first,
                                   std::uint32_t linear) {
    constexpr std::uint32_t kPage = 0x10000;  // what the DMA controller's address counter spans
    if (count == 0) return m.disk_read(drive, 0, first, linear);
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t at = linear + done * kSectorSize;
        // Past the last logical sector a number can give is past every
        // diskette's end: the BIOS says so once the drive is found ready.
        const auto lba = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{first} + done, std::numeric_limits<std::uint32_t>::max()));
        // Whole sectors left before the next 64 KB boundary.
        const std::uint32_t fit = (kPage - (at & (kPage - 1))) / kSectorSize;
        if (fit > 0) {
            const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(fit, count - done));
            if (std::uint16_t error = m.disk_read(drive, n, lba, at); error != 0) return error;
            done += n;
            continue;
        }
        // The sector across the boundary, through DOS's buffer.
        if (std::uint16_t error = m.disk_read(drive, 1, lba, kDosSectorBuffer); error != 0) return error;
        for (std::uint32_t i = 0; i < kSectorSize; i += 2) {
            const std::uint32_t word =
                m.bus_read(kDosSectorBuffer + i) | std::uint32_t{m.bus_read(kDosSectorBuffer + i + 1)} << 8;
            m.write(at + i, 2, word, Access::Data);
        }
        ++done;
    }
    return 0;
}

}  // namespace ulmak
