// The binding of the seam: one console and one machine.
#include "platform/host/seam.h"

#include <cstdio>
#include <cstdlib>

#include "hostcon/run.h"

namespace ulmak::host {

namespace {

Machine* g_machine = nullptr;
hostcon::Console* g_console = nullptr;
// While true, poll_signals leaves pending signals with the console; hold_stops sets it.
bool g_stops_held = false;

}  // namespace

void bind_machine(Machine* machine) {
    g_machine = machine;
}

void bind_console(hostcon::Console* console) {
    g_console = console;
}

Machine& machine() {
    if (g_machine == nullptr) {
        std::fputs("ulmak: no machine bound to the processor primitives\n", stderr);
        std::abort();
    }
    return *g_machine;
}

hostcon::Console& console() {
    if (g_console == nullptr) {
        std::fputs("ulmak: no console bound to the screen primitives\n", stderr);
        std::abort();
    }
    return *g_console;
}

void poll_signals() {
    // With no console bound this does nothing instead of aborting as console() would.
    if (g_console != nullptr && !g_stops_held) g_console->poll_signals();
}

void hold_stops(bool held) {
    g_stops_held = held;
    if (!held) poll_signals();
}

int run_program(int argc, char** argv, int (*program)(int, char**)) {
    // The console and machine are bound only while program runs and are unbound afterwards, so a
    // later primitive call aborts; the hold flag is cleared first so a hold left by an earlier run
    // in the same process cannot keep signals from being acted on.
    return hostcon::run_on_machine(argc > 0 ? argv[0] : nullptr, [&](hostcon::Console& c, Machine& m) {
        bind_console(&c);
        bind_machine(&m);
        g_stops_held = false;
        int status = program(argc, argv);
        bind_machine(nullptr);
        bind_console(nullptr);
        return status;
    });
}

}  // namespace ulmak::host
