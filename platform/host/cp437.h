// Code page 437 as Unicode, for the terminal and the screen files.
#pragma once

#include <cstdint>
#include <string>

namespace ulmak {

// The Unicode character a PC shows for a code page 437 byte in text mode
// (00h as a blank, 01h-1Fh as the graphic symbols of the video ROM).
char32_t cp437_to_unicode(std::uint8_t byte);

// The code page 437 byte for a Unicode character typed or written in a key
// script, or -1 when the code page has none. Control characters and the
// blank come back as themselves (their bytes are keys too).
int unicode_to_cp437(char32_t c);

void append_utf8(std::string& out, char32_t c);

}  // namespace ulmak
