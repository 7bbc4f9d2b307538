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
}

void Machine::power_on(CpuModel model) {
    cpu_.set_model(model);
    power_on();
}

std::uint8_t Machine::io_read(std::uint16_t port) {
    std::uint8_t v = 0xFF;
    switch (port) {
        case 0x23: v = cpu_.port23_read(); break;
        case kKbcDataPort: v = kbc_.read_data(); break;
        case kKbcStatusPort: v = kbc_.read_status(); break;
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
        case kKbcDataPort: kbc_.write_data(value); break;
        case kKbcCommandPort: kbc_.write_command(value); break;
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

}  // namespace ulmak
