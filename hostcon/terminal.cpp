#include "hostcon/terminal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostcon/cp437.h"
#include "hostcon/user_locale.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>  // setupterm, del_curterm: a look at the type before newterm

namespace ulmak::hostcon {

namespace {

// The terminal library (ncursesw, and tinfo with it) is loaded when a
// terminal is opened, not when the program starts: most runs never draw
// (ORBELT, every run with a key script), and loading and binding the
// library was most of their start-up. Every function and variable of it
// used here is reached through this table.
#define ULMAK_CURSES_FUNCTIONS(X)                                                                              \
    X(tigetstr) X(setupterm) X(del_curterm) X(newterm) X(endwin) X(delscreen) X(cbreak) X(noecho) X(nonl)     \
    X(intrflush) X(keypad) X(nodelay) X(set_escdelay) X(has_colors) X(start_color) X(init_pair) X(setcchar)   \
    X(wmove) X(wadd_wchnstr) X(curs_set) X(wrefresh) X(wget_wch) X(clearok) X(beep)
#define ULMAK_CURSES_VARIABLES(X) X(cur_term) X(stdscr) X(curscr) X(COLS) X(LINES) X(COLORS) X(COLOR_PAIRS)

struct Curses {
#define ULMAK_FUNCTION(name) decltype(&::name) name;
#define ULMAK_VARIABLE(name) decltype(&::name) name;
    ULMAK_CURSES_FUNCTIONS(ULMAK_FUNCTION)
    ULMAK_CURSES_VARIABLES(ULMAK_VARIABLE)
#undef ULMAK_FUNCTION
#undef ULMAK_VARIABLE
};

// The library, loaded on first use and kept; null and a message when it
// cannot be loaded or lacks something.
const Curses* curses(std::string& error) {
    static Curses c;
    static bool loaded = false;
    if (loaded) return &c;
    void* lib = ::dlopen(ULMAK_CURSES_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* why = ::dlerror();
        error = std::string("cannot load the terminal library: ") + (why ? why : ULMAK_CURSES_SONAME) +
                "; set ULMAK_KEYS for a run with a key script";
        return nullptr;
    }
    bool all = true;
    auto find = [&](const char* name) {
        void* sym = ::dlsym(lib, name);
        if (sym == nullptr && all) {
            all = false;
            error = std::string("cannot load the terminal library: ") + ULMAK_CURSES_SONAME + " lacks " + name;
        }
        return sym;
    };
#define ULMAK_FIND(name) c.name = reinterpret_cast<decltype(c.name)>(find(#name));
    ULMAK_CURSES_FUNCTIONS(ULMAK_FIND)
    ULMAK_CURSES_VARIABLES(ULMAK_FIND)
#undef ULMAK_FIND
    if (!all) {
        ::dlclose(lib);
        return nullptr;
    }
    loaded = true;
    return &c;
}

// The library once a terminal has been opened.
const Curses* C = nullptr;

// What a fatal-signal handler needs to give the terminal back, set while a
// terminal is open.
volatile int g_tty_fd = -1;
struct termios g_saved_modes;
char g_leave[256];  // attributes off, normal cursor, keypad off, main screen
std::size_t g_leave_len = 0;

void add_leave_cap(const char* cap) {
    char* s = C->tigetstr(cap);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    std::size_t n = std::strlen(s);
    if (g_leave_len + n > sizeof g_leave) return;
    std::memcpy(g_leave + g_leave_len, s, n);
    g_leave_len += n;
}

std::string size_message(int cols, int rows) {
    return "the terminal is " + std::to_string(cols) + " x " + std::to_string(rows) +
           "; the program needs at least " + std::to_string(SCREEN_COLS) + " x " + std::to_string(SCREEN_ROWS);
}

// PC colour numbers (blue 1, green 2, red 4) in curses' order (red 1,
// green 2, blue 4).
const short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// A key without a character: the scan code a PC keyboard gives it, or 0
// for keys the programs never see.
std::uint8_t scan_code(wint_t key) {
    switch (key) {
        case KEY_UP: return SCAN_UP;
        case KEY_DOWN: return SCAN_DOWN;
        case KEY_LEFT: return SCAN_LEFT;
        case KEY_RIGHT: return SCAN_RIGHT;
        case KEY_HOME: case KEY_A1: return SCAN_HOME;
        case KEY_END: case KEY_C1: return SCAN_END;
        case KEY_PPAGE: case KEY_A3: return SCAN_PGUP;
        case KEY_NPAGE: case KEY_C3: return SCAN_PGDN;
        case KEY_IC: return SCAN_INS;
        case KEY_DC: return SCAN_DEL;
        case KEY_BTAB: return 0x0F;  // Shift-Tab
        case KEY_F(11): return 0x85;
        case KEY_F(12): return 0x86;
        default:
            if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(10)))
                return static_cast<std::uint8_t>(SCAN_F1 + (key - KEY_F(1)));
            return 0;
    }
}

