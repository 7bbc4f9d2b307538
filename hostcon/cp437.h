// Code page 437 as Unicode, for the terminal and the screen files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulmak::hostcon {

// The Unicode character a PC shows for a code page 437 byte in text mode
// (00h as a blank, 01h-1Fh as the graphic symbols of the video ROM).
char32_t cp437_to_unicode(std::uint8_t byte);

// The code page 437 byte for a Unicode character typed or written in a key
// script, or -1 when the code page has none. Control characters and the
// blank come back as themselves (their bytes are keys too).
int unicode_to_cp437(char32_t c);

void append_utf8(std::string& out, char32_t c);

// The next UTF-8 character of text at i as its code page 437 byte, with i
// moved past it; nullopt for a malformed or overlong sequence, or for a
// character the code page does not have.
std::optional<std::uint8_t> next_utf8_as_cp437(std::string_view text, std::size_t& i);

}  // namespace ulmak::hostcon
