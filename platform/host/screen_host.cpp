// The cell-level screen and the keyboard on the host.
#include "platform/host/screen_host.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_run.h"
#include "platform/host/key_script.h"
#include "platform/host/terminal.h"
#include "platform/screen.h"

namespace ulmak::host {

namespace {

enum class Mode {
    unbound,   // neither a test nor a program run has set the screen up
    test,      // bind_screen
    scripted,  // ULMAK_KEYS
    terminal,
};

struct Session {
    Mode mode = Mode::unbound;
    const char* program = "ulmak";
    bool active = false;  // the screen is in use (a program run: set up on first use)
    TextScreen own;
    TextScreen* screen = nullptr;
    int pending = -1;  // the scan code of a key without a character, not yet read
    Key typed_ahead;   // a key key_waiting took from the terminal, not yet read
    bool has_typed_ahead = false;

    // Scripted runs.
    std::vector<Key> script;
    std::size_t next_key = 0;
    bool script_exhausted = false;
    std::FILE* frames = nullptr;
    std::string frames_path;
    unsigned frame_number = 0;

    std::unique_ptr<Terminal> terminal;
};

Session g;

void activate() {
    switch (g.mode) {
        case Mode::unbound:
            std::fputs("ulmak: no screen bound to the screen primitives\n", stderr);
            std::abort();
        case Mode::test:
            break;
        case Mode::scripted:
            g.screen = &g.own;
            g.active = true;
            break;
        case Mode::terminal: {
            std::string error;
            g.terminal = Terminal::open(error);
            if (!g.terminal) {
                std::fprintf(stderr, "%s: %s\n", g.program, error.c_str());
                finish(1);
            }
            g.screen = &g.own;
            g.active = true;
            break;
        }
    }
}

TextScreen& screen() {
    if (!g.active) activate();
    return *g.screen;
}

void write_frame(const char* kind) {
    if (g.frames == nullptr) return;
    std::string f = g.screen->frame(++g.frame_number, kind);
    if (std::fwrite(f.data(), 1, f.size(), g.frames) != f.size() || std::fflush(g.frames) != 0) {
        std::fprintf(stderr, "%s: cannot write screen file %s: %s\n", g.program, g.frames_path.c_str(),
                     std::strerror(errno));
        g.frames = nullptr;  // no exit frame after this
        finish(1);
    }
}

std::uint8_t take_key(const std::uint8_t* bytes, int size) {
    if (size == 2) g.pending = bytes[1];
    return bytes[0];
}

std::uint8_t script_key() {
    write_frame("wait");
    if (g.next_key == g.script.size()) {
        // The last frame is this wait frame, showing what the program
        // waited with; no exit frame follows, since the program did not end
        // by itself.
        g.script_exhausted = true;
        std::fprintf(stderr, "%s: key script exhausted\n", g.program);
        finish(125);
    }
    const Key& k = g.script[g.next_key++];
    return take_key(k.bytes, k.size);
}

std::uint8_t terminal_key() {
    sigset_t ending, mask;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    for (;;) {
        g.terminal->show(*g.screen);
        std::uint8_t bytes[2];
        if (int n = g.terminal->read_key(bytes); n > 0) return take_key(bytes, n);
        // No key yet: wait for one with the ending signals blocked until
        // the wait itself, so that one arriving now is not slept through.
        sigprocmask(SIG_BLOCK, &ending, &mask);
        bool terminal_there = signal_pending() || g.terminal->wait_for_input(mask);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        poll_signals();
        if (!terminal_there) {  // hung up, and no SIGHUP came
            std::raise(SIGHUP);
            poll_signals();
        }
    }
}

}  // namespace

void bind_screen(TextScreen* s) {
    g.mode = s != nullptr ? Mode::test : Mode::unbound;
    g.screen = s;
    g.active = s != nullptr;
    g.pending = -1;
    g.has_typed_ahead = false;
}

int configure_screen(const char* program) {
    g.program = program;
    const char* keys = std::getenv("ULMAK_KEYS");
    if (keys == nullptr) {
        g.mode = Mode::terminal;
        return 0;
    }
    std::string error;
    if (!parse_key_script(keys, g.script, error)) {
        std::fprintf(stderr, "%s: %s in ULMAK_KEYS\n", program, error.c_str());
        return 2;
    }
    g.mode = Mode::scripted;
    const char* path = std::getenv("ULMAK_SCREEN");
    if (path != nullptr && *path != '\0') {
        g.frames_path = path;
        g.frames = std::fopen(path, "ab");
        if (g.frames == nullptr) {
            std::fprintf(stderr, "%s: cannot open screen file %s: %s\n", program, path, std::strerror(errno));
            return 1;
        }
    }
    return 0;
}

void end_screen(bool exit_frame) {
    if (!g.active || g.mode == Mode::test) return;
    if (g.mode == Mode::scripted && exit_frame && !g.script_exhausted) write_frame("exit");
    if (g.terminal) {
        g.terminal->show(*g.screen);
        g.terminal.reset();
    }
    g.active = false;
}

void restore_screen_from_signal() {
    Terminal::restore_from_signal();
}

bool stdout_on_screen() {
    static const bool tty = isatty(STDOUT_FILENO) == 1;
    return tty && g.active && (g.mode == Mode::scripted || g.mode == Mode::terminal);
}

void write_stdout_to_screen(const char* data, std::size_t len) {
    // What the DOS runtime makes of the text before the console device
    // sees it: a line feed goes out as CR LF.
    std::size_t start = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (data[i] != '\n') continue;
        console_write(data + start, i - start);
        console_write("\r\n", 2);
        start = i + 1;
    }
    console_write(data + start, len - start);
}

