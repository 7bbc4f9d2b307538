// Key scripts: the keys a scripted run types, written as blank-separated
// tokens.
//
//   a            a single character is that key (UTF-8; characters outside
//                ASCII type their code page 437 byte)
//   <Enter> <Esc> <Bksp> <Tab> <Space>
//                0Dh, 1Bh, 08h, 09h, 20h
//   <Up> <Down> <Left> <Right> <Home> <End> <Ins> <Del> <PgUp> <PgDn>
//   <F1>...<F10> keys without a character: 0, then the scan code
//   <xNN>        the raw byte NN (two hexadecimal digits)
//   "text"       each character of text, blanks included
//   <wait:PATH>  no key: the script waits until the file PATH exists (a
//                name in the file system of any kind; relative to the
//                working folder), serving the board tool meanwhile, then
//                goes on; PATH has no blanks and is not empty
//
// Names are spelled exactly as above. A double quote without its closing
// quote, or with anything but a blank after it, is refused; a double-quote
// key is typed as <x22>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulmak::hostcon {

// One keystroke: one byte, or 0 and a scan code. In a key script, a step
// of size 0 is no key but a wait for the file wait_for to exist.
struct Key {
    std::uint8_t bytes[2] = {0, 0};
    std::uint8_t size = 1;
    std::string wait_for = {};
    friend bool operator==(const Key&, const Key&) = default;
};

// Parses script into keys. On a token it does not know it returns false and
// a message that names the token, e.g. `unknown key "<Foo>"`.
bool parse_key_script(std::string_view script, std::vector<Key>& keys, std::string& error);

}  // namespace ulmak::hostcon
