// The cursor of the DOS build's screen, for the rest of the DOS side.
// screen_set_cursor only notes the position; the video BIOS is told once
// something can see it: a key is read, DOS writes standard output or
// standard error at it, or the program ends.
#ifndef ULMAK_PLATFORM_DOS_SCREEN_DOS_H
#define ULMAK_PLATFORM_DOS_SCREEN_DOS_H

// Moves the hardware cursor to the position last set, if it is not there.
void screen_show_cursor();

// What the rest of the runtime calls before DOS writes or the program
// ends: screen_show_cursor while a position waits to be shown, else null.
// Through a pointer, so that a program that never draws does not carry
// the screen code.
extern void (*screen_pending_cursor)();

#endif
