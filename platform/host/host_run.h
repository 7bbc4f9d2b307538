// The host side of the seam: which machine the primitives reach, where
// standard output goes, and the life of one program run (state file,
// signals, exit).
#pragma once

#include <string>

#include "machine/machine.h"

namespace ulmak::host {

// The machine the primitives of platform/cpu.h reach. Tests bind a fresh
// machine of their own; a program run binds the one loaded from the state
// file.
Machine& machine();
void bind_machine(Machine* m);

// Tests: when a sink is set, out_write appends the raw bytes to it instead
// of writing to standard output.
void capture_output(std::string* sink);

// Runs program_main on the machine of the state file: locks and loads the
// state, installs the SIGINT/SIGTERM/SIGHUP handlers, runs the program,
// saves the state. Returns the exit status.
int run_program(int argc, char** argv, int (*program)(int, char**));

// Saves the state, flushes standard output and ends the process.
[[noreturn]] void finish(int status);

// Called by every primitive: a pending SIGINT/SIGTERM/SIGHUP saves the
// machine and ends the process by that signal.
void poll_signals();

}  // namespace ulmak::host
