// The DOS emulation runner: a DOS program (MZ executable or .COM image)
// executed by libx86emu on a simulated Machine, with the DOS and BIOS
// services the programs use served here.
//
// The parts, one file each:
//   dos_loader     EXEC: environment, PSP, relocations, memory block
//   dos_runner     the emulator, its memory and port bus onto the machine,
//                  the run and why it stopped
//   cpu_fixups     per-instruction hooks: CR0, EFLAGS, CLI/STI, INVD, the
//                  flags of a 16-bit DIV, LOOP with a 32-bit address size,
//                  HLT; faults on offsets above FFFFh, divide errors,
//                  instructions longer than 15 bytes; signals, and the
//                  board tool's requests every 65536 instructions
//   dos_services   interrupts 20h and 21h, the handle table
//   bios_services  interrupts 10h, 16h and 25h, the keys
//   dos_drive      DOS file names confined to drive C:, one host folder
//
// The screen, the keys and standard output are a host console's
// (hostcon/console.h): video memory B8000h-B8F9Fh is its screen's cells,
// a device on the machine's memory bus while the runner exists,
// keys come from its key script, terminal or redirected descriptor, and
// standard output goes where the host build sends it (onto the screen
// through the console device while standard output is a terminal and the
// screen is in use).
//
// libx86emu keeps one processor state for the whole process while it runs,
// so one DosRunner runs at a time.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostcon/console.h"
#include "machine/machine.h"
#include "runner/dos_drive.h"
#include "runner/dos_loader.h"

struct x86emu_s;

namespace ulmak::dos {

struct RunnerOptions {
    // The folder DOS sees as the root directory of drive C:.
    std::filesystem::path drive_c = ".";
    // Where the program's standard error (handle 2) goes.
    std::FILE* error_out = stderr;
    // When not 0, the run stops (status 3, "instruction limit of N
    // reached") before it would execute instruction N + 1.
    std::uint64_t max_instructions = 0;
    // Conventional memory kept in use below the program, as drivers and
    // resident programs loaded low keep it: the environment and the PSP move
    // up by these bytes rounded up to paragraphs (dos_loader.h).
    std::uint64_t low_bytes = 0;
    // The runner does a few simple instructions itself, for speed
    // (simple_ops.h); false leaves them to libx86emu, for the tests
    // that compare the two.
    bool simple_instructions = true;
};

// v as upper-case hexadecimal digits, at least `digits` of them (for messages).
std::string hex(std::uint32_t v, int digits);

// Exit statuses of the runner itself.
inline constexpr int kStatusStopped = 3;          // fault, unsupported service
inline constexpr int kStatusKeysExhausted = 125;  // as the host build's key script

struct RunResult {
    int status = 0;       // the program's exit status, or one of the above
    std::string message;  // why the run was stopped; empty when the program ended
};

class DosRunner {
public:
    DosRunner(Machine& machine, hostcon::Console& console, RunnerOptions options);
    ~DosRunner();
    DosRunner(const DosRunner&) = delete;
    DosRunner& operator=(const DosRunner&) = delete;

    // Loads a program file as EXEC does. dos_name is the file name DOS
    // shows (TAV.EXE), args the words of its command line. False with a
    // message when it cannot be loaded.
    bool load(const std::vector<std::uint8_t>& file, std::string_view dos_name, const std::vector<std::string>& args,
              std::string& error);

    // Runs the loaded program until it ends or is stopped.
    RunResult run();

    // Instructions executed so far (by libx86emu and by the hooks).
    std::uint64_t instructions() const;
    // Of those, the ones the runner did itself (cpu_fixups.cpp, simple_ops.h).
    std::uint64_t instructions_done_here() const { return hooked_instructions_; }
    const LoadedProgram& program() const { return program_; }

private:
    // One entry of the handle table; handles that share an entry (a
    // duplicate made by function 46h) share its file position, as on DOS.
    struct Handle {
        enum class Kind { Keys, Output, Error, Reserved, File } kind;
        int fd = -1;
        bool readable = false, writable = false;
        std::string name;
        ~Handle();
    };
    static constexpr unsigned kHandles = 20;

