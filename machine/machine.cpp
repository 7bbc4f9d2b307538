/*
 * Implements the board's processor-facing bus: port, interrupt-flag, control-register and memory
 * operations each pass through a Machine method that records them when a recorder is set, then
 * updates the processor, 8042, POST port, cache or memory. A memory access is split into pieces
 * that stay within one cache line (an aligned dword). Each piece looks up the cache by internal
 * address, then reaches RAM or a mapped device by bus address. Page cacheability is memoized in
 * page_rules_ and discarded whenever rules_key_ stops matching the processor and board state.
 * Diskette reads set the BIOS media-state byte through the cache, then deliver sectors by a DMA
 * path that bypasses it.
 */
#include "machine/machine.h"

#include <algorithm>
#include <array>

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
        case BusOp::MemRead: return "read";
        case BusOp::MemWrite: return "write";
    }
    return "?";
}

const char* access_name(Access a) {
    switch (a) {
        case Access::Fetch: return "fetch";
        case Access::Data: return "data";
        case Access::Stack: return "stack";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& os, const BusEvent& e) {
    // Address and value print in hex, and std::dec restores decimal for later output; size and
    // access kind appear only for memory events.
    os << bus_op_name(e.op) << "(" << std::hex << e.addr << "," << e.value << std::dec;
    if (e.op == BusOp::MemRead || e.op == BusOp::MemWrite)
        os << "," << unsigned{e.size} << "," << access_name(e.access);
    return os << ")";
}

// Resets each part but leaves the diskette drives and wiring_ alone; the overload sets the model
// first and relies on it surviving this call.
void Machine::power_on() {
    cpu_.reset();
    kbc_.reset();
    memory_.clear();
    post_.reset();
    cache_.reset();
    // The diskettes stay in their drives; memory, the BIOS data area with
    // it, is clear.
}

void Machine::power_on(CpuModel model) {
    cpu_.set_model(model);
    power_on();
}

std::uint8_t Machine::io_read(std::uint16_t port) {
    // Ports with no handler read FFh; the event is recorded after the read so it carries the value
    // returned.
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
    // Recorded before dispatch, so the log shows writes to unhandled ports too, which are
    // otherwise ignored.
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
    cache_.invalidate_all();
}

// Only recorded; no processor, cache or memory state changes.
void Machine::short_jmp() {
    record(BusOp::ShortJmp);
}

std::uint32_t Machine::read_cr0() {
    record(BusOp::ReadCr0, 0, cpu_.cr0());
    return cpu_.cr0();
}

bool Machine::write_cr0(std::uint32_t value) {
    // The attempted value is logged even when refused, so a refused write still appears in the
    // record.
    record(BusOp::WriteCr0, 0, value);
    if (!cr0_allowed(value)) return false;
    cpu_.write_cr0(value);
    return true;
}

std::uint32_t Machine::read_eflags() {
    record(BusOp::ReadEflags, 0, cpu_.eflags());
    return cpu_.eflags();
}

void Machine::div_flag_probe(std::uint16_t dividend, std::uint16_t divisor, std::uint16_t* before,
                             std::uint16_t* after) {
    // Only the low 16 bits of EFLAGS feed the probe; the event carries the dividend in its address
    // field and the post-division flags as its value.
    auto flags = static_cast<std::uint16_t>(cpu_.eflags());
    *before = Processor::compare_zero_flags(flags);
    *after = cpu_.division_flags(*before, dividend, divisor);
    record(BusOp::DivProbe, dividend, *after);
}

std::uint32_t Machine::read_other(std::uint32_t linear, unsigned size, Access kind) {
    std::uint8_t bytes[4] = {};
    for (unsigned i = 0; i < size;) {
        std::uint32_t at = linear + i;
        // n is what remains of the request or of the current line, whichever is smaller: with
        // dword lines, a 2-byte read at 1003h takes byte 1003h (n = 1), then byte 1004h from the
        // next line.
        unsigned n = std::min(size - i, Cache::kLineBytes - (at & (Cache::kLineBytes - 1)));
        read_in_line(at, n, bytes + i);
        i += n;
    }
    std::uint32_t v = 0;
    // Byte 0 is the lowest address, so the value is little-endian whatever the split.
    for (unsigned i = 0; i < size; ++i) v |= std::uint32_t{bytes[i]} << (8 * i);
    record_memory(BusOp::MemRead, linear, v, size, kind);
    return v;
}

void Machine::write_other(std::uint32_t linear, unsigned size, std::uint32_t value, Access kind) {
    // Recorded before the bytes are stored, whereas a read is recorded once its value is known.
    record_memory(BusOp::MemWrite, linear, value, size, kind);
    std::uint8_t bytes[4];
    for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    for (unsigned i = 0; i < size;) {
        std::uint32_t at = linear + i;
        unsigned n = std::min(size - i, Cache::kLineBytes - (at & (Cache::kLineBytes - 1)));
        write_in_line(at, n, bytes + i);
        i += n;
    }
}

void Machine::read_in_line(std::uint32_t linear, unsigned n, std::uint8_t* out) {
    const std::uint32_t internal = internal_address(linear);
    const unsigned first = internal & (Cache::kLineBytes - 1);
    // A hit counts, marks the line used and copies straight from it; only a miss goes on to the
    // bus.
    int slot = cache_.find(internal);
    if (slot >= 0) {
        ++cache_.counters().hits;
        cache_.touch(slot);
        const Cache::Line& line = cache_.line(static_cast<unsigned>(slot));
        for (unsigned i = 0; i < n; ++i) out[i] = line.bytes[first + i];
        return;
    }
    read_missed(linear, internal, n, out);
}

// A read of n bytes within one line that the cache does not hold.
void Machine::read_missed(std::uint32_t linear, std::uint32_t internal, unsigned n, std::uint8_t* out) {
    ++cache_.counters().misses;
    const unsigned first = internal & (Cache::kLineBytes - 1);
    const std::uint32_t phys = bus_address(linear);
    // CR0.CD alone decides most misses of a switched-off cache.
    if ((cpu_.cr0() & kCr0Cd) != 0 || (page_rules(linear) & kPageCacheable) == 0) {
        // An uncached miss reads just the n bytes and leaves the cache untouched.
        bus_read_line(phys, n, out);
        return;
    }
    // A line fill reads the whole aligned dword from the bus.
    std::array<std::uint8_t, Cache::kLineBytes> fill{};
    // phys - first is the aligned dword's bus address: for 1003h, first is 3 and the fill starts
    // at 1000h.
    bus_read_line(phys - first, Cache::kLineBytes, fill.data());
    // The third argument is whether CCR0.CO is set; the requested bytes are then taken from the
    // filled copy.
    cache_.fill(internal, fill, (ccr0() & kCcr0Co) != 0);
    for (unsigned i = 0; i < n; ++i) out[i] = fill[first + i];
}

void Machine::write_in_line(std::uint32_t linear, unsigned n, const std::uint8_t* in) {
    const std::uint32_t internal = internal_address(linear);
    const unsigned first = internal & (Cache::kLineBytes - 1);
    int slot = cache_.find(internal);
    bool to_memory = true;
    if (slot >= 0) cache_.touch(slot);  // a write hit is a use of the line too
    // A miss never allocates a line, and a write-protected hit keeps its old bytes while the write
    // goes to memory whatever NW says.
    if (slot >= 0 && (page_rules(linear) & kPageWriteProtected) == 0) {
        Cache::Line& line = cache_.line(static_cast<unsigned>(slot));
        for (unsigned i = 0; i < n; ++i) line.bytes[first + i] = in[i];
        // Write-through, unless NW keeps a hit in the line alone.
        to_memory = (cpu_.cr0() & kCr0Nw) == 0;
    }
    if (!to_memory) return;
    const std::uint32_t phys = bus_address(linear);
    for (unsigned i = 0; i < n; ++i) bus_write(phys + i, in[i]);
}

Machine::RulesKey Machine::rules_key() const {
    RulesKey k;
    for (unsigned i = 0; i < k.regs.size(); ++i) k.regs[i] = cpu_.config_register(static_cast<std::uint8_t>(0xC0 + i));
    k.cd = (cpu_.cr0() & kCr0Cd) != 0;
    k.a20_unmasked = a20_unmasked();
    k.model = cpu_.model();
    k.wiring = wiring_;
    return k;
}

bool Machine::rules_unchanged() const {
    const auto& regs = cpu_.config_registers();
    // Compares in place against the processor's register array from index C0h, so no RulesKey is
    // built per access; it must check the same fields rules_key fills.
    return std::equal(rules_key_.regs.begin(), rules_key_.regs.end(), regs.begin() + 0xC0) &&
           rules_key_.cd == ((cpu_.cr0() & kCr0Cd) != 0) && rules_key_.a20_unmasked == a20_unmasked() &&
           rules_key_.model == cpu_.model() && rules_key_.wiring == wiring_;
}

std::uint8_t Machine::page_rules(std::uint32_t linear) {
    // kPageKnown makes every decided entry nonzero, so 0 can mean undecided even for an
    // uncacheable, writable page.
    auto decide = [this](std::uint32_t at) {
        const Cacheability c = cacheability(at);
        return static_cast<std::uint8_t>(kPageKnown | (c.cacheable() ? kPageCacheable : 0) |
                                         (c.write_protected() ? kPageWriteProtected : 0));
    };
    const std::uint32_t page = linear / Memory::kPageSize;
    // Pages at or above 2 MB are not memoized and are decided on every access.
    if (page >= kMemoPages) return decide(linear);
    // Any change in the key discards every memoized page at once, before this lookup.
    if (!rules_unchanged()) {
        rules_key_ = rules_key();
        page_rules_.fill(0);
    }
    std::uint8_t& rules = page_rules_[page];
    if (rules == 0) rules = decide(linear);
    return rules;
}

void Machine::dma_write(std::uint32_t phys, const std::uint8_t* data, std::size_t len) {
    const std::uint8_t ccr0_now = ccr0();
    // Without configuration registers FLUSH counts as set, so the FLSH# wiring alone decides.
    const bool flush = cpu_.has_config_registers() ? (ccr0_now & kCcr0Flush) != 0 : true;
    if ((ccr0_now & kCcr0Barb) != 0 || (flush && wiring_.flsh == FlshWiring::Dma)) cache_.invalidate_all();
    // bus_write bypasses the cache, so lines that were kept may now differ from memory.
    for (std::size_t i = 0; i < len; ++i) bus_write(phys + static_cast<std::uint32_t>(i), data[i]);
}

// Unlike read, a hit here neither counts nor touches the line, and a miss fills nothing.
std::uint8_t Machine::peek(std::uint32_t linear) const {
    const std::uint32_t internal = internal_address(linear);
    int slot = cache_.find(internal);
    if (slot >= 0) return cache_.line(static_cast<unsigned>(slot)).bytes[internal & (Cache::kLineBytes - 1)];
    return bus_read(bus_address(linear));
}

MemoryDevice* Machine::device_at(std::uint32_t phys, std::uint32_t& offset) const {
    for (const Mapping& m : devices_) {
        // Unsigned wraparound makes one comparison test base <= phys < base + size; the first
        // match in insertion order wins.
        if (phys - m.base < m.size) {
            offset = phys - m.base;
            return m.device;
        }
    }
    return nullptr;
}

std::uint8_t Machine::bus_read(std::uint32_t phys) const {
    // Outside the device span no mapping can match, so the scan of devices_ is skipped.
    if (!device_span(phys)) return memory_.read(phys);
    std::uint32_t offset = 0;
    if (const MemoryDevice* d = device_at(phys, offset)) return d->read(offset);
    return memory_.read(phys);
}

// n bytes within one aligned dword (so within one page): RAM in one look,
// unless a device may answer at either end.
void Machine::bus_read_line(std::uint32_t phys, unsigned n, std::uint8_t* out) const {
    // Checking both ends suffices because the span begins and ends on line boundaries and the n
    // bytes lie in one line.
    if (!device_span(phys) && !device_span(phys + n - 1)) {
        memory_.read_within_page(phys, n, out);
        return;
    }
    for (unsigned i = 0; i < n; ++i) out[i] = bus_read(phys + i);
}

void Machine::bus_write(std::uint32_t phys, std::uint8_t value) {
    if (!device_span(phys)) {
        memory_.write(phys, value);
        return;
    }
    std::uint32_t offset = 0;
    if (MemoryDevice* d = device_at(phys, offset)) {
        d->write(offset, value);
        return;
    }
    memory_.write(phys, value);
}

void Machine::map_device(std::uint32_t base, std::uint32_t size, MemoryDevice* device) {
    // A mapping at the same base is replaced; a null device or zero size only removes it.
    std::erase_if(devices_, [base](const Mapping& m) { return m.base == base; });
    if (device != nullptr && size != 0) devices_.push_back(Mapping{base, size, device});
    // 64-bit bounds keep base + size from wrapping, and rounding widens the span to whole lines: a
    // device at B8000h of 1000h bytes gives devices_low_ B8000h, span 1000h and ram_below_ B8000h.
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
    for (const Mapping& m : devices_) {
        low = std::min<std::uint64_t>(low, m.base);
        high = std::max<std::uint64_t>(high, std::uint64_t{m.base} + m.size);
    }
    constexpr std::uint64_t kLine = Cache::kLineBytes;
    low &= ~(kLine - 1);
    high = (high + kLine - 1) & ~(kLine - 1);
    devices_low_ = devices_.empty() ? 0 : static_cast<std::uint32_t>(low);
    devices_span_ = devices_.empty() ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(high - low, 0xFFFFFFFFu));
    // With no devices, RAM alone answers up to the end of memory.
    ram_below_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(devices_.empty() ? Memory::kSize : low, Memory::kSize));
}