// In a locale that is not UTF-8 the characters of code page 437 outside
// ASCII cannot be written as they are: lines and frames are drawn with
// ASCII, blocks and shades as '#', anything else as '?'. (The terminal's
// own line-drawing set is not used: terminals that run in UTF-8 whatever
// the locale, as most do today, ignore it.)
wchar_t ascii_for(char32_t c) {
    if (c == 0x2500) return L'-';
    if (c == 0x2550) return L'=';
    if (c == 0x2502 || c == 0x2551) return L'|';
    if (c >= 0x2500 && c <= 0x256C) return L'+';
    if (c >= 0x2580 && c <= 0x2593) return L'#';
    return L'?';
}

}  // namespace

struct Terminal::Impl {
    FILE* tty = nullptr;
    SCREEN* curses = nullptr;
    enum class Colours { none, eight, sixteen } colours = Colours::none;
    short pair_of[256];  // by attribute (without blink): curses pair, or -1 not yet made
    short next_pair = 1;
    int visibility = -1;  // as last given to curs_set
    bool utf8 = true;     // the locale can write every character of the code page
    TextScreen last;      // what show() drew last, drawn again after a resize
    bool shown = false;

    void attributes(std::uint8_t attr, attr_t& a, short& pair);
};

void Terminal::Impl::attributes(std::uint8_t attr, attr_t& a, short& pair) {
    unsigned fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    a = (attr & 0x80) ? A_BLINK : A_NORMAL;
    pair = 0;
    if (colours == Colours::none) {
        if (bg != 0) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
        return;
    }
    if (colours == Colours::eight) {
        if (fg & 8) a |= A_BOLD;
        fg &= 7;
    }
    std::uint8_t key = static_cast<std::uint8_t>(fg | bg << 4);
    if (pair_of[key] < 0) {
        if (next_pair >= *C->COLOR_PAIRS) return;  // out of pairs: terminal colours
        short cfg = static_cast<short>(kCursesColour[fg & 7] + ((fg & 8) ? 8 : 0));
        C->init_pair(next_pair, cfg, kCursesColour[bg]);
        pair_of[key] = next_pair++;
    }
    pair = pair_of[key];
}

std::unique_ptr<Terminal> Terminal::open(std::string& error) {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::string("no terminal to show the screen on (/dev/tty: ") + std::strerror(errno) +
                "); set ULMAK_KEYS for a run with a key script";
        return nullptr;
    }
    struct termios modes;
    if (tcgetattr(fd, &modes) != 0) {
        error = std::string("/dev/tty: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    struct winsize ws {};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
        (ws.ws_col < SCREEN_COLS || ws.ws_row < SCREEN_ROWS)) {
        error = size_message(ws.ws_col, ws.ws_row);
        ::close(fd);
        return nullptr;
    }

    take_user_ctype();  // before curses starts: wide characters in the user's character set
    if (C == nullptr) C = curses(error);
    if (C == nullptr) {
        ::close(fd);
        return nullptr;
    }

    FILE* tty = fdopen(fd, "r+");
    if (tty == nullptr) {
        error = std::string("/dev/tty: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // A type without cursor addressing (dumb, a printing terminal) would
    // show only the first row: refused before anything is written to it.
    if (int err = 0; C->setupterm(nullptr, fd, &err) == OK) {
        const char* cup = C->tigetstr("cup");
        C->del_curterm(*C->cur_term);
        if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
            const char* type = std::getenv("TERM");
            error = std::string("cannot drive a terminal of type \"") + (type ? type : "") +
                    "\": it cannot move the cursor";
            std::fclose(tty);
            return nullptr;
        }
    }
    SCREEN* curses = C->newterm(nullptr, tty, tty);
    if (curses == nullptr) {
        const char* type = std::getenv("TERM");
        error = std::string("cannot drive a terminal of type \"") + (type ? type : "") + "\"";
        std::fclose(tty);
        return nullptr;
    }
    if (*C->COLS < SCREEN_COLS || *C->LINES < SCREEN_ROWS) {  // a size the kernel did not know
        error = size_message(*C->COLS, *C->LINES);
        C->endwin();
        C->delscreen(curses);
        std::fclose(tty);
        return nullptr;
    }
    std::unique_ptr<Terminal> t(new Terminal);
    t->impl_ = std::make_unique<Impl>();
    Impl& im = *t->impl_;
    im.tty = tty;
    im.curses = curses;
    im.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // Keys one at a time without echo; Ctrl-C still interrupts.
    C->cbreak();
    C->noecho();
    C->nonl();  // Enter arrives as CR, as on the PC
    C->intrflush(*C->stdscr, FALSE);
    C->keypad(*C->stdscr, TRUE);
    C->nodelay(*C->stdscr, TRUE);  // the caller waits (input_fd), so that it sees its signals
    C->set_escdelay(25);
    if (C->has_colors() && C->start_color() == OK)
        im.colours = *C->COLORS >= 16 ? Impl::Colours::sixteen : Impl::Colours::eight;
    std::fill(std::begin(im.pair_of), std::end(im.pair_of), static_cast<short>(-1));

    g_saved_modes = modes;
    g_leave_len = 0;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) add_leave_cap(cap);
    g_tty_fd = fd;
    return t;
}

