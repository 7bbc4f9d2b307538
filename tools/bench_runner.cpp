// ulmak-bench-runner BENCH.EXE [ROUNDS]: the runner's speed against
// libx86emu's own, side by side in one run on the same program, for its two
// loops: the mixed loop (BENCH.EXE ROUNDS) and the tight loop of 32-bit
// register arithmetic (BENCH.EXE ROUNDS tight).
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
// Each is timed by the processor time of the running thread (other work on a
// shared machine counts less than in wall time), the best of five runs, the
// three kinds taking turns.
// Prints the instructions each executed, nanoseconds per instruction, and
// the ratios beside their goals: the runner with the cache on at most 1.1
// times libx86emu alone, and with the cache off no slower than with it on.
// Checks that all wrote the same output and status.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostcon/console.h"
#include "runner/dos_runner.h"

#include <x86emu.h>  // last: it defines macros such as u8 and u32

namespace {

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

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
        const double t0 = thread_seconds();
        ulmak::dos::RunResult r = runner.run();
        o.seconds = thread_seconds() - t0;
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
    const double t0 = thread_seconds();
    x86emu_run(emu, 0);
    o.seconds = thread_seconds() - t0;
    o.instructions = emu->x86.R_TSC;
    x86emu_done(emu);
    return o;
}

double ns_per_instruction(const Outcome& o) {
    return o.instructions > 0 ? o.seconds * 1e9 / static_cast<double>(o.instructions) : 0.0;
}

void report(const char* what, const Outcome& o) {
    std::printf("  %-10s %12llu instructions in %7.3f s: %6.2f million per second, %6.1f ns each\n", what,
                static_cast<unsigned long long>(o.instructions), o.seconds,
                o.seconds > 0 ? static_cast<double>(o.instructions) / o.seconds / 1e6 : 0.0, ns_per_instruction(o));
}

// The best (shortest) of two runs of one kind.
void keep_best(Outcome& best, Outcome o) {
    if (best.instructions == 0 || o.seconds < best.seconds) best = std::move(o);
}

struct Ratios {
    double cached = 0, uncached = 0;  // cache on / libx86emu, cache off / cache on
};

// One workload: the three runs, their figures, and whether they agree.
bool bench(const char* name, const std::vector<std::uint8_t>& file, const std::vector<std::string>& args,
           Ratios& ratios) {
    // The three kinds take turns, so that a machine whose speed drifts
    // (other work, the clock) slows each alike; the best of five each.
    Outcome hooked, uncached, raw;
    for (int round = 0; round < 5; ++round) {
        keep_best(hooked, run_with_runner(file, args, true));
        keep_best(uncached, run_with_runner(file, args, false));
        keep_best(raw, run_raw(file, args));
    }
    std::printf("%s:\n", name);
    report("cache on", hooked);
    report("cache off", uncached);
    report("libx86emu", raw);
    ratios.cached = ns_per_instruction(hooked) / ns_per_instruction(raw);
    ratios.uncached = ns_per_instruction(uncached) / ns_per_instruction(hooked);
    if (uncached.output != hooked.output || uncached.status != hooked.status) {
        std::fprintf(stderr, "%s: the runs with and without the cache differ\n", name);
        return false;
    }
    if (hooked.output != raw.output || hooked.status != raw.status) {
        std::fprintf(stderr, "%s: the runs differ: status %d and %d, output \"%s\" and \"%s\"\n", name,
                     hooked.status, raw.status, hooked.output.c_str(), raw.output.c_str());
        return false;
    }
    std::printf("  all wrote: %s", hooked.output.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s BENCH.EXE [ROUNDS]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string rounds = argc > 2 ? argv[2] : "1000";

    Ratios mixed, tight;
    if (!bench(("mixed loop, BENCH.EXE " + rounds).c_str(), file, {rounds}, mixed)) return 1;
    if (!bench(("tight loop, BENCH.EXE " + rounds + " tight").c_str(), file, {rounds, "tight"}, tight)) return 1;

    std::printf("\n%-40s %10s %10s %8s\n", "per guest instruction", "mixed", "tight", "goal");
    std::printf("%-40s %9.2fx %9.2fx %7s\n", "runner, cache on / libx86emu alone", mixed.cached, tight.cached,
                "<= 1.10x");
    std::printf("%-40s %9.2fx %9.2fx %7s\n", "runner, cache off / cache on", mixed.uncached, tight.uncached,
                "<= 1.00x");
    return 0;
}