// --- diskette drives -------------------------------------------------------

bool Machine::insert_diskette(unsigned unit, const std::string& path, std::string& error) {
    return diskettes_.insert(unit, path, error);
}

void Machine::load_diskette(unsigned unit, std::string path, const DisketteFormat* format) {
    diskettes_.load(unit, std::move(path), format);
}

void Machine::eject_diskette(unsigned unit) {
    diskettes_.eject(unit);
}

std::uint16_t Machine::disk_read(std::uint8_t drive, std::uint16_t count, std::uint32_t first, std::uint32_t linear) {
    if (drive >= DisketteDrives::kDrives) return kDiskUnknownUnit;
    if (!diskettes_.ready(drive)) return kDiskNotReady;
    // The BIOS establishes the medium and keeps its state in its data area.
    write(kMediaStateA + drive, 1, diskettes_.media_state(drive), Access::Data);
    std::uint32_t bytes = std::uint32_t{count} * kSectorSize;
    // Only the low 16 bits of the target count: linear 1FE00h with count 2 gives FE00h + 400h =
    // 10200h, past 10000h, so it is refused; count 0 skips the check.
    if (count > 0 && (linear & 0xFFFFu) + bytes > 0x10000u) return kDiskGeneralFailure;
    std::uint8_t sector[kSectorSize];
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first failing sector ends the read with its status; sectors before it are already in
        // memory.
        if (std::uint16_t status = diskettes_.read_sector(drive, std::uint64_t{first} + i, sector); status != 0)
            return status;
        // Each sector goes through dma_write, so the cache rules for bus masters apply once per
        // sector.
        dma_write(linear + i * kSectorSize, sector, kSectorSize);
    }
    return 0;
}

}  // namespace ulmak
