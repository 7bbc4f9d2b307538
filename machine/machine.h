// One simulated Ulmak board: processor with its on-chip cache, memory with
// the A20 gate, the 8042, the POST port and the board's wiring of the
// processor's coherency inputs. Everything a program can observe comes from one
// instance; nothing is global.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/bus_event.h"
#include "machine/cache.h"
#include "machine/cacheability.h"
#include "machine/diskette.h"
#include "machine/keyboard_controller.h"
#include "machine/memory.h"
#include "machine/post_port.h"
#include "machine/processor.h"
#include "machine/wiring.h"

namespace ulmak {

class Machine {
public:
    Machine() = default;

    Processor& cpu() { return cpu_; }
    const Processor& cpu() const { return cpu_; }
    KeyboardController& kbc() { return kbc_; }
    const KeyboardController& kbc() const { return kbc_; }
    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    PostPort& post() { return post_; }
    const PostPort& post() const { return post_; }
    Cache& cache() { return cache_; }
    const Cache& cache() const { return cache_; }
    BoardWiring& wiring() { return wiring_; }
    const BoardWiring& wiring() const { return wiring_; }
    const DisketteDrives& diskettes() const { return diskettes_; }

    // Power-on state: processor model kept unless given, registers 00h,
    // CR0 00000010h, EFLAGS 00000202h, 8042 output port DDh, memory clear
    // (the BIOS media-state bytes too: 0 until a drive is read), cache
    // empty. The board's wiring and the diskettes in the drives stay.
    void power_on();
    void power_on(CpuModel model);

    // The processor's view of the bus. Every call is recorded when a
    // recorder is set.
    std::uint8_t io_read(std::uint16_t port);
    void io_write(std::uint16_t port, std::uint8_t value);
    void cli();
    void sti();
    void invd();  // INVD and WBINVD: every line invalidated
    void short_jmp();
    std::uint32_t read_cr0();
    // False, with CR0 unchanged, for a value a 486 refuses with a general
    // protection fault (cr0_allowed).
    bool write_cr0(std::uint32_t value);
    // The values a 486 refuses: NW set with CD clear, PG set with PE clear.
    // Every path that sets CR0 (MOV CR0 under the runner, the host build's
    // primitive, the state file, the board tool) asks here.
    static bool cr0_allowed(std::uint32_t value) { return cr0_refusal(value) == nullptr; }
    // Why a 486 refuses value, for messages ("sets NW with CD clear", "sets
    // PG with PE clear"), or null for a value it takes.
    static const char* cr0_refusal(std::uint32_t value) {
        if ((value & kCr0Nw) != 0 && (value & kCr0Cd) == 0) return "sets NW with CD clear";
        if ((value & kCr0Pg) != 0 && (value & kCr0Pe) == 0) return "sets PG with PE clear";
        return nullptr;
    }
    std::uint32_t read_eflags();
    // The detection probe: flags after "cmp r,r" and after the division.
    void div_flag_probe(std::uint16_t dividend, std::uint16_t divisor, std::uint16_t* before,
                        std::uint16_t* after);

    // Memory as the processor reaches it. Every processor access (the host
    // build's far_read/far_write, and every fetch, data and stack access of
    // a program under the emulation runner) enters here: size is 1, 2 or 4
    // bytes at a linear address (segment * 16 + offset in real mode, up to
    // 10FFEFh), little-endian. The cache is looked up with the processor's
    // internal address (bit 20 cleared only while A20M# is honoured); the
    // address goes out on the bus with line 20 held at 0 while the A20 gate
    // is masked, and the bus answers from the memory map: RAM, or a device
    // mapped over it. A read miss fills its line when the address is
    // cacheable; writes go through to memory (NW set: a hit updates only
    // the line) and update a hit line unless it is write-protected.
    bool a20_unmasked() const { return kbc_.a20_unmasked(); }
    std::uint32_t bus_address(std::uint32_t linear) const {
        // Below 1 MB (bit 20 clear) the gate changes nothing.
        return (linear & (1u << 20)) == 0 || a20_unmasked() ? linear : (linear & ~(1u << 20));
    }
    // The processor masks bit 20 of its own address only when A20M# is
    // wired to the gate, enabled (CCR0.A20M; a plain 486 always honours
    // the pin) and the gate is masked; unwired, the gate is not looked at.
    bool a20m_asserted() const {
        if (wiring_.a20m != A20mWiring::Gate || a20_unmasked()) return false;
        return !cpu_.has_config_registers() || (ccr0() & kCcr0A20m) != 0;
    }
    std::uint32_t internal_address(std::uint32_t linear) const {
        // Below 1 MB (bit 20 clear) the pin changes nothing.
        return (linear & (1u << 20)) != 0 && a20m_asserted() ? (linear & ~(1u << 20)) : linear;
    }
    // The cache rules for a processor access of a linear address now.
    Cacheability cacheability(std::uint32_t linear) const;
    // CCR0 as the cache logic sees it: 00h on a processor without the
    // configuration registers.
    std::uint8_t ccr0() const { return cpu_.has_config_registers() ? cpu_.config_register(0xC0) : 0; }

