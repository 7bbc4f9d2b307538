// One program run on the simulated machine: the machine loaded from the
// state file and locked, a console from the environment, the signals that
// end a run, the board tool's requests served on the live socket
// (board/live.h) while the program waits for keys, and the machine saved
// at the end.
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "hostcon/console.h"
#include "machine/machine.h"

namespace ulmak {
class LiveServer;
class StateFile;
}

namespace ulmak::hostcon {

struct RunOptions {
    // Keys from a redirected standard input when no key script is given
    // and standard input is not a terminal (the emulation runner).
    bool keys_from_redirected_input = false;
};

// Runs body on the machine of the state file: sets the console up from the
// environment (a bad key script ends the run with status 2 before the state
// file is touched), locks and loads the state, installs the signal
// handlers, runs the body, ends the console (exit frame, terminal given
// back) and saves the state (see Run::end). program_path names the
// program in messages (its last path component). Returns the exit status.
int run_on_machine(const char* program_path, const std::function<int(Console&, Machine&)>& body,
                   RunOptions options = {});

// The ending signal that has arrived and not been acted on yet, 0 for none
// (set by the handler run_on_machine installs).
extern volatile std::sig_atomic_t g_pending_signal;

// Whether SIGINT, SIGTERM or SIGHUP has arrived and not been acted on yet:
// one load, cheap enough to ask before every emulated instruction.
inline bool signal_pending() { return g_pending_signal != 0; }

// The run in progress, as its console and the body see it.
class Run {
public:
    // With serve set, the run serves the board tool's requests on machine
    // while it waits for keys (see serve_board), on a live socket beside
    // the state file that it opens at its first wait, so a program that
    // never waits makes none; the run removes it at its end, before the
    // machine is saved.
    Run(const char* program, Console& console, Machine& machine, StateFile& state, bool serve = false);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Ends the console as at the program's end, saves the state, flushes
    // standard output and ends the process.
    [[noreturn]] void finish(int status);

    // A pending SIGINT/SIGTERM/SIGHUP gives the terminal back (a scripted
    // run writes no exit frame), saves the machine and ends the process by
    // that signal.
    void poll_signals();

    // Saves the machine; false (after a message) if it could not be saved.
    bool save();

    // Serves the board tool's requests that wait now; the listening socket
    // (-1 when the run serves none). Either opens the socket if it is not
    // open yet.
    void serve_board();
    int board_fd();
    // Stops serving the board tool: its socket removed.
    void stop_board();

    // The status a run ends with once the program has returned status: the
    // console ended, the machine saved and standard output flushed. A
    // failed save or a write to standard output that failed turns 0 into 1,
    // after a message on standard error.
    int end(int status);

private:
    const char* program_;
    Console& console_;
    Machine& machine_;
    StateFile& state_;
    // The live socket once opened (see live); why it could not be opened.
    LiveServer* live();
    bool serve_;
    bool live_tried_ = false;
    std::unique_ptr<LiveServer> live_;
    std::string live_error_;
};

}  // namespace ulmak::hostcon
