// Text console: an active window with 1-based positions relative to it, a
// current attribute, and single keystrokes. Built on the cell-level screen
// of platform/screen.h, the same on both builds.
#ifndef ULMAK_COMMON_CONSOLE_H
#define ULMAK_COMMON_CONSOLE_H

#include <stdint.h>

enum COLORS {
    BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3, RED = 4, MAGENTA = 5, BROWN = 6, LIGHTGRAY = 7,
    DARKGRAY = 8, LIGHTBLUE = 9, LIGHTGREEN = 10, LIGHTCYAN = 11, LIGHTRED = 12,
    LIGHTMAGENTA = 13, YELLOW = 14, WHITE = 15, BLINK = 128
};

enum { _NOCURSOR = 0, _SOLIDCURSOR = 1, _NORMALCURSOR = 2 };

struct text_info {
    uint8_t winleft, wintop, winright, winbottom;  // screen coordinates
    uint8_t attribute, normattr;
    uint8_t currmode;
    uint8_t screenheight, screenwidth;
    uint8_t curx, cury;  // relative to the window
};

// 1: a write past the window's last column moves to the next row; 0: it
// stays on the row.
extern int16_t _wscroll;

void window(int16_t left, int16_t top, int16_t right, int16_t bottom);
void gotoxy(int16_t x, int16_t y);
int16_t wherex();
int16_t wherey();
void clrscr();
void cputs(const char* text);
int cprintf(const char* format, ...);
void putch(char c);
void textcolor(int16_t colour);
void textbackground(int16_t colour);
void highvideo();
void lowvideo();
void textattr(int16_t attribute);
void gettextinfo(text_info* info);
// Copy a screen rectangle (screen coordinates) to or from buf, row by row,
// two bytes a cell. 1 on success, 0 for a rectangle off the screen.
int16_t gettext(int16_t left, int16_t top, int16_t right, int16_t bottom, void* buf);
int16_t puttext(int16_t left, int16_t top, int16_t right, int16_t bottom, const void* buf);
void _setcursortype(int16_t type);
int16_t getch();
int16_t toupper(int16_t c);

// Back to the power-on console: whole screen, light grey on black, cursor
// (1, 1), _wscroll 1. The screen itself is not touched.
void console_reset();

#endif
