#include "machine/diskette.h"

#include <cerrno>
#include <cstdio>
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
    std::string name = abs.string();
    fs::file_status st = fs::status(abs, ec);
    if (ec || !fs::exists(st)) {
        error = "no diskette image " + name + ": " + (ec ? ec.message() : std::string("no such file"));
        return false;
    }
    if (!fs::is_regular_file(st)) {
        error = "diskette image " + name + " is not a regular file";
        return false;
    }
    std::FILE* f = std::fopen(abs.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot read diskette image " + name + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    std::uintmax_t size = fs::file_size(abs, ec);
    if (ec) {
        error = "cannot read diskette image " + name + ": " + ec.message();
        return false;
    }
    const DisketteFormat* format = diskette_format_by_size(size);
    if (format == nullptr) {
        error = "diskette image " + name + " is " + std::to_string(size) +
                " bytes, not the size of a diskette: " + diskette_sizes_text();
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
    std::FILE* f = std::fopen(drives_[unit]->path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

std::uint16_t DisketteDrives::read_sector(unsigned unit, std::uint32_t lba, std::uint8_t* out) const {
    if (unit >= kDrives) return kDiskUnknownUnit;
    const std::optional<DisketteImage>& d = drives_[unit];
    if (!d) return kDiskNotReady;
    if (lba >= d->format->sectors) return kDiskSectorNotFound;
    std::FILE* f = std::fopen(d->path.c_str(), "rb");
    if (f == nullptr) return kDiskNotReady;
    std::uint16_t status = 0;
    if (std::fseek(f, static_cast<long>(lba * kSectorSize), SEEK_SET) != 0) {
        status = kDiskSectorNotFound;
    } else {
        std::size_t n = std::fread(out, 1, kSectorSize, f);
        if (n != kSectorSize) status = std::ferror(f) ? kDiskReadFault : kDiskSectorNotFound;
    }
    std::fclose(f);
    return status;
}

}  // namespace ulmak
