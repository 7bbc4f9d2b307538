/*
 * Turns a key script's text into Key steps: parse_key_script cuts the text into tokens at blanks,
 * letting a token that opens with a quote run to its closing quote first, and hands each token to
 * token_keys. token_keys tries quoted text, a wait step, a named or <xNN> key and a single UTF-8
 * character, in that order. The steps collect in a local vector that reaches the caller only when
 * every token parses, so a failed parse leaves the caller's keys untouched. Error messages show
 * tokens through shown.
 */
#include "hostcon/key_script.h"

#include <algorithm>
#include <optional>

#include "hostcon/cp437.h"
#include "platform/screen.h"

namespace ulmak::hostcon {

namespace {

struct Named {
    std::string_view name;
    std::uint8_t byte;
    bool extended;  // 0 and a scan code
};

// Names match exactly, case included; an extended entry becomes two bytes (0, then the scan code),
// the others one byte.
const Named kNamed[] = {
    {"Enter", 0x0D, false},     {"Esc", 0x1B, false},        {"Bksp", 0x08, false},
    {"Tab", 0x09, false},       {"Space", 0x20, false},      {"PgUp", SCAN_PGUP, true},
    {"PgDn", SCAN_PGDN, true},  {"Up", SCAN_UP, true},       {"Down", SCAN_DOWN, true},
    {"Left", SCAN_LEFT, true},  {"Right", SCAN_RIGHT, true}, {"Home", SCAN_HOME, true},
    {"End", SCAN_END, true},    {"Ins", SCAN_INS, true},     {"Del", SCAN_DEL, true},
    {"F1", SCAN_F1, true},      {"F2", SCAN_F2, true},       {"F3", SCAN_F3, true},
    {"F4", SCAN_F4, true},      {"F5", SCAN_F5, true},       {"F6", SCAN_F6, true},
    {"F7", SCAN_F7, true},      {"F8", SCAN_F8, true},       {"F9", SCAN_F9, true},
    {"F10", SCAN_F10, true},
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A token as a message shows it: a long one cut, so that one line stays
// one line's worth; an unclosed text cut at its line break; control
// characters as <xNN>, so that none reaches the terminal.
std::string shown(std::string_view token) {
    constexpr std::size_t kMost = 40;
    std::size_t end = std::min(token.size(), token.find_first_of("\n\r"));
    // find gives npos when there is no line break, so end stays the token's size. Example: a
    // 50-character token without a break gives end 50, cut true, then end 40 and "..." after it.
    bool cut = end > kMost || end < token.size();
    end = std::min(end, kMost);
    std::string s;
    for (char c : token.substr(0, end)) {
        const auto b = static_cast<unsigned char>(c);
        // Example: a tab byte 09h shows as <x09>.
        if (b < 0x20 || b == 0x7F) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            s += "<x";
            s += kDigits[b >> 4];
            s += kDigits[b & 0xF];
            s += '>';
        } else {
            s += c;
        }
    }
    if (cut) s += "...";
    return s;
}

Key plain(std::uint8_t b) {
    return Key{{b, 0}, 1};
}

// Appends the keys of one token; false if the token is not a key.
bool token_keys(std::string_view token, std::vector<Key>& keys) {
    // A quote only at both ends: a token such as "a"b" fails here, falls through to the
    // single-character test and is refused.
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
        token.find('"', 1) == token.size() - 1) {
        std::string_view text = token.substr(1, token.size() - 2);
        for (std::size_t i = 0; i < text.size();) {
            auto b = next_utf8_as_cp437(text, i);
            // A malformed sequence or a character without a code page 437 byte refuses the whole
            // token; its keys already pushed are dropped with the rest of the parse.
            if (!b) return false;
            keys.push_back(plain(*b));
        }
        return true;
    }
    constexpr std::string_view kWait = "<wait:";
    // A size above 7 needs at least one character of PATH, so <wait:> is no wait and ends up an
    // unknown name.
    if (token.size() > kWait.size() + 1 && token.starts_with(kWait) && token.back() == '>') {
        Key wait;
        wait.size = 0;
        wait.wait_for = std::string(token.substr(kWait.size(), token.size() - kWait.size() - 1));
        keys.push_back(std::move(wait));
        return true;
    }
    if (token.size() >= 3 && token.front() == '<' && token.back() == '>') {
        std::string_view name = token.substr(1, token.size() - 2);
        for (const Named& n : kNamed) {
            if (n.name != name) continue;
            // Example: <F1> gives bytes {0, SCAN_F1} with size 2; <Enter> gives the one byte 0Dh.
            keys.push_back(n.extended ? Key{{0, n.byte}, 2} : plain(n.byte));
            return true;
        }
        // Only a lower-case x; the digits may be of either case. Example: <x22> gives 2 * 16 + 2 =
        // 22h, the double quote.
        if (name.size() == 3 && name[0] == 'x' && hex_digit(name[1]) >= 0 && hex_digit(name[2]) >= 0) {
            keys.push_back(plain(static_cast<std::uint8_t>(hex_digit(name[1]) * 16 + hex_digit(name[2]))));
            return true;
        }
        return false;
    }
    // Anything else must be exactly one UTF-8 character: for "ab", i stops at 1 and the token is
    // refused.
    std::size_t i = 0;
    auto b = next_utf8_as_cp437(token, i);
    if (!b || i != token.size()) return false;
    keys.push_back(plain(*b));
    return true;
}

}  // namespace

bool parse_key_script(std::string_view script, std::vector<Key>& keys, std::string& error) {
    std::vector<Key> parsed;
    std::size_t i = 0;
    while (i < script.size()) {
        if (is_blank(script[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        if (script[i] == '"') {
            // Without a closing quote, the message shows the rest of the script from the quote,
            // cut at its line break.
            std::size_t close = script.find('"', i + 1);
            if (close == std::string_view::npos) {
                error = "text without its closing quote: " + shown(script.substr(start));
                return false;
            }
            i = close + 1;
        }
        // A token runs to the next blank; after a closing quote that must
        // come at once.
        while (i < script.size() && !is_blank(script[i])) ++i;
        std::string_view token = script.substr(start, i - start);
        if (!token_keys(token, parsed)) {
            error = "unknown key \"" + shown(token) + "\"";
            return false;
        }
    }
    // Only now are the caller's keys replaced, after every token has parsed.
    keys = std::move(parsed);
    return true;
}

}  // namespace ulmak::hostcon
