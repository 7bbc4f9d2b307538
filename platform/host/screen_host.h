// The screen and keyboard of platform/screen.h on the host: an in-memory
// TextScreen, shown on the terminal or written out as frames in a scripted
// run, and keys from the terminal or from the key script. Set up on the
// first screen or key call, so a program that never draws never touches
// the terminal.
#pragma once

#include <cstddef>

#include "platform/host/text_screen.h"

namespace ulmak::host {

// Tests: the screen the primitives of platform/screen.h act on and whose
// key queue key_read takes bytes from; null unbinds it. No terminal, no
// frames, and standard output stays where it is.
void bind_screen(TextScreen* screen);

// --- one program run (run_program) -------------------------------------------

// Reads ULMAK_KEYS (a key script: the screen is kept in memory and no
// terminal is touched) and ULMAK_SCREEN (the file the frames of a scripted
// run are appended to). Returns 0, or after a message on standard error
// the status to end with: 2 for a key script with a token it does not know,
// 1 for a screen file that cannot be opened.
int configure_screen(const char* program);

// The program has ended: a scripted run writes its exit frame (when
// exit_frame is set and the script did not run out), the terminal shows the
// last screen and is given back. Nothing when the screen was never used.
void end_screen(bool exit_frame);

// From a handler of a fatal signal: the terminal's modes back, with
// async-signal-safe calls only.
void restore_screen_from_signal();

// True when standard output is a terminal and the program's screen is in
// use: then, as on DOS, the program's output goes through the console onto
// the screen (write_stdout_to_screen).
bool stdout_on_screen();
void write_stdout_to_screen(const char* data, std::size_t len);

// --- for an emulated PC (the DOS runner) ------------------------------------

// The screen the primitives act on, set up on first use as screen_put
// does it (the terminal opened, or the in-memory screen of a scripted
// run): its cells are the video memory, its cursor the 6845's.
TextScreen& active_screen();

// DOS's console device: the bytes go through the BIOS teletype at the
// cursor as they are (no line-feed translation: that is the C run time's
// business), a tab as blanks up to the next multiple of eight columns, and
// BEL beeps the terminal.
void console_write(const char* data, std::size_t len);

// Whether a key is waiting, without waiting for one: a byte still to come
// of a key read in part, a key left in the script or in the test's queue,
// or one typed on the terminal (which key_read then delivers).
bool key_waiting();

}  // namespace ulmak::host