TextScreen& active_screen() {
    return screen();
}

void console_write(const char* data, std::size_t len) {
    TextScreen& s = screen();
    unsigned beeps = s.beeps;
    for (std::size_t i = 0; i < len; ++i) {
        if (data[i] == '\t') {
            do s.teletype(" ");
            while (s.cursor_col % 8 != 0);
        } else {
            s.teletype(std::string_view(data + i, 1));
        }
    }
    if (g.terminal && s.beeps != beeps) g.terminal->beep();
}

bool key_waiting() {
    TextScreen& s = screen();
    poll_signals();
    if (g.pending >= 0 || g.has_typed_ahead) return true;
    switch (g.mode) {
        case Mode::test:
            return !s.keys.empty();
        case Mode::scripted:
            return g.next_key < g.script.size();
        case Mode::terminal: {
            g.terminal->show(s);
            std::uint8_t bytes[2];
            int n = g.terminal->read_key(bytes);
            if (n <= 0) return false;
            g.typed_ahead = Key{{bytes[0], bytes[1]}, static_cast<std::uint8_t>(n)};
            g.has_typed_ahead = true;
            return true;
        }
        case Mode::unbound:
            break;
    }
    std::abort();  // not reached: screen() set a mode up
}

}  // namespace ulmak::host

using ulmak::host::screen;

void screen_put(uint8_t col, uint8_t row, uint8_t ch, uint8_t attr) {
    if (col >= SCREEN_COLS || row >= SCREEN_ROWS) return;
    screen().cells[row][col] = {ch, attr};
}

uint16_t screen_get(uint8_t col, uint8_t row) {
    if (col >= SCREEN_COLS || row >= SCREEN_ROWS) return 0;
    const auto& cell = screen().cells[row][col];
    return static_cast<uint16_t>(cell.ch | cell.attr << 8);
}

void screen_set_cursor(uint8_t col, uint8_t row) {
    if (col >= SCREEN_COLS || row >= SCREEN_ROWS) return;
    ulmak::host::TextScreen& s = screen();
    s.cursor_col = col;
    s.cursor_row = row;
}

void screen_set_cursor_shape(uint8_t shape) {
    screen().cursor_shape = shape;
}

void screen_beep() {
    ++screen().beeps;
    if (ulmak::host::g.terminal) ulmak::host::g.terminal->beep();
}

uint8_t key_read() {
    using namespace ulmak::host;
    TextScreen& s = screen();
    if (g.pending >= 0) {
        auto b = static_cast<std::uint8_t>(g.pending);
        g.pending = -1;
        return b;
    }
    if (g.has_typed_ahead) {
        g.has_typed_ahead = false;
        return take_key(g.typed_ahead.bytes, g.typed_ahead.size);
    }
    poll_signals();
    switch (g.mode) {
        case Mode::test:
            if (s.keys.empty()) {
                std::fputs("ulmak: key_read with the test's key queue empty\n", stderr);
                std::abort();
            }
            {
                std::uint8_t b = s.keys.front();
                s.keys.pop_front();
                return b;
            }
        case Mode::scripted:
            return script_key();
        case Mode::terminal:
            return terminal_key();
        case Mode::unbound:
            break;
    }
    std::abort();  // not reached: screen() set a mode up
}
