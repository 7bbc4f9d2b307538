// ulmak-bench-runner LOOP.EXE [ARGS...]: the runner's speed against
// libx86emu's own, side by side in one run on the same program.
//
//   runner     DosRunner on a fresh machine: the hooks before every
//              instruction, every memory and port access through the
//              machine's bus and the processor's cache (on, as at power-on),
//              the DOS services
//   cache off  the same with CR0.CD set: no line is ever filled, so every
//              access takes the miss path and the cacheability decision
//   libx86emu  the same image at the same addresses in libx86emu's own
//              memory, no code or memory hooks; an interrupt handler serves
//              only what the loop program calls (21h: 40h, 4Ah, 4Ch)
//
// Prints the instructions each executed, the time and instructions per
// second, and checks that both wrote the same output and status.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostcon/console.h"
#include "runner/dos_runner.h"

#include <x86emu.h>  // last: it defines macros such as u8 and u32

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    std::uint64_t instructions = 0;
    double seconds = 0;
    int status = -1;
    std::string output;
};

Outcome run_with_runner(const std::vector<std::uint8_t>& file, const std::vector<std::string>& args,
                        bool cache_on) {
    Outcome o;
    ulmak::Machine m;
    if (!cache_on) m.write_cr0(m.read_cr0() | ulmak::kCr0Cd);
    ulmak::hostcon::Console console;
    console.capture_output(&o.output);
    {
        ulmak::dos::DosRunner runner(m, console, {});
        std::string error;
        if (!runner.load(file, "LOOP.EXE", args, error)) {
            std::fprintf(stderr, "cannot load: %s\n", error.c_str());
            std::exit(1);
        }
        auto t0 = Clock::now();
        ulmak::dos::RunResult r = runner.run();
        o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        o.instructions = runner.instructions();
        o.status = r.status;
        if (!r.message.empty()) std::fprintf(stderr, "runner: %s\n", r.message.c_str());
    }
    return o;
}

// libx86emu alone: what the loop program needs of DOS, nothing else.
struct Raw {
    Outcome* outcome;
};

int raw_interrupt(x86emu_t* emu, u8 num, unsigned type) {
    auto* raw = static_cast<Raw*>(emu->_private);
    auto& x = emu->x86;
    if (num == 0x21 && (type & 0xFF) == INTR_TYPE_SOFT) {
        switch (x.R_AH) {
            case 0x40:
                for (unsigned i = 0; i < x.R_CX; ++i)
                    raw->outcome->output += static_cast<char>(x86emu_read_byte(emu, x.R_DS_BASE + x.R_DX + i));
                x.R_AX = x.R_CX;
                x.R_EFLG &= ~FB_CF;
                return 1;
            case 0x4A:
                x.R_EFLG &= ~FB_CF;
                return 1;
            case 0x4C:
                raw->outcome->status = x.R_AL;
                x86emu_stop(emu);
                return 1;
            default:
                break;
        }
    }
    std::fprintf(stderr, "libx86emu: interrupt %02Xh AX=%04Xh not served\n", num, x.R_AX);
    x86emu_stop(emu);
    return 1;
}

Outcome run_raw(const std::vector<std::uint8_t>& file, const std::vector<std::string>& args) {
    Outcome o;
    // The same loader lays the program out in a scratch machine; its
    // conventional memory is copied into libx86emu's.
    ulmak::Machine scratch;
    ulmak::dos::ProgramFile program;
    ulmak::dos::LoadedProgram loaded;
    std::string tail, error;
    if (!ulmak::dos::parse_program(file, program, error) || !ulmak::dos::command_tail(args, tail, error) ||
        !ulmak::dos::load_program(scratch, program, "LOOP.EXE", tail, 0, loaded, error)) {
        std::fprintf(stderr, "cannot load: %s\n", error.c_str());
        std::exit(1);
    }
    x86emu_t* emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
    Raw raw{&o};
    emu->_private = &raw;
    for (std::uint32_t a = 0; a < 0xA0000; ++a) x86emu_write_byte_noperm(emu, a, scratch.memory().read(a));
    x86emu_set_intr_handler(emu, raw_interrupt);
    x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, loaded.cs);
    x86emu_set_seg_register(emu, emu->x86.R_SS_SEL, loaded.ss);
    x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, loaded.psp);
    x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, loaded.psp);
    emu->x86.R_EIP = loaded.ip;
    emu->x86.R_ESP = loaded.sp;
    auto t0 = Clock::now();
    x86emu_run(emu, 0);
    o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    o.instructions = emu->x86.R_TSC;
    x86emu_done(emu);
    return o;
}

void report(const char* what, const Outcome& o) {
    std::printf("%-10s %12llu instructions in %7.3f s: %6.2f million per second\n", what,
                static_cast<unsigned long long>(o.instructions), o.seconds,
                o.seconds > 0 ? static_cast<double>(o.instructions) / o.seconds / 1e6 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LOOP.EXE [ARGS...]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args(argv + 2, argv + argc);

    Outcome hooked = run_with_runner(file, args, true);
    Outcome uncached = run_with_runner(file, args, false);
    Outcome raw = run_raw(file, args);
    report("runner", hooked);
    report("cache off", uncached);
    report("libx86emu", raw);
    if (hooked.seconds > 0 && raw.seconds > 0 && hooked.instructions > 0)
        std::printf("the runner takes %.2f times as long per instruction\n",
                    (hooked.seconds / static_cast<double>(hooked.instructions)) /
                        (raw.seconds / static_cast<double>(raw.instructions)));
    if (uncached.output != hooked.output || uncached.status != hooked.status) {
        std::fprintf(stderr, "the runs with and without the cache differ\n");
        return 1;
    }
    if (hooked.output != raw.output || hooked.status != raw.status) {
        std::fprintf(stderr, "the two runs differ: status %d and %d, output \"%s\" and \"%s\"\n", hooked.status,
                     raw.status, hooked.output.c_str(), raw.output.c_str());
        return 1;
    }
    std::printf("both wrote: %s", hooked.output.c_str());
    return 0;
}
