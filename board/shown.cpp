/*
 * Copies text for a message, writing each control byte as "<x" plus two hexadecimal digits plus
 * ">" and every other byte unchanged.
 */
#include "board/shown.h"

namespace ulmak {

std::string shown_text(std::string_view s) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Unsigned, so bytes from 80h up (as in UTF-8) compare high and pass unchanged; a line
        // feed (0Ah) becomes <x0a>.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "<x";
            out += kDigits[b >> 4];
            out += kDigits[b & 0xF];
            out += '>';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace ulmak
