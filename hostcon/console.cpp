#include "hostcon/console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hostcon/cp437.h"
#include "hostcon/run.h"
#include "hostcon/terminal.h"
#include "hostcon/user_locale.h"
#include "platform/screen.h"

namespace ulmak::hostcon {

// How a console shows its screen and where its keys come from.
class Mode {
public:
    virtual ~Mode() = default;

    // The screen's first use (and its first use again after end).
    virtual void activate(Console&) {}
    // Whether the screen is there from the start, with nothing to set up.
    virtual bool always_active() const { return false; }
    // A key waiting, without waiting for it.
    virtual bool key_ready(Console& c) = 0;
    // The next key, waited for; false when the keys have run out.
    virtual bool wait_key(Console& c, Key& key) = 0;
    virtual void beep() {}
    // The program has ended (see Console::end); the screen was in use.
    virtual void end(Console&, bool /*exit_frame*/) {}
    // Whether standard output can be on the screen (on a terminal).
    virtual bool output_on_screen() const { return true; }
    virtual bool redirected() const { return false; }
    virtual std::deque<std::uint8_t>* queue() { return nullptr; }
};

namespace {

// Whether a name exists in the file system (a key script's <wait:PATH>).
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// --- in memory ------------------------------------------------------------------

class InMemory final : public Mode {
public:
    bool always_active() const override { return true; }
    bool key_ready(Console&) override { return !keys_.empty(); }
    // An empty queue is keys that have run out, as at the end of a key
    // script: whatever reads from it (a DOS program under the runner, a
    // host program) ends the way it does there.
    bool wait_key(Console&, Key& key) override {
        if (keys_.empty()) return false;
        key = Key{{keys_.front(), 0}, 1};
        keys_.pop_front();
        return true;
    }
    bool output_on_screen() const override { return false; }
    std::deque<std::uint8_t>* queue() override { return &keys_; }

private:
    std::deque<std::uint8_t> keys_;
};

// --- scripted -------------------------------------------------------------------

class Scripted final : public Mode {
public:
    Scripted(std::vector<Key> script, std::FILE* frames, std::string frames_path)
        : script_(std::move(script)), frames_(frames), frames_path_(std::move(frames_path)) {}
    ~Scripted() override {
        if (frames_ != nullptr) std::fclose(frames_);
    }

    // A key is ready when the script's next step is one: a wait whose file
    // exists is passed over, one whose file does not yet exist is no key
    // yet.
    bool key_ready(Console& c) override {
        c.screen();
        c.serve_board();
        while (next_ < script_.size() && script_[next_].size == 0 && file_exists(script_[next_].wait_for)) ++next_;
        return next_ < script_.size() && script_[next_].size != 0;
    }

    bool wait_key(Console& c, Key& key) override {
        write_frame(c, "wait");
        c.serve_board();
        while (next_ < script_.size() && script_[next_].size == 0) {
            c.wait_for_file(script_[next_].wait_for);
            ++next_;
        }
        if (next_ == script_.size()) {
            // The last frame is this wait frame, showing what the program
            // waited with; no exit frame follows, since the program did
            // not end by itself.
            exhausted_ = true;
            std::fprintf(stderr, "%s: key script exhausted\n", c.program());
            c.finish(125);
        }
        key = script_[next_++];
        return true;
    }

    void end(Console& c, bool exit_frame) override {
        if (exit_frame && !exhausted_) write_frame(c, "exit");
    }

private:
    void write_frame(Console& c, const char* kind) {
        const TextScreen& s = c.screen();
        if (frames_ == nullptr) return;
        std::string f = s.frame(++frame_number_, kind);
        if (std::fwrite(f.data(), 1, f.size(), frames_) != f.size() || std::fflush(frames_) != 0) {
            std::fprintf(stderr, "%s: cannot write screen file %s: %s\n", c.program(), frames_path_.c_str(),
                         std::strerror(errno));
            std::fclose(frames_);
            frames_ = nullptr;  // no exit frame after this
            c.finish(1);
        }
    }

