#include "machine/diskette.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ulmak {

namespace {

// Media-state bytes as a BIOS leaves them once it has established the
// medium: bits 7-6 the data rate, bit 4 established, bits 2-0 the state
// (3: 360 KB, 5: 1.2 MB, 7: any other format).
constexpr DisketteFormat kFormats[] = {
    {"360k", 720, 0x93},    // 250 kbit/s
    {"720k", 1440, 0x97},   // 250 kbit/s
    {"1.2m", 2400, 0x15},   // 500 kbit/s
    {"1.44m", 2880, 0x17},  // 500 kbit/s
    {"2.88m", 5760, 0xD7},  // 1 Mbit/s
};

const char* const kFormatLabels[] = {"360 KB", "720 KB", "1.2 MB", "1.44 MB", "2.88 MB"};

// What open_image gives when it opens nothing.
constexpr int kNoSuchImage = -1;
constexpr int kCannotOpen = -2;       // errno says why
constexpr int kNotARegularFile = -3;

// Opens an image for reading without waiting: a FIFO, a terminal or a
// device put in an image's place would otherwise hold the open or the
// read up for good. What is read must be a regular file, and that is
// asked of the descriptor opened, so nothing swapped in after a look at
// the name is read. A descriptor (st its status), or one of the codes
// above (errno set for the first two).
int open_image(const std::string& path, struct ::stat& st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kNoSuchImage : kCannotOpen;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return kCannotOpen;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return kNotARegularFile;
    }
    return fd;
}

// Whether an absolute path, with every symbolic link on its way followed,
// lands in /proc: /dev/stdin, /dev/fd/N and /proc/self/fd/N name an open
// file of whichever program opens them, not a file of their own, so the
// drive would hold something else for every program that reads it.
bool leads_into_proc(const std::filesystem::path& abs) {
    namespace fs = std::filesystem;
    constexpr int kMaxLinks = 40;  // as the kernel follows at most
    fs::path p = abs;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        std::error_code ec;
        const fs::path dir = fs::canonical(p.parent_path(), ec);
        if (ec) return false;  // the open says what is wrong
        const fs::path full = (dir / p.filename()).lexically_normal();
        auto part = full.begin();
        if (part != full.end() && ++part != full.end() && *part == "proc") return true;
        struct ::stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
        const fs::path target = fs::read_symlink(full, ec);
        if (ec) return false;
        p = target.is_absolute() ? target : dir / target;
    }
    return false;
}

}  // namespace

std::uint8_t bios_disk_status(std::uint16_t dos_error) {
    switch (dos_error) {
        case kDiskNotReady: return 0x80;
        case kDiskSectorNotFound: return 0x04;
        case kDiskGeneralFailure: return 0x08;
        case kDiskUnknownUnit: return 0x01;
        default: return 0x20;
    }
}

const DisketteFormat* diskette_format_by_size(std::uint64_t bytes) {
    for (const DisketteFormat& f : kFormats)
        if (std::uint64_t{f.sectors} * kSectorSize == bytes) return &f;
    return nullptr;
}

const DisketteFormat* diskette_format_by_name(std::string_view name) {
    for (const DisketteFormat& f : kFormats)
        if (name == f.name) return &f;
    return nullptr;
}

std::string diskette_sizes_text() {
    std::string s;
    for (std::size_t i = 0; i < std::size(kFormats); ++i) {
        if (i > 0) s += ", ";
        s += kFormatLabels[i];
        s += " (" + std::to_string(std::uint64_t{kFormats[i].sectors} * kSectorSize) + " bytes)";
    }
    return s;
}

bool DisketteDrives::insert(unsigned unit, const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(path), ec);
    if (ec) abs = path;
    const std::string name = abs.string();
    if (leads_into_proc(abs)) {
        error = "diskette image " + name +
                " stands for an open file of whichever program reads it: name the image file itself";
        return false;
    }
    struct ::stat st {};
    const int fd = open_image(name, st);
    if (fd == kNoSuchImage || fd == kCannotOpen) {
        const int err = errno;
        error = (fd == kNoSuchImage ? "no diskette image " : "cannot read diskette image ") + name + ": " +
                std::strerror(err);
        return false;
    }
    if (fd == kNotARegularFile) {
        error = "diskette image " + name + " is not a regular file";
        return false;
    }
    ::close(fd);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const DisketteFormat* format = diskette_format_by_size(size);
    if (format == nullptr) {
        error = "diskette image " + name + " is " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                ", not the size of a diskette: " + diskette_sizes_text();
        return false;
    }
    drives_[unit] = DisketteImage{name, format};
    return true;
}

void DisketteDrives::load(unsigned unit, std::string path, const DisketteFormat* format) {
    drives_[unit] = DisketteImage{std::move(path), format};
}

void DisketteDrives::eject(unsigned unit) {
    drives_[unit].reset();
}

std::uint8_t DisketteDrives::media_state(unsigned unit) const {
    return drives_[unit] ? drives_[unit]->format->media_state : 0;
}

bool DisketteDrives::ready(unsigned unit) const {
    if (unit >= kDrives || !drives_[unit]) return false;
    struct ::stat st {};
    const int fd = open_image(drives_[unit]->path, st);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::uint16_t DisketteDrives::read_sector(unsigned unit, std::uint64_t lba, std::uint8_t* out) const {
    if (unit >= kDrives) return kDiskUnknownUnit;
    const std::optional<DisketteImage>& d = drives_[unit];
    if (!d) return kDiskNotReady;
    if (lba >= d->format->sectors) return kDiskSectorNotFound;
    struct ::stat st {};
    const int fd = open_image(d->path, st);
    if (fd < 0) return kDiskNotReady;
    std::uint16_t status = 0;
    std::size_t have = 0;
    while (have < kSectorSize) {
        const ssize_t n = ::pread(fd, out + have, kSectorSize - have, static_cast<off_t>(lba * kSectorSize + have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            status = n == 0 ? kDiskSectorNotFound : kDiskReadFault;
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return status;
}

}  // namespace ulmak
