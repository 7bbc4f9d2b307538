// The board's two diskette drives, A: and B:. A drive holds a raw image
// of a diskette: a host file of 512-byte sectors whose size names the
// format. The file is opened each time sectors are read from it, so an
// image removed or changed after it was inserted shows on the next read.
// It is opened without waiting and must be a regular file when it is
// opened: anything else (a FIFO, a terminal, a device, a folder) in its
// place is a drive that is not ready, never a read that waits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulmak {

inline constexpr std::size_t kSectorSize = 512;

// DOS error codes of an absolute disk read (interrupt 25h, AL).
inline constexpr std::uint16_t kDiskUnknownUnit = 0x01;
inline constexpr std::uint16_t kDiskNotReady = 0x02;
inline constexpr std::uint16_t kDiskSectorNotFound = 0x08;
inline constexpr std::uint16_t kDiskReadFault = 0x0B;
inline constexpr std::uint16_t kDiskGeneralFailure = 0x0C;

// The diskette BIOS status (interrupt 25h, AH) that goes with each of the
// DOS codes above: 80h no answer, 04h sector not found, 08h DMA failure,
// 20h controller failure.
std::uint8_t bios_disk_status(std::uint16_t dos_error);

struct DisketteFormat {
    const char* name;         // "360k", "720k", "1.2m", "1.44m", "2.88m"
    std::uint32_t sectors;    // 512-byte sectors on the diskette
    std::uint8_t media_state; // BIOS data area media-state byte for it
};

// The format of an image of `bytes` bytes, or none for any other size.
const DisketteFormat* diskette_format_by_size(std::uint64_t bytes);
const DisketteFormat* diskette_format_by_name(std::string_view name);
// "360 KB (368640 bytes), 720 KB (...), ..." for messages.
std::string diskette_sizes_text();

struct DisketteImage {
    std::string path;             // absolute
    const DisketteFormat* format;
};

class DisketteDrives {
public:
    static constexpr unsigned kDrives = 2;  // A: and B:

    // Puts the image at path into drive unit (0 = A:, 1 = B:). The file
    // must be a readable regular file of one of the known sizes, and a file
    // of its own: a path that leads into /proc (/dev/stdin, /dev/fd/N)
    // names whatever the program reading it has open, and is refused. False
    // with a message (naming the file and, for a size not known, the
    // size) when not; the drive is then left as it was.
    bool insert(unsigned unit, const std::string& path, std::string& error);
    // Puts an image into a drive without looking at the file, as a state
    // file records it.
    void load(unsigned unit, std::string path, const DisketteFormat* format);
    void eject(unsigned unit);
    const std::optional<DisketteImage>& image(unsigned unit) const { return drives_[unit]; }

    // The BIOS media-state byte for the diskette in a drive: its format's
    // value, 0 when the drive is empty. The byte in the BIOS data area is
    // the machine's (Machine::disk_read).
    std::uint8_t media_state(unsigned unit) const;
    // Whether a read of the drive finds a medium: a diskette is in and its
    // image opens as a regular file.
    bool ready(unsigned unit) const;

    // Reads sector `lba` of drive unit into out: 0, or the DOS error code
    // (not ready for an empty drive or an image that does not open as a
    // regular file, sector not found past the end of the format or of the
    // file, read fault when the host cannot read it).
    std::uint16_t read_sector(unsigned unit, std::uint64_t lba, std::uint8_t* out) const;

private:
    std::array<std::optional<DisketteImage>, kDrives> drives_;
};

}  // namespace ulmak
