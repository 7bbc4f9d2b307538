// The host side of the seam: which machine the primitives reach, where
// standard output goes, and the life of one program run (state file,
// signals, exit).
#pragma once

#include <functional>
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

// Runs program_main on the machine of the state file: reads the key script
// (ULMAK_KEYS; a bad one ends the run with status 2 before the state file
// is touched), locks and loads the state, installs the signal handlers,
// runs the program, ends the screen (exit frame, terminal given back) and
// saves the state. Returns the exit status.
int run_program(int argc, char** argv, int (*program)(int, char**));

// The same for any body that runs on the machine: program_path names the
// program in messages (its last path component); the body gets the
// machine loaded from the state file, bound to the primitives.
int run_on_machine(const char* program_path, const std::function<int(Machine&)>& body);

// Ends the screen as at the program's end, saves the state, flushes
// standard output and ends the process.
[[noreturn]] void finish(int status);

// Called by every primitive and before each key wait: a pending
// SIGINT/SIGTERM/SIGHUP gives the terminal back (a scripted run writes no
// exit frame), saves the machine and ends the process by that signal.
void poll_signals();

// Whether one of those signals has arrived and not been acted on yet.
bool signal_pending();

}  // namespace ulmak::host
