#include "machine/machine.h"

namespace ulmak {

const char* bus_op_name(BusOp op) {
    switch (op) {
        case BusOp::In: return "in";
        case BusOp::Out: return "out";
        case BusOp::Cli: return "cli";
        case BusOp::Sti: return "sti";
        case BusOp::Invd: return "invd";
        case BusOp::ReadCr0: return "read-cr0";
        case BusOp::WriteCr0: return "write-cr0";
        case BusOp::ReadEflags: return "read-eflags";
        case BusOp::ShortJmp: return "jmp";
        case BusOp::DivProbe: return "div";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& os, const BusEvent& e) {
    return os << bus_op_name(e.op) << "(" << std::hex << e.addr << "," << e.value << std::dec << ")";
}

void Machine::power_on() {
    cpu_.reset();
    kbc_.reset();
    memory_.clear();
    post_.reset();
    update_media_state();  // the diskettes stay in their drives
}

void Machine::power_on(CpuModel model) {
    cpu_.set_model(model);
    power_on();
}

std::uint8_t Machine::io_read(std::uint16_t port) {
    std::uint8_t v = 0xFF;
    switch (port) {
        case 0x23: v = cpu_.port23_read(); break;
        case 0x60: v = kbc_.read_data(); break;
        case 0x64: v = kbc_.read_status(); break;
        case 0x80: v = post_.last(); break;
        default: break;
    }
    record(BusOp::In, port, v);
    return v;
}

void Machine::io_write(std::uint16_t port, std::uint8_t value) {
    record(BusOp::Out, port, value);
    switch (port) {
        case 0x22: cpu_.port22_write(value); break;
        case 0x23: cpu_.port23_write(value); break;
        case 0x60: kbc_.write_data(value); break;
        case 0x64: kbc_.write_command(value); break;
        case 0x80: post_.write(value); break;
        default: break;
    }
}

void Machine::cli() {
    record(BusOp::Cli);
    cpu_.cli();
}

void Machine::sti() {
    record(BusOp::Sti);
    cpu_.sti();
}

void Machine::invd() {
    record(BusOp::Invd);
    cpu_.invd();
}

void Machine::short_jmp() {
    record(BusOp::ShortJmp);
}

std::uint32_t Machine::read_cr0() {
    record(BusOp::ReadCr0, 0, cpu_.cr0());
    return cpu_.cr0();
}

void Machine::write_cr0(std::uint32_t value) {
    record(BusOp::WriteCr0, 0, value);
    cpu_.write_cr0(value);
}

std::uint32_t Machine::read_eflags() {
    record(BusOp::ReadEflags, 0, cpu_.eflags());
    return cpu_.eflags();
}

void Machine::div_flag_probe(std::uint16_t dividend, std::uint16_t divisor, std::uint16_t* before,
                             std::uint16_t* after) {
    auto flags = static_cast<std::uint16_t>(cpu_.eflags());
    *before = Processor::compare_zero_flags(flags);
    *after = cpu_.division_flags(*before, dividend, divisor);
    record(BusOp::DivProbe, dividend, *after);
}

std::uint8_t Machine::far_read(std::uint16_t seg, std::uint16_t off) {
    return mem_read((std::uint32_t{seg} << 4) + off);
}

void Machine::far_write(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
    mem_write((std::uint32_t{seg} << 4) + off, value);
}

std::uint8_t Machine::mem_read(std::uint32_t linear) {
    return memory_.read(bus_address(linear));
}

void Machine::mem_write(std::uint32_t linear, std::uint8_t value) {
    memory_.write(bus_address(linear), value);
}

// --- diskette drives -------------------------------------------------------

bool Machine::insert_diskette(unsigned unit, const std::string& path, std::string& error) {
    if (!diskettes_.insert(unit, path, error)) return false;
    update_media_state();
    return true;
}

void Machine::load_diskette(unsigned unit, std::string path, const DisketteFormat* format) {
    diskettes_.load(unit, std::move(path), format);
    update_media_state();
}

void Machine::eject_diskette(unsigned unit) {
    diskettes_.eject(unit);
    update_media_state();
}

void Machine::update_media_state() {
    for (unsigned unit = 0; unit < DisketteDrives::kDrives; ++unit)
        memory_.write(kMediaStateA + unit, diskettes_.media_state(unit));
}

std::uint16_t Machine::disk_read(std::uint8_t drive, std::uint16_t count, std::uint16_t first, std::uint32_t linear) {
    if (drive >= DisketteDrives::kDrives) return kDiskUnknownUnit;
    if (!diskettes_.image(drive)) return kDiskNotReady;
    std::uint32_t bytes = std::uint32_t{count} * kSectorSize;
    if (count > 0 && (linear & 0xFFFFu) + bytes > 0x10000u) return kDiskGeneralFailure;
    std::uint8_t sector[kSectorSize];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::uint16_t status = diskettes_.read_sector(drive, std::uint32_t{first} + i, sector); status != 0)
            return status;
        dma_write(linear + i * kSectorSize, sector, kSectorSize);
    }
    return 0;
}

void Machine::dma_write(std::uint32_t phys, const std::uint8_t* data, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) memory_.write(phys + static_cast<std::uint32_t>(i), data[i]);
}

}  // namespace ulmak