Terminal::~Terminal() {
    if (!impl_) return;
    g_tty_fd = -1;
    C->endwin();
    C->delscreen(impl_->curses);
    std::fclose(impl_->tty);
}

void Terminal::show(const TextScreen& screen) {
    Impl& im = *impl_;
    if (&screen != &im.last) {
        im.last = screen;
        im.shown = true;
    }
    cchar_t line[SCREEN_COLS];
    for (unsigned r = 0; r < SCREEN_ROWS; ++r) {
        for (unsigned c = 0; c < SCREEN_COLS; ++c) {
            const TextScreen::Cell& cell = screen.cells[r][c];
            char32_t u = cp437_to_unicode(cell.ch);
            if (!im.utf8 && (u < 0x20 || u > 0x7E)) u = ascii_for(u);
            wchar_t text[2] = {static_cast<wchar_t>(u), L'\0'};
            attr_t a;
            short pair;
            im.attributes(cell.attr, a, pair);
            C->setcchar(&line[c], text, a, pair, nullptr);
        }
        if (C->wmove(*C->stdscr, static_cast<int>(r), 0) != ERR) C->wadd_wchnstr(*C->stdscr, line, SCREEN_COLS);
    }
    int visibility = screen.cursor_shape == CURSOR_NONE ? 0 : screen.cursor_shape == CURSOR_SOLID ? 2 : 1;
    if (visibility != im.visibility) {
        if (C->curs_set(visibility) == ERR && visibility == 2) C->curs_set(1);
        im.visibility = visibility;
    }
    C->wmove(*C->stdscr, screen.cursor_row, screen.cursor_col);
    C->wrefresh(*C->stdscr);
}

int Terminal::read_key(std::uint8_t out[2]) {
    wint_t key = 0;
    int rc = C->wget_wch(*C->stdscr, &key);
    if (rc == ERR) return 0;
    if (rc == KEY_CODE_YES) {
        switch (key) {
            case KEY_BACKSPACE: out[0] = 0x08; return 1;
            case KEY_ENTER: out[0] = 0x0D; return 1;
            default: break;
        }
        if (key == KEY_RESIZE) {
            // The terminal changed its size (curses has taken the new one):
            // the program's screen again at once, not at the next key.
            if (impl_->shown) {
                C->clearok(*C->curscr, TRUE);
                show(impl_->last);
            }
            return 0;
        }
        std::uint8_t scan = scan_code(key);
        if (scan == 0) return 0;  // keys a PC does not have
        out[0] = 0;
        out[1] = scan;
        return 2;
    }
    if (key == 0x7F) {  // the Backspace key of most terminals
        out[0] = 0x08;
        return 1;
    }
    if (key == 0) {  // Ctrl-@ (Ctrl-2), which a PC gives as 0 and scan code 03h
        out[0] = 0;
        out[1] = 0x03;
        return 2;
    }
    int byte = unicode_to_cp437(static_cast<char32_t>(key));
    if (byte < 0) return 0;
    out[0] = static_cast<std::uint8_t>(byte);
    return 1;
}

int Terminal::input_fd() const {
    return fileno(impl_->tty);
}

void Terminal::beep() {
    C->beep();
}

void Terminal::restore_from_signal() {
    int fd = g_tty_fd;
    if (fd < 0) return;
    g_tty_fd = -1;
    ssize_t ignored = write(fd, g_leave, g_leave_len);
    (void)ignored;
    tcsetattr(fd, TCSANOW, &g_saved_modes);
}

}  // namespace ulmak::hostcon