    std::vector<Key> script_;
    std::size_t next_ = 0;
    bool exhausted_ = false;
    std::FILE* frames_;
    std::string frames_path_;
    unsigned frame_number_ = 0;
};

// --- terminal -------------------------------------------------------------------

class OnTerminal : public Mode {
public:
    void activate(Console& c) override {
        std::string error;
        terminal_ = Terminal::open(error);
        if (!terminal_) {
            std::fprintf(stderr, "%s: %s\n", c.program(), error.c_str());
            c.finish(1);
        }
    }

    bool key_ready(Console& c) override {
        if (has_typed_ahead_) return true;
        c.serve_board();
        terminal_->show(c.screen());
        std::uint8_t bytes[2];
        int n = terminal_->read_key(bytes);
        if (n <= 0) return false;
        typed_ahead_ = Key{{bytes[0], bytes[1]}, static_cast<std::uint8_t>(n)};
        has_typed_ahead_ = true;
        return true;
    }

    bool wait_key(Console& c, Key& key) override {
        if (has_typed_ahead_) {
            has_typed_ahead_ = false;
            key = typed_ahead_;
            return true;
        }
        const TextScreen& s = c.screen();
        for (;;) {
            terminal_->show(s);
            std::uint8_t bytes[2];
            if (int n = terminal_->read_key(bytes); n > 0) {
                key = Key{{bytes[0], bytes[1]}, static_cast<std::uint8_t>(n)};
                return true;
            }
            // No key yet: wait for one, serving the board tool meanwhile
            // (a request may change what the screen shows: it is shown
            // again).
            const short seen = c.wait_input(terminal_->input_fd(), -1);
            const bool terminal_there =
                (seen & (POLLHUP | POLLERR | POLLNVAL)) == 0 || (seen & POLLIN) != 0;
            if (!terminal_there) {  // hung up, and no SIGHUP came
                std::raise(SIGHUP);
                c.poll_signals();
            }
        }
    }

    void beep() override {
        if (terminal_) terminal_->beep();
    }

    void end(Console& c, bool) override {
        if (!terminal_) return;
        terminal_->show(c.screen());
        terminal_.reset();
    }

protected:
    std::unique_ptr<Terminal> terminal_;
    Key typed_ahead_;  // a key key_ready took from the terminal, not yet read
    bool has_typed_ahead_ = false;
};

// --- redirected -----------------------------------------------------------------

// The keys are the bytes of the descriptor as they stand (a key without a
// character is 0 and its scan code in the input); the screen is the
// terminal's, should the program use it.
class Redirected final : public OnTerminal {
public:
    explicit Redirected(int fd) : fd_(fd) {}

    bool key_ready(Console& c) override {
        if (lookahead_ >= 0) return true;
        if (ended_) return false;
        for (;;) {
            // Waited for here rather than in the read, so that the board
            // tool is served meanwhile.
            if (c.wait_input(fd_, -1) == 0) continue;
            std::uint8_t b;
            ssize_t n = ::read(fd_, &b, 1);
            if (n == 1) {
                lookahead_ = b;
                return true;
            }
            if (n < 0 && errno == EINTR) {
                c.poll_signals();
                continue;
            }
            ended_ = true;
            return false;
        }
    }

    bool wait_key(Console& c, Key& key) override {
        if (!key_ready(c)) return false;
        key = Key{{static_cast<std::uint8_t>(lookahead_), 0}, 1};
        lookahead_ = -1;
        return true;
    }

