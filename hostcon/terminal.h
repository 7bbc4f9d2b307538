// The terminal as the PC's screen and keyboard (ncursesw): shows a
// TextScreen and reads keys as a PC delivers them. It works on the
// controlling terminal (/dev/tty), so that standard output may be
// redirected while the screen stays on the terminal.
#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hostcon/text_screen.h"

namespace ulmak::hostcon {

class Terminal {
public:
    // Takes over the controlling terminal. A terminal smaller than 80 x 25
    // is refused before anything is written to it. Returns null and a
    // one-line message on failure.
    static std::unique_ptr<Terminal> open(std::string& error);

    // Gives the terminal back as it was found (endwin).
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Brings the terminal up to date with the screen: cells, cursor
    // position and shape.
    void show(const TextScreen& screen);

    // Takes the next key, if one has been typed, and stores its bytes in
    // out: one byte, or 0 and the scan code of a key without a character.
    // Returns how many bytes (1 or 2), or 0 when there is no key (none
    // typed yet, the terminal was resized, a key a PC does not have).
    int read_key(std::uint8_t out[2]);

    // The terminal's descriptor, readable when a key has been typed (the
    // caller waits on it, with whatever else it waits for).
    int input_fd() const;

    void beep();

    // From a handler of a fatal signal: puts the terminal's modes back and
    // leaves the curses screen with async-signal-safe calls only. Does
    // nothing when no terminal is open.
    static void restore_from_signal();

private:
    Terminal() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ulmak::hostcon
