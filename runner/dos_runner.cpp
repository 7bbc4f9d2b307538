#include "runner/dos_runner.h"

#include <unistd.h>

#include <cstdio>

#include "platform/screen.h"

#include <x86emu.h>  // last: it defines macros such as u8 and u32

namespace ulmak::dos {

namespace {

DosRunner* runner_of(x86emu_t* emu) {
    return static_cast<DosRunner*>(emu->_private);
}

// Whether the instruction libx86emu is executing is INT n (after any
// prefixes).
bool is_int_instruction(const x86emu_t* emu) {
    for (unsigned i = 0; i < emu->x86.instr_len && i < sizeof emu->x86.instr_buf; ++i) {
        switch (emu->x86.instr_buf[i]) {
            case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
            case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
                continue;
            default:
                return emu->x86.instr_buf[i] == 0xCD;
        }
    }
    return false;
}

}  // namespace

std::string hex(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

DosRunner::Handle::~Handle() {
    if (kind == Kind::File && fd >= 0) ::close(fd);
}

DosRunner::DosRunner(Machine& machine, hostcon::Console& console, RunnerOptions options)
    : machine_(machine), console_(console), options_(std::move(options)), drive_(options_.drive_c) {
    // No memory or port permissions of libx86emu's own: every access goes
    // through memio_handler onto the machine.
    emu_ = x86emu_new(0, 0);
    emu_->_private = this;
    x86emu_set_memio_handler(emu_, memio_handler);
    x86emu_set_intr_handler(emu_, intr_handler);
    x86emu_set_code_handler(emu_, code_handler);
    machine_.map_device(hostcon::Console::kVideoBase, hostcon::Console::kVideoBytes, &console_.video_memory());

    auto device = [](Handle::Kind kind, bool readable, bool writable, const char* name) {
        auto h = std::make_shared<Handle>();
        h->kind = kind;
        h->readable = readable;
        h->writable = writable;
        h->name = name;
        return h;
    };
    handles_[0] = device(Handle::Kind::Keys, true, false, "standard input");
    handles_[1] = device(Handle::Kind::Output, false, true, "standard output");
    handles_[2] = device(Handle::Kind::Error, false, true, "standard error");
    handles_[3] = device(Handle::Kind::Reserved, false, false, "AUX");
    handles_[4] = device(Handle::Kind::Reserved, false, false, "PRN");
}

DosRunner::~DosRunner() {
    machine_.map_device(hostcon::Console::kVideoBase, 0, nullptr);
    x86emu_done(emu_);
}

bool DosRunner::load(const std::vector<std::uint8_t>& file, std::string_view dos_name,
                     const std::vector<std::string>& args, std::string& error) {
    ProgramFile program;
    std::string tail;
    if (!parse_program(file, program, error) || !command_tail(args, tail, error) ||
        !load_program(machine_, program, dos_name, tail, options_.low_bytes, program_, error))
        return false;

    x86emu_reset(emu_);
    auto& x = emu_->x86;
    x86emu_set_seg_register(emu_, x.R_CS_SEL, program_.cs);
    x86emu_set_seg_register(emu_, x.R_SS_SEL, program_.ss);
    x86emu_set_seg_register(emu_, x.R_DS_SEL, program_.psp);
    x86emu_set_seg_register(emu_, x.R_ES_SEL, program_.psp);
    x.R_EIP = program_.ip;
    x.R_ESP = program_.sp;
    // The machine's share of EFLAGS (IF, IOPL, ...) is kept; the live
    // flags start clear, as EXEC enters a program.
    x.R_EFLG = eflags_seen() & ~(FB_TF | 0x30000u);
    loaded_ = true;
    return true;
}

RunResult DosRunner::run() {
    if (!loaded_) return {kStatusStopped, "no program loaded"};
    stopped_ = false;
    result_ = RunResult{};
    x86emu_run(emu_, 0);
    live_ = nullptr;
    if (!stopped_) {
        // libx86emu ended the run by itself (it could not fetch code).
        stopped_ = true;
        result_ = {kStatusStopped, "the emulator stopped" + at_cs_ip()};
    }
    loaded_ = false;
    return result_;
}

std::uint64_t DosRunner::instructions() const {
    // While a run is under way the count is in the state libx86emu works on.
    const x86emu_t* e = live_ != nullptr ? live_ : emu_;
    return e->x86.R_TSC + hooked_instructions_;
}

// --- the bus -------------------------------------------------------------------

std::uint8_t DosRunner::bus_read(std::uint32_t linear) {
    return static_cast<std::uint8_t>(machine_.read(linear, 1, Access::Data));
}

void DosRunner::bus_write(std::uint32_t linear, std::uint8_t value) {
    machine_.write(linear, 1, value, Access::Data);
}

// Instruction bytes as the hooks look at them before the processor fetches
// them: what the processor would read, nothing touched.
std::uint8_t DosRunner::peek(std::uint32_t linear) {
    return machine_.peek(linear);
}

void DosRunner::prefetch_next_line() {
    prefetch_line(1);
}

std::uint32_t DosRunner::fetch_slow(std::uint32_t linear, unsigned size) {
    const std::uint32_t at = linear - prefetch_.base;
    // Bytes past the window (an offset that wraps at FFFFh, the decoder's
    // look past an over-long instruction) are fetched one access each.
    if (at >= Prefetch::kBytes || at + size > Prefetch::kBytes) return machine_.read(linear, size, Access::Fetch);
    const unsigned first = at / Cache::kLineBytes, last = (at + size - 1) / Cache::kLineBytes;
    for (unsigned l = first; l <= last; ++l)
        if ((prefetch_.fetched & (1u << l)) == 0) prefetch_line(l);
    return fetch(linear, size);
}

unsigned DosRunner::memio_handler(x86emu_t* emu, std::uint32_t addr, std::uint32_t* val, unsigned type) {
    // Most calls fetch one byte of the instruction under way from a line
    // already fetched: answered here without a stack frame.
    DosRunner* r = runner_of(emu);
    if (type == (X86EMU_MEMIO_X | X86EMU_MEMIO_8)) {
        const std::uint32_t at = addr - r->prefetch_.base;
        if (at < Prefetch::kBytes && ((r->prefetch_.fetched >> (at / Cache::kLineBytes)) & 1) != 0) {
            *val = r->prefetch_.bytes[at];
            return 0;
        }
    }
    return r->memio_other(emu, addr, val, type);
}

unsigned DosRunner::memio_other(x86emu_t* emu, std::uint32_t addr, std::uint32_t* val, unsigned type) {
    live_ = emu;
    const unsigned width = type & 0xFF;
    const unsigned kind = type & ~0xFFu;
    const unsigned bytes = width == X86EMU_MEMIO_16 ? 2 : width == X86EMU_MEMIO_32 ? 4 : 1;
    if (kind == X86EMU_MEMIO_X) {
        *val = fetch(addr, bytes);
        return 0;
    }

    if (kind == X86EMU_MEMIO_I) {
        // A word or doubleword port access reaches consecutive byte ports,
        // as on the PC's 8-bit I/O devices.
        std::uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= std::uint32_t{machine_.io_read(static_cast<std::uint16_t>(addr + i))} << (8 * i);
        *val = v;
        return 0;
    }
    if (kind == X86EMU_MEMIO_O) {
        for (unsigned i = 0; i < bytes; ++i)
            machine_.io_write(static_cast<std::uint16_t>(addr + i), static_cast<std::uint8_t>(*val >> (8 * i)));
        return 0;
    }

    // libx86emu checks a data access against its segment's limit (FFFFh in
    // real mode), raises the protection fault and then makes the access all
    // the same. On a 486 the faulting access never reaches the bus: it is
    // dropped here, and noted for the message.
    if ((emu->x86.intr_type & 0xFF) == INTR_TYPE_FAULT && emu->x86.intr_nr == 0x0D) {
        if (!fault_seen_) protection_fault(addr, bytes, kind == X86EMU_MEMIO_W);
        if (kind == X86EMU_MEMIO_R) *val = 0;
        return 0;
    }
    if (kind == X86EMU_MEMIO_W) {
        machine_.write(addr, bytes, *val, Access::Data);
        return 0;
    }
    *val = machine_.read(addr, bytes, Access::Data);
    return 0;
}

int DosRunner::intr_handler(x86emu_t* emu, std::uint8_t num, unsigned type) {
    DosRunner* r = runner_of(emu);
    r->live_ = emu;
    if ((type & 0xFF) != INTR_TYPE_SOFT || (num == 0x00 && !is_int_instruction(emu))) {
        // libx86emu raises its divide errors (DIV, IDIV, AAM) as software
        // interrupt 0; INT 0 itself has the bytes CD 00.
        r->fault_stop(num);
        return 1;
    }
    switch (num) {
        case 0x10: r->int10(); break;
        case 0x16: r->int16(); break;
        case 0x20: r->int20(); break;
        case 0x21: r->int21(); break;
        case 0x25: r->int25(); break;
        default:
            r->stop(kStatusStopped, "unsupported interrupt " + hex(num, 2) + "h (AX=" + hex(emu->x86.R_AX, 4) + "h)" +
                                        r->at_cs_ip());
            break;
    }
    return 1;
}

int DosRunner::code_handler(x86emu_t* emu) {
    DosRunner* r = runner_of(emu);
    r->live_ = emu;
    return r->before_instruction();
}

void DosRunner::video_stores(const std::function<void()>& change) {
    const hostcon::TextScreen before = console_.screen();
    change();
    const hostcon::TextScreen& after = console_.screen();
    for (unsigned row = 0; row < SCREEN_ROWS; ++row) {
        for (unsigned col = 0; col < SCREEN_COLS; ++col) {
            const auto& was = before.cells[row][col];
            const auto& now = after.cells[row][col];
            const std::uint32_t at = hostcon::Console::kVideoBase + 2 * (row * SCREEN_COLS + col);
            if (now.ch != was.ch) machine_.write(at, 1, now.ch, Access::Data);
            if (now.attr != was.attr) machine_.write(at + 1, 1, now.attr, Access::Data);
        }
    }
}

void DosRunner::stop(int status, std::string message) {
    if (!stopped_) {
        stopped_ = true;
        result_ = RunResult{status, std::move(message)};
    }
    x86emu_stop(live_ != nullptr ? live_ : emu_);
}

std::string DosRunner::at_cs_ip() const {
    const x86emu_t* e = live_ != nullptr ? live_ : emu_;
    return " at CS:IP " + hex(e->x86.saved_cs, 4) + ":" + hex(e->x86.saved_eip & 0xFFFF, 4);
}

}  // namespace ulmak::dos
