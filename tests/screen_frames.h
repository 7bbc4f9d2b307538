// Reading the screen files of scripted runs (ULMAK_SCREEN): frames of 25
// UTF-8 rows of 80 characters and 25 rows of 160 hexadecimal digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace screen_frames {

struct Frame {
    unsigned number = 0;
    std::string kind;                // "wait" or "exit"
    std::vector<std::u32string> rows;  // 25 rows of 80 characters
    std::vector<std::string> attrs;    // 25 rows of 160 hex digits

    std::uint8_t attr(unsigned col, unsigned row) const {
        return static_cast<std::uint8_t>(std::stoul(attrs[row].substr(2 * col, 2), nullptr, 16));
    }
    // Part of a row as UTF-8, 0-based columns from..to.
    std::string text(unsigned row, unsigned from = 0, unsigned to = 79) const;
};

inline std::string to_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline std::string Frame::text(unsigned row, unsigned from, unsigned to) const {
    return to_utf8(std::u32string_view(rows[row]).substr(from, to - from + 1));
}

// Decodes UTF-8 (the frame rows hold characters of up to three bytes);
// false for a malformed sequence.
inline bool from_utf8(std::string_view s, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : -1;
        if (more < 0 || s.size() - i <= static_cast<std::size_t>(more)) return false;
        char32_t c = more == 0 ? b : b & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((n & 0xC0) != 0x80) return false;
            c = (c << 6) | (n & 0x3F);
        }
        out += c;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// Parses a whole screen file. On a line that breaks the format it returns
// false with error naming the line.
inline bool parse(std::string_view file, std::vector<Frame>& frames, std::string& error) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = file.find('\n', start)) != std::string_view::npos; start = nl + 1)
        lines.push_back(file.substr(start, nl - start));
    if (start != file.size()) {
        error = "the last line has no line feed";
        return false;
    }
    frames.clear();
    for (std::size_t i = 0; i < lines.size();) {
        auto fail = [&](std::size_t line, const std::string& what) {
            error = "line " + std::to_string(line + 1) + ": " + what;
            return false;
        };
        if (lines.size() - i < 52) return fail(i, "a frame cut short");
        Frame f;
        std::string head(lines[i]);
        char kind[8] = {};
        int used = 0;
        if (std::sscanf(head.c_str(), "=== frame %u %7s%n", &f.number, kind, &used) != 2 ||
            used != static_cast<int>(head.size()) ||
            (std::string_view(kind) != "wait" && std::string_view(kind) != "exit"))
            return fail(i, "not a frame header: " + head);
        f.kind = kind;
        for (std::size_t r = 0; r < 25; ++r) {
            std::u32string row;
            if (!from_utf8(lines[i + 1 + r], row) || row.size() != 80) return fail(i + 1 + r, "not 80 characters");
            f.rows.push_back(row);
        }
        if (lines[i + 26] != "--- attr") return fail(i + 26, "no --- attr line");
        for (std::size_t r = 0; r < 25; ++r) {
            std::string_view a = lines[i + 27 + r];
            if (a.size() != 160 || a.find_first_not_of("0123456789ABCDEF") != std::string_view::npos)
                return fail(i + 27 + r, "not 160 upper-case hexadecimal digits");
            f.attrs.emplace_back(a);
        }
        frames.push_back(std::move(f));
        i += 52;
    }
    return true;
}

// Cells by 1-based screen column and row, as the programs count them.
// Text of n cells from (col, row), as UTF-8.
inline std::string at(const Frame& f, unsigned col, unsigned row, unsigned n) {
    return f.text(row - 1, col - 1, col - 2 + n);
}
// The same at a position in the page box interior (screen column col + 1,
// row row + 2).
inline std::string in_box(const Frame& f, unsigned col, unsigned row, unsigned n) {
    return at(f, col + 1, row + 2, n);
}
inline unsigned attr(const Frame& f, unsigned col, unsigned row) {
    return f.attr(col - 1, row - 1);
}
inline unsigned box_attr(const Frame& f, unsigned col, unsigned row) {
    return attr(f, col + 1, row + 2);
}
// Whether every cell of n from (col, row) has attribute a.
inline bool all_attr(const Frame& f, unsigned col, unsigned row, unsigned n, unsigned a) {
    for (unsigned c = col; c < col + n; ++c)
        if (attr(f, c, row) != a) return false;
    return true;
}

// Text as DOS's text-mode stream writes it: CR before every LF.
inline std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace screen_frames