    // --- dos_runner.cpp: the bus, stopping -------------------------------------
    static unsigned memio_handler(x86emu_s* emu, std::uint32_t addr, std::uint32_t* val, unsigned type);
    unsigned memio_other(x86emu_s* emu, std::uint32_t addr, std::uint32_t* val, unsigned type);
    static int intr_handler(x86emu_s* emu, std::uint8_t num, unsigned type);
    static int code_handler(x86emu_s* emu);
    std::uint8_t bus_read(std::uint32_t linear);
    void bus_write(std::uint32_t linear, std::uint8_t value);
    std::uint8_t peek(std::uint32_t linear);
    // Instruction bytes at linear as the processor fetches them for the
    // instruction under way (see Prefetch): size 1, 2 or 4, little-endian.
    std::uint32_t fetch(std::uint32_t linear, unsigned size) {
        const std::uint32_t at = linear - prefetch_.base;
        if (at < Prefetch::kBytes) {
            const std::uint32_t first = at / Cache::kLineBytes, last = (at + size - 1) / Cache::kLineBytes;
            const std::uint32_t lines = (2u << last) - (1u << first);
            if ((prefetch_.fetched & lines) == lines) {
                const std::uint8_t* b = prefetch_.bytes.data() + at;
                const std::uint32_t v = b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                                        std::uint32_t{b[3]} << 24;
                return size == 4 ? v : v & ((1u << (8 * size)) - 1);
            }
        }
        return fetch_slow(linear, size);
    }
    std::uint32_t fetch_slow(std::uint32_t linear, unsigned size);
    void prefetch_next_line();  // line 1 of the window
    // Fetches line index of the window; its bytes, little-endian.
    [[gnu::always_inline]] std::uint32_t prefetch_line(unsigned index) {
        const std::uint32_t v =
            machine_.read(prefetch_.base + index * Cache::kLineBytes, Cache::kLineBytes, Access::Fetch);
        std::uint8_t* b = prefetch_.bytes.data() + index * Cache::kLineBytes;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(b, &v, sizeof v);
        } else {
            for (unsigned i = 0; i < Cache::kLineBytes; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
        prefetch_.fetched |= 1u << index;
        return v;
    }
    void stop(int status, std::string message);
    std::string at_cs_ip() const;
    // Runs a change of the screen made by BIOS or DOS code, which stores
    // into video memory with the processor's own writes: the cache's lines
    // of the text buffer are updated as those writes would update them.
    void video_stores(const std::function<void()>& change);  // " at CS:IP 1234:0056" of the current instruction

    // --- cpu_fixups.cpp ---------------------------------------------------------
    int before_instruction();
    bool worth_decoding(x86emu_s* e);
    bool stop_requested();
    bool fix_up(bool& handled);
    // --- simple_ops.h -----------------------------------------------------------
    // Does the instruction at CS:IP when it is one of the simple ones,
    // moving IP past it; false leaves it to libx86emu. line0: the bytes of
    // the window's first line, as prefetch_line(0) gave them.
    bool simple_instruction(x86emu_s* e, std::uint32_t line0);
    void finish_division();
    std::uint32_t eflags_seen() const;
    void set_eflags_from(std::uint32_t value, std::uint32_t writable);
    bool push(std::uint32_t value, unsigned bytes);
    bool pop(std::uint32_t& value, unsigned bytes);
    bool stack_fault(std::uint32_t offset, unsigned bytes, bool write);
    void protection_fault(std::uint32_t addr, unsigned bytes, bool write, int segment = -1);
    void fault_stop(std::uint8_t vector);
    int segment_of_fault(std::uint16_t selector, std::uint32_t addr);

    // --- dos_services.cpp -------------------------------------------------------
    void int20();
    void int21();
    void dos_return(std::uint16_t error);  // carry and AX for a failed call, carry clear for 0
    void dos_unsupported();
    bool read_dos_name(std::string& name);
    std::shared_ptr<Handle>* handle_slot(std::uint16_t h);
    int free_handle() const;
    void dos_open(bool create);
    void dos_close();
    void dos_read();
    void dos_write();
    void dos_seek();
    void dos_ioctl();
    void dos_force_duplicate();
    void dos_resize_block();
    void write_output(const Handle& h, const char* data, std::size_t len);
    void write_stdout(const char* data, std::size_t len);  // through handle 1
    void exit_program(std::uint8_t status);

    // --- bios_services.cpp ------------------------------------------------------
    void int10();
    void int16();
    void int25();
    void bios_unsupported(std::uint8_t vector);
    int key_byte();       // the next byte of keyboard input, -1 when it has run out
    int source_byte();    // the same, past the bytes kept in key_bytes_
    bool key_ready();     // a byte of keyboard input waiting, without waiting
    void keys_run_out();  // stops the run: the redirected keys have ended

    Machine& machine_;
    hostcon::Console& console_;
    RunnerOptions options_;
    DosDrive drive_;
    x86emu_s* emu_ = nullptr;   // the emulator between runs
    x86emu_s* live_ = nullptr;  // the state libx86emu works on while it runs
    LoadedProgram program_;
    bool loaded_ = false;
    std::array<std::shared_ptr<Handle>, kHandles> handles_;

    // How the run ended.
    bool stopped_ = false;
    RunResult result_;
    // A data access beyond its segment's limit, seen on the bus while
    // libx86emu's protection fault for it is pending.
    bool fault_seen_ = false;
    std::uint32_t fault_addr_ = 0;
    unsigned fault_bytes_ = 0;
    bool fault_write_ = false;
    int fault_segment_ = -1;  // known to the hook that saw it, else worked out

    // A 16-bit DIV under way: its flags are set once it has run.
    bool division_pending_ = false;
    std::uint16_t division_flags_before_ = 0;
    std::uint32_t division_dividend_ = 0;
    std::uint16_t division_divisor_ = 0;
    std::uint64_t hooked_instructions_ = 0;

    // The instruction under way as the processor's prefetcher holds it.
    // Each cache line the instruction spans is fetched through the machine
    // (its cache, its bus) once, when a byte of it is first wanted, by the
    // hooks' look at the instruction or by libx86emu's decoder; the line's
    // other bytes then come from here, as from the prefetch queue of a 486.
    // Started afresh before every instruction.
    struct Prefetch {
        // An instruction of at most 15 bytes spans at most five 4-byte lines.
        static constexpr unsigned kLines = 5;
        static constexpr unsigned kBytes = kLines * Cache::kLineBytes;
        std::uint32_t base = 0;     // linear address of the line of CS:IP
        std::uint32_t fetched = 0;  // bit i: the line at base + 4 * i is here
        std::array<std::uint8_t, kBytes + 3> bytes{};  // 3 more: a dword read at any byte
    };
    Prefetch prefetch_;

    // Instructions until the board tool's requests are looked at again.
    static constexpr std::uint32_t kBoardPollInstructions = 65536;
    std::uint32_t board_countdown_ = kBoardPollInstructions;

    // Keyboard bytes taken from the source but not yet given to the program
    // (interrupt 16h's status call looks at a key before it is read).
    std::deque<std::uint8_t> key_bytes_;
};

}  // namespace ulmak::dos
