// The host side of the C seam bound to one console and one machine: the
// primitives of platform/cpu.h reach the bound machine, those of
// platform/screen.h and platform/out.h the bound console. A program run
// binds the machine of the state file and the console its environment
// asks for; tests bind their own.
#pragma once

#include "hostcon/console.h"
#include "machine/machine.h"

namespace ulmak::host {

// Null unbinds. Using a primitive with nothing bound is a fault of the
// caller and aborts.
void bind_machine(Machine* machine);
void bind_console(hostcon::Console* console);

Machine& machine();
hostcon::Console& console();

// Called by every processor primitive: a pending SIGINT/SIGTERM/SIGHUP ends
// the run of the bound console, unless stops are held.
void poll_signals();

// While held, poll_signals leaves a pending signal for later: the program
// has changed the processor's state for a test and puts it back first.
// Releasing acts on a signal that came meanwhile.
void hold_stops(bool held);

// main() of every host program: runs program on the machine of the state
// file with the console of the environment, both bound to the seam.
int run_program(int argc, char** argv, int (*program)(int, char**));

}  // namespace ulmak::host