    bool redirected() const override { return true; }

private:
    int fd_;
    int lookahead_ = -1;  // a byte read ahead (waiting for it on a pipe)
    bool ended_ = false;
};

}  // namespace

// --- the console ------------------------------------------------------------------

Console::Console() : Console(std::make_unique<InMemory>()) {}

Console::Console(std::unique_ptr<Mode> mode)
    : mode_(std::move(mode)),
      stdout_tty_(isatty(STDOUT_FILENO) == 1),
      stdout_unicode_(stdout_tty_ && (take_user_ctype(), std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)) {
    active_ = mode_->always_active();
}

Console::~Console() = default;

std::unique_ptr<Console> Console::scripted(std::vector<Key> script, std::FILE* frames, std::string frames_path) {
    return std::unique_ptr<Console>(
        new Console(std::make_unique<Scripted>(std::move(script), frames, std::move(frames_path))));
}

std::unique_ptr<Console> Console::terminal() {
    return std::unique_ptr<Console>(new Console(std::make_unique<OnTerminal>()));
}

std::unique_ptr<Console> Console::redirected(int fd) {
    return std::unique_ptr<Console>(new Console(std::make_unique<Redirected>(fd)));
}

std::unique_ptr<Console> Console::from_environment(const char* program, bool keys_from_redirected_input,
                                                   int& status) {
    status = 0;
    std::unique_ptr<Console> console;
    const char* keys = std::getenv("ULMAK_KEYS");
    if (keys == nullptr) {
        console = keys_from_redirected_input && isatty(STDIN_FILENO) != 1 ? redirected(STDIN_FILENO) : terminal();
    } else {
        std::vector<Key> script;
        std::string error;
        if (!parse_key_script(keys, script, error)) {
            std::fprintf(stderr, "%s: %s in ULMAK_KEYS\n", program, error.c_str());
            status = 2;
            return nullptr;
        }
        std::FILE* frames = nullptr;
        const char* path = std::getenv("ULMAK_SCREEN");
        if (path != nullptr && *path != '\0') {
            frames = std::fopen(path, "wb");  // each run starts the file afresh
            if (frames == nullptr) {
                std::fprintf(stderr, "%s: cannot open screen file %s: %s\n", program, path, std::strerror(errno));
                status = 1;
                return nullptr;
            }
        }
        console = scripted(std::move(script), frames, path != nullptr ? path : "");
    }
    console->set_program(program);
    return console;
}

std::uint8_t Console::VideoMemory::read(std::uint32_t offset) const {
    const TextScreen::Cell& cell = console_.screen().cells[offset / 2 / SCREEN_COLS][offset / 2 % SCREEN_COLS];
    return (offset & 1) != 0 ? cell.attr : cell.ch;
}

void Console::VideoMemory::write(std::uint32_t offset, std::uint8_t value) {
    TextScreen::Cell& cell = console_.screen().cells[offset / 2 / SCREEN_COLS][offset / 2 % SCREEN_COLS];
    ((offset & 1) != 0 ? cell.attr : cell.ch) = value;
}

TextScreen& Console::screen() {
    if (!active_) {
        mode_->activate(*this);
        active_ = true;
    }
    return screen_;
}

void Console::put(unsigned col, unsigned row, std::uint8_t ch, std::uint8_t attr) {
    if (col >= SCREEN_COLS || row >= SCREEN_ROWS) return;
    screen().cells[row][col] = {ch, attr};
}

std::uint16_t Console::get(unsigned col, unsigned row) {
    if (col >= SCREEN_COLS || row >= SCREEN_ROWS) return 0;
    const TextScreen::Cell& cell = screen().cells[row][col];
    return static_cast<std::uint16_t>(cell.ch | cell.attr << 8);
}

void Console::set_cursor(unsigned col, unsigned row) {
    if (col >= SCREEN_COLS || row >= SCREEN_ROWS) return;
    TextScreen& s = screen();
    s.cursor_col = static_cast<std::uint8_t>(col);
    s.cursor_row = static_cast<std::uint8_t>(row);
}

void Console::set_cursor_shape(std::uint8_t shape) {
    screen().cursor_shape = shape;
}

void Console::beep() {
    ++screen().beeps;
    mode_->beep();
}

int Console::read_key() {
    if (pending_ >= 0) {
        int b = pending_;
        pending_ = -1;
        return b;
    }
    poll_signals();
    Key k;
    if (!mode_->wait_key(*this, k)) return -1;
    if (k.size == 2) pending_ = k.bytes[1];
    return k.bytes[0];
}

bool Console::key_waiting() {
    poll_signals();
    return pending_ >= 0 || mode_->key_ready(*this);
}

bool Console::keys_redirected() const {
    return mode_->redirected();
}

std::deque<std::uint8_t>& Console::key_queue() {
    std::deque<std::uint8_t>* q = mode_->queue();
    if (q == nullptr) {
        std::fputs("ulmak: a key queue asked of a console that has none\n", stderr);
        std::abort();
    }
    return *q;
}

bool Console::stdout_on_screen() const {
    return stdout_tty_ && active_ && mode_->output_on_screen();
}

void Console::console_write(const char* data, std::size_t len) {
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
    if (s.beeps != beeps) mode_->beep();
}

void Console::write_stdout(const char* data, std::size_t len) {
    if (capture_ != nullptr) {
        capture_->append(data, len);
        return;
    }
    if (stdout_on_screen()) {
        console_write(data, len);
        return;
    }
    write_out(data, len);
}

void Console::write_program_stdout(const char* data, std::size_t len) {
    if (capture_ != nullptr || !stdout_on_screen()) {
        write_stdout(data, len);
        return;
    }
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

void Console::write_out(const char* data, std::size_t len) {
    errno = 0;
    bool written;
    if (!stdout_unicode_) {
        written = std::fwrite(data, 1, len, stdout) == len;
    } else {
        std::string text;
        for (std::size_t i = 0; i < len; ++i) {
            auto b = static_cast<std::uint8_t>(data[i]);
            if (b < 0x80)
                text += static_cast<char>(b);
            else
                append_utf8(text, cp437_to_unicode(b));
        }
        written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    }
    // DOS writes through at once; so does the host, so that what a program
    // wrote is out before it waits or is ended by a signal.
    if (std::fflush(stdout) != 0) written = false;
    if (!written && stdout_error_ == 0) stdout_error_ = errno != 0 ? errno : EIO;
}

void Console::end(bool exit_frame) {
    if (!active_ || mode_->always_active()) return;
    mode_->end(*this, exit_frame);
    active_ = false;
}

void Console::finish(int status) {
    if (run_ != nullptr) run_->finish(status);
    end(true);
    std::fflush(stdout);
    std::exit(status);
}

void Console::poll_signals() {
    if (run_ != nullptr) run_->poll_signals();
}

void Console::serve_board() {
    if (run_ != nullptr) run_->serve_board();
}

short Console::wait_input(int fd, int timeout_ms) {
    // The ending signals are blocked from the look for one pending until
    // the wait itself, so that one arriving in between is not slept
    // through.
    sigset_t ending, mask;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &mask);
    struct pollfd p[2];
    nfds_t n = 0;
    if (fd >= 0) p[n++] = {fd, POLLIN, 0};
    const int board = run_ != nullptr ? run_->board_fd() : -1;
    if (board >= 0) p[n++] = {board, POLLIN, 0};
    short seen = 0;
    bool board_waits = false;
    if (!(run_ != nullptr && signal_pending())) {
        struct timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        if (ppoll(p, n, timeout_ms < 0 ? nullptr : &limit, &mask) > 0) {
            if (fd >= 0) seen = p[0].revents;
            board_waits = board >= 0 && p[n - 1].revents != 0;
        }
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    poll_signals();
    if (board_waits) serve_board();
    return seen;
}

void Console::wait_for_file(const std::string& path) {
    for (;;) {
        serve_board();
        if (file_exists(path)) return;
        // Looked at again every 20 ms; a board request or a signal is
        // acted on at once.
        wait_input(-1, 20);
    }
}

}  // namespace ulmak::hostcon
