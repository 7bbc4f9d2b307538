#include "hostcon/run.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "board/live.h"
#include "board/state_file.h"
#include "hostcon/terminal.h"

namespace ulmak::hostcon {

// A signal handler reaches nothing but static storage: the ending signal
// that has arrived, and the run a fatal one must save.
volatile std::sig_atomic_t g_pending_signal = 0;

namespace {

Run* g_fatal_signal_run = nullptr;

extern "C" void on_signal(int sig) {
    g_pending_signal = sig;
}

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGPIPE};
// What each of them did before: the default action, or under
// AddressSanitizer its handler, which reports the fault.
struct sigaction g_fatal_before[NSIG];

// A fault of the program, SIGQUIT from the keyboard, or SIGPIPE when the
// reader of standard output has gone (a write to it fails there, in the
// middle of the program): the terminal is
// given back with async-signal-safe calls, then the machine is saved as
// the program left it, since the hardware too keeps what a crashed program
// set. The save is not async-signal-safe; should it hang on a lock the
// fault left held, the alarm ends the process. Then the signal goes where
// it went before: a fault happens again as the handler returns, a signal
// that was sent is sent again.
extern "C" void on_fatal_signal(int sig, siginfo_t* info, void*) {
    Terminal::restore_from_signal();
    alarm(2);
    if (g_fatal_signal_run != nullptr) {
        g_fatal_signal_run->stop_board();
        g_fatal_signal_run->save();
    }
    alarm(0);
    sigaction(sig, &g_fatal_before[sig], nullptr);
    if (info == nullptr || info->si_code <= 0) std::raise(sig);  // delivered when the handler returns
}

const char* base_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/') name = p + 1;
    return name;
}

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the signal is seen
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    struct sigaction fatal {};
    fatal.sa_sigaction = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_SIGINFO | SA_RESETHAND;  // a fault inside the handler ends the process
    for (int sig : kFatalSignals) {
        struct sigaction before {};
        sigaction(sig, &fatal, &before);
        // Installed again by a second run in the process: what came before the first stays.
        if (!((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction == on_fatal_signal))
            g_fatal_before[sig] = before;
    }
}

}  // namespace

Run::Run(const char* program, Console& console, Machine& machine, StateFile& state, bool serve)
    : program_(program), console_(console), machine_(machine), state_(state), serve_(serve) {
    console_.attach(this);
    g_fatal_signal_run = this;
}

Run::~Run() {
    g_fatal_signal_run = nullptr;
    console_.attach(nullptr);
}

bool Run::save() {
    std::string error;
    if (state_.save(machine_, error)) return true;
    std::fprintf(stderr, "%s: %s; this run's changes to the machine are lost\n", program_, error.c_str());
    return false;
}

LiveServer* Run::live() {
    if (serve_ && !live_tried_) {
        live_tried_ = true;
        live_ = LiveServer::open(state_.path(), machine_, RunningProgram{program_, static_cast<long>(::getpid())},
                                 live_error_);
    }
    return live_.get();
}

void Run::serve_board() {
    if (LiveServer* live = this->live()) live->serve_pending();
}

int Run::board_fd() {
    LiveServer* live = this->live();
    return live != nullptr ? live->fd() : -1;
}

void Run::stop_board() {
    if (live_ != nullptr) live_->close();
    serve_ = false;  // and no socket is made from here on
}

int Run::end(int status) {
    // What the board tool changed while the program ran is in the machine,
    // and saved with it; from here on the board tool finds the file.
    stop_board();
    console_.end(true);
    int out_error = console_.stdout_error();
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (out_error == 0) out_error = errno != 0 ? errno : EIO;
    }
    bool saved = save();
    // The board tool could not reach this run (said once the screen is
    // given back).
    if (!live_error_.empty()) std::fprintf(stderr, "%s: %s\n", program_, live_error_.c_str());
    if (out_error != 0)
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_, std::strerror(out_error));
    if ((!saved || out_error != 0) && status == 0) status = 1;
    return status;
}

void Run::poll_signals() {
    int sig = g_pending_signal;
    if (sig == 0) return;
    g_pending_signal = 0;
    stop_board();
    console_.end(false);
    std::fflush(stdout);
    save();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);  // not reached: the default action ends the process
}

void Run::finish(int status) {
    std::exit(end(status));
}

int run_on_machine(const char* program_path, const std::function<int(Console&, Machine&)>& body,
                   RunOptions options) {
    const char* program = program_path != nullptr ? base_name(program_path) : "ulmak";
    int status = 0;
    std::unique_ptr<Console> console =
        Console::from_environment(program, options.keys_from_redirected_input, status);
    if (!console) return status;

    auto m = std::make_unique<Machine>();
    std::string error;
    std::unique_ptr<StateFile> state = StateFile::open(state_path_from_env(), *m, error);
    if (!state) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    Run run(program, *console, *m, *state, true);
    install_signal_handlers();

    return run.end(body(*console, *m));
}

}  // namespace ulmak::hostcon