    // A bus master (the DMA controller) stores bytes at a physical address:
    // the processor gives up the bus (HOLD/HLDA) and the bytes reach memory
    // without passing its cache. The cache is emptied when CCR0.BARB is
    // set, or when CCR0.FLUSH is set and FLSH# is wired to the DMA
    // detector; otherwise its lines stay as they were, stale or not.
    void dma_write(std::uint32_t phys, const std::uint8_t* data, std::size_t len);
    [[gnu::always_inline]] std::uint32_t read(std::uint32_t linear, unsigned size, Access kind) {
        // The common cases here, where the caller's loop sees them: an
        // access within one line that hits, or that misses while CR0.CD
        // keeps every line from being filled and RAM answers. Everything
        // else (a fill, a device, two lines, a recorder) takes read_other.
        const unsigned first = linear & (Cache::kLineBytes - 1);
        if (first + size <= Cache::kLineBytes && !record_memory_) {
            // An emptied cache (with CR0.CD set after a flush, every access
            // misses) needs no lookup.
            if (!cache_.empty()) {
                if (const int slot = cache_.find(internal_address(linear)); slot >= 0) {
                    ++cache_.counters().hits;
                    cache_.touch(slot);
                    return part_of(Cache::word_of(cache_.line(static_cast<unsigned>(slot)).bytes), first, size);
                }
            }
            if ((cpu_.cr0() & kCr0Cd) != 0) {
                const std::uint32_t line = bus_address(linear) - first;
                if (ram_alone(line)) {
                    ++cache_.counters().misses;
                    return part_of(memory_.word_at(line), first, size);
                }
            }
            std::array<std::uint8_t, Cache::kLineBytes> bytes{};
            read_missed(linear, internal_address(linear), size, bytes.data());
            return Cache::word_of(bytes);
        }
        return read_other(linear, size, kind);
    }
    // Within one line and unrecorded, inline; the rest in write_other.
    [[gnu::always_inline]] void write(std::uint32_t linear, unsigned size, std::uint32_t value, Access kind) {
        const unsigned first = linear & (Cache::kLineBytes - 1);
        if (first + size > Cache::kLineBytes || record_memory_) {
            write_other(linear, size, value, kind);
            return;
        }
        if (const int slot = cache_.find(internal_address(linear)); slot >= 0) {
            cache_.touch(slot);  // a write hit is a use of the line too
            if ((page_rules(linear) & kPageWriteProtected) == 0) {
                Cache::Line& line = cache_.line(static_cast<unsigned>(slot));
                for (unsigned i = 0; i < size; ++i) line.bytes[first + i] = static_cast<std::uint8_t>(value >> (8 * i));
                // Write-through, unless NW keeps a hit in the line alone.
                if ((cpu_.cr0() & kCr0Nw) != 0) return;
            }
        }
        const std::uint32_t phys = bus_address(linear);
        if (ram_alone(phys - first)) {
            memory_.write_within_page(phys, size, value);
            return;
        }
        for (unsigned i = 0; i < size; ++i) bus_write(phys + i, static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::uint8_t far_read(std::uint16_t seg, std::uint16_t off) {
        return static_cast<std::uint8_t>(read(real_mode_linear(seg, off), 1, Access::Data));
    }
    void far_write(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
        write(real_mode_linear(seg, off), 1, value, Access::Data);
    }
    static std::uint32_t real_mode_linear(std::uint16_t seg, std::uint16_t off) {
        return (std::uint32_t{seg} << 4) + off;
    }

    // The byte a processor read of a linear address would give now, for
    // tools, fault messages and the emulation runner's look at the next
    // instruction: nothing changes and nothing is recorded.
    std::uint8_t peek(std::uint32_t linear) const;

    // The memory map at a physical address, as the bus holds it: for bus
    // masters, tools and tests. Neither call involves the processor.
    std::uint8_t bus_read(std::uint32_t phys) const;
    void bus_write(std::uint32_t phys, std::uint8_t value);

    // Maps a device over [base, base + size) in place of RAM; the machine
    // does not own it. A null device removes the mapping at base.
    void map_device(std::uint32_t base, std::uint32_t size, MemoryDevice* device);

    // Records every port access, control-register and interrupt-flag
    // operation, and with memory set every processor memory access as well.
    void set_recorder(std::vector<BusEvent>* rec, bool memory = false) {
        recorder_ = rec;
        record_memory_ = rec != nullptr && memory;
    }

    // --- diskette drives A: (0) and B: (1) ---------------------------------
    // Inserting or ejecting a diskette changes only the drive: no memory,
    // no cache line. The BIOS data area keeps a media-state byte for each
    // drive (0040:0090h for A:, 0040:0091h for B:) as a real BIOS does: 0
    // from reset until the drive is first read, then the medium's value,
    // which stays when the diskette is taken out or changed.
    static constexpr std::uint32_t kMediaStateA = 0x490;
    bool insert_diskette(unsigned unit, const std::string& path, std::string& error);
    void load_diskette(unsigned unit, std::string path, const DisketteFormat* format);
    void eject_diskette(unsigned unit);

    // The diskette BIOS's read, as DOS's absolute disk read (interrupt 25h)
    // calls it for each part of a transfer (dos_disk_read in
    // machine/dos_disk.h is DOS's side): count sectors from logical sector
    // first of drive (0 = A:, 1 = B:) to physical address linear, carried
    // out by the DMA controller one sector at a time.
    // When the drive holds a diskette the BIOS first establishes its
    // medium: it stores the format's media-state byte at 00490h + drive
    // with a processor store (through the cache: a cached line of it
    // follows), before any transfer and whether or not the transfer then
    // succeeds. An empty drive, or an image that cannot be opened, leaves
    // the byte as it is.
    // 0, or the DOS error code: 01h no such drive, 02h drive not ready,
    // 08h sector not found, 0Bh read fault, 0Ch a transfer that crosses a
    // 64 KB boundary (refused before a sector is transferred, as the DMA
    // controller's address counter cannot carry into the page register).
    std::uint16_t disk_read(std::uint8_t drive, std::uint16_t count, std::uint32_t first, std::uint32_t linear);

private:
    void record(BusOp op, std::uint32_t addr = 0, std::uint32_t value = 0) {
        if (recorder_ != nullptr) recorder_->push_back(BusEvent{op, addr, value});
    }
    void record_memory(BusOp op, std::uint32_t linear, std::uint32_t value, unsigned size, Access kind) {
        if (record_memory_)
            recorder_->push_back(BusEvent{op, linear, value, static_cast<std::uint8_t>(size), kind});
    }
    // size bytes from byte first of a line's word.
    static std::uint32_t part_of(std::uint32_t word, unsigned first, unsigned size) {
        word >>= 8 * first;
        return size >= 4 ? word : word & ((1u << (8 * size)) - 1);
    }
    std::uint32_t read_other(std::uint32_t linear, unsigned size, Access kind);
    void write_other(std::uint32_t linear, unsigned size, std::uint32_t value, Access kind);
    // Whether RAM alone answers for the line at phys (a multiple of 4).
    bool ram_alone(std::uint32_t line) const {
        return line < ram_below_ || (!device_span(line) && line < Memory::kSize);
    }
    MemoryDevice* device_at(std::uint32_t phys, std::uint32_t& offset) const;
    // Whether a device may answer at phys: outside the span of the mapped
    // devices the bus is RAM alone. The span is whole lines, so that a
    // line's first byte answers for the line.
    bool device_span(std::uint32_t phys) const { return phys - devices_low_ < devices_span_; }
    // One access within one cache line: n bytes from linear.
    void read_in_line(std::uint32_t linear, unsigned n, std::uint8_t* out);
    void bus_read_line(std::uint32_t phys, unsigned n, std::uint8_t* out) const;
    void read_missed(std::uint32_t linear, std::uint32_t internal, unsigned n, std::uint8_t* out);
    void write_in_line(std::uint32_t linear, unsigned n, const std::uint8_t* in);

    // The cache rules do not change within a 4 KB page of linear addresses
    // (the smallest address region is 4 KB, aligned; the NC0 and NC1 ranges
    // and the board's KEN# decode are whole pages; A20 masking keeps the
    // page's offset). Each page's decision is made once and kept while
    // everything it depends on stays as it was: CR0.CD, the configuration
    // registers, the processor model, the A20 gate and the board's wiring.
    // The memo is checked against a copy of those on each use, so any path
    // that changes one of them (ports 22h/23h, CR0, the board tool, the
    // state file, power-on) starts it afresh.
    static constexpr std::uint8_t kPageKnown = 0x80;
    static constexpr std::uint8_t kPageCacheable = 0x01;
    static constexpr std::uint8_t kPageWriteProtected = 0x02;
    static constexpr std::uint32_t kMemoPages = 0x200;  // linear addresses below 2 MB
    struct RulesKey {
        std::array<std::uint8_t, 16> regs{};  // indices C0h-CFh
        bool cd = false;
        bool a20_unmasked = false;
        CpuModel model = CpuModel::Ulmak;
        BoardWiring wiring;
        bool operator==(const RulesKey&) const = default;
    };
    RulesKey rules_key() const;
    bool rules_unchanged() const;  // rules_key() == rules_key_, without making one
    // kPageCacheable and kPageWriteProtected for a processor access of linear.
    std::uint8_t page_rules(std::uint32_t linear);

    struct Mapping {
        std::uint32_t base, size;
        MemoryDevice* device;
    };

    Processor cpu_;
    KeyboardController kbc_;
    Memory memory_;
    PostPort post_;
    Cache cache_;
    BoardWiring wiring_;
    std::vector<Mapping> devices_;
    std::uint32_t devices_low_ = 0, devices_span_ = 0;
    std::uint32_t ram_below_ = Memory::kSize;  // RAM alone answers below this
    RulesKey rules_key_;
    std::array<std::uint8_t, kMemoPages> page_rules_{};  // 0: not decided yet
    DisketteDrives diskettes_;
    std::vector<BusEvent>* recorder_ = nullptr;
    bool record_memory_ = false;
};

}  // namespace ulmak
