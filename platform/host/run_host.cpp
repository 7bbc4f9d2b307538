#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "machine/state_file.h"
#include "platform/host/host_run.h"
#include "platform/host/screen_host.h"

namespace ulmak::host {

namespace {

Machine* g_machine = nullptr;
StateFile* g_state = nullptr;
const char* g_program = "ulmak";
volatile std::sig_atomic_t g_pending_signal = 0;

extern "C" void on_signal(int sig) {
    g_pending_signal = sig;
}

// Saves the machine; false (after a message) if it could not be saved.
bool save_state() {
    if (g_state == nullptr || g_machine == nullptr) return true;
    std::string error;
    if (g_state->save(*g_machine, error)) return true;
    std::fprintf(stderr, "%s: %s\n", g_program, error.c_str());
    return false;
}

// A fault of the program, or SIGQUIT from the keyboard: the terminal is
// given back with async-signal-safe calls, then the machine is saved as
// the program left it, since the hardware too keeps what a crashed program
// set. The save is not async-signal-safe; should it hang on a lock the
// fault left held, the alarm ends the process. Then the process dies by
// the signal.
extern "C" void on_fatal_signal(int sig) {
    restore_screen_from_signal();
    alarm(2);
    save_state();
    std::signal(sig, SIG_DFL);
    std::raise(sig);  // delivered when the handler returns
}

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

const char* base_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/') name = p + 1;
    return name;
}

}  // namespace

Machine& machine() {
    if (g_machine == nullptr) {
        std::fputs("ulmak: no machine bound to the processor primitives\n", stderr);
        std::abort();
    }
    return *g_machine;
}

void bind_machine(Machine* m) {
    g_machine = m;
}

void poll_signals() {
    int sig = g_pending_signal;
    if (sig == 0) return;
    g_pending_signal = 0;
    end_screen(false);
    std::fflush(stdout);
    save_state();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);  // not reached: the default action ends the process
}

bool signal_pending() {
    return g_pending_signal != 0;
}

void finish(int status) {
    end_screen(true);
    std::fflush(stdout);
    if (!save_state() && status == 0) status = 1;
    std::exit(status);
}

int run_program(int argc, char** argv, int (*program)(int, char**)) {
    return run_on_machine(argc > 0 ? argv[0] : nullptr, [&](Machine&) { return program(argc, argv); });
}

int run_on_machine(const char* program_path, const std::function<int(Machine&)>& body) {
    std::setlocale(LC_CTYPE, "");
    if (program_path != nullptr) g_program = base_name(program_path);
    if (int status = configure_screen(g_program); status != 0) return status;

    auto m = std::make_unique<Machine>();
    std::string error;
    std::unique_ptr<StateFile> state = StateFile::open(state_path_from_env(), *m, error);
    if (!state) {
        std::fprintf(stderr, "%s: %s\n", g_program, error.c_str());
        return 1;
    }
    g_machine = m.get();
    g_state = state.get();

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the signal is seen
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    struct sigaction fatal {};
    fatal.sa_handler = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_RESETHAND;  // a fault inside the handler ends the process
    for (int sig : kFatalSignals) sigaction(sig, &fatal, nullptr);

    int status = body(*m);
    end_screen(true);
    std::fflush(stdout);
    if (!save_state() && status == 0) status = 1;
    g_state = nullptr;
    g_machine = nullptr;
    return status;
}

}  // namespace ulmak::host
