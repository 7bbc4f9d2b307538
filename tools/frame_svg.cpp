// ulmak-frame-svg: one frame of a screen file (ULMAK_SCREEN) as an SVG
// picture of the 80 x 25 colour text screen: the PC's sixteen colours,
// the code page 437 characters as the frame holds them (Unicode), and
// blinking characters blinking.
//
//   ulmak-frame-svg [--frame N] SCREENFILE > picture.svg
//
// Without --frame the last frame of the file is drawn.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each cell is 9 by 16 pixels, so the picture is 80*9 = 720 by 25*16 = 400 pixels, the numbers
// svg() writes as width, height and viewBox.
constexpr const char* kProgram = "ulmak-frame-svg";
constexpr unsigned kCols = 80, kRows = 25;
constexpr unsigned kCellW = 9, kCellH = 16;

// The colours of the text modes, index = attribute nibble.
constexpr const char* kPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                      "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                      "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// One parsed frame: the number and kind from its header line, then 25 rows of 80 characters and 25
// rows of 80 attribute bytes, both indexed [row][col].
struct Frame {
    unsigned number = 0;
    std::string kind;
    std::vector<std::vector<std::string>> cells;  // [row][col]: one UTF-8 character
    std::vector<std::vector<unsigned>> attrs;     // [row][col]
};

// Splits a row of UTF-8 text into its characters.
std::optional<std::vector<std::string>> characters(std::string_view row) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < row.size();) {
        auto b = static_cast<unsigned char>(row[i]);
        // Sequence length from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
        // 4, and a continuation byte or any other lead gives 0; C3 A9, for example, gives 2.
        std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        // A bad lead byte or a sequence cut off at the row's end makes the whole row invalid, so
        // parse reports it as not being 80 characters of UTF-8.
        if (n == 0 || i + n > row.size()) return std::nullopt;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(row[i + k]) & 0xC0) != 0x80) return std::nullopt;
        out.emplace_back(row.substr(i, n));
        i += n;
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads frames until end of input: a header "=== frame N KIND", 25 text rows, the line "--- attr",
// then 25 rows of two hexadecimal digits a cell. The first error stops with its 1-based line
// number in error; an empty input succeeds with no frames.
bool parse(std::istream& in, std::vector<Frame>& frames, std::string& error) {
    std::string line;
    std::size_t number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("=== frame ", 0) != 0) return fail("expected \"=== frame N wait|exit\"");
        Frame f;
        // Skips the ten characters of "=== frame "; number and kind are read as
        // whitespace-separated words, and the kind is not checked against wait or exit.
        std::istringstream head(line.substr(10));
        if (!(head >> f.number >> f.kind)) return fail("expected \"=== frame N wait|exit\"");
        for (unsigned r = 0; r < kRows; ++r) {
            if (!std::getline(in, line)) return fail("the frame ends before its 25 rows");
            ++number;
            auto chars = characters(line);
            if (!chars || chars->size() != kCols) return fail("a row of 80 characters of UTF-8 text expected");
            f.cells.push_back(std::move(*chars));
        }
        // The comma operator counts the line only when getline read one, so a missing marker at
        // end of input reports the previous line's number.
        if (!std::getline(in, line) || (++number, line != "--- attr")) return fail("expected \"--- attr\"");
        for (unsigned r = 0; r < kRows; ++r) {
            if (!std::getline(in, line)) return fail("the frame ends before its 25 attribute rows");
            ++number;
            if (line.size() != 2 * kCols) return fail("an attribute row of 160 hexadecimal digits expected");
            std::vector<unsigned> row;
            for (unsigned c = 0; c < kCols; ++c) {
                int hi = hex_value(line[2 * c]), lo = hex_value(line[2 * c + 1]);
                if (hi < 0 || lo < 0) return fail("bad hexadecimal digit in an attribute row");
                // Two digits make one byte: "1E" gives 1*16 + 14 = 30.
                row.push_back(static_cast<unsigned>(hi * 16 + lo));
            }
            f.attrs.push_back(std::move(row));
        }
        frames.push_back(std::move(f));
    }
    return true;
}

// Only the three characters that would break the XML text are replaced; a cell holds one
// character, so comparing the whole string is enough.
std::string escaped(const std::string& ch) {
    if (ch == "&") return "&amp;";
    if (ch == "<") return "&lt;";
    if (ch == ">") return "&gt;";
    return ch;
}

// Backgrounds as runs of one colour a row, then the characters as runs of
// one colour and blink state, each character placed in its own cell.
std::string svg(const Frame& f) {
    const unsigned width = kCols * kCellW, height = kRows * kCellH;
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" font-family=\"'DejaVu Sans Mono', 'Liberation Mono', monospace\" font-size=\"14\">\n";
    // Elements of class b show for the first half of each 1.07 s cycle and hide for the second;
    // steps(1) makes the switch abrupt.
    out += "<style>.b{animation:blink 1.07s steps(1) infinite}@keyframes blink{50%{opacity:0}}</style>\n";
    // The black backdrop means background runs of colour 0 need no rectangle of their own.
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
    for (unsigned r = 0; r < kRows; ++r) {
        for (unsigned c = 0; c < kCols;) {
            // Bits 4-6 give the background and bit 7 is left to the blink test, so attribute 9E
            // gives background 1, foreground E and blinking.
            unsigned bg = (f.attrs[r][c] >> 4) & 7;
            unsigned end = c;
            while (end < kCols && ((f.attrs[r][end] >> 4) & 7) == bg) ++end;
            if (bg != 0)
                out += "<rect x=\"" + std::to_string(c * kCellW) + "\" y=\"" + std::to_string(r * kCellH) +
                       "\" width=\"" + std::to_string((end - c) * kCellW) + "\" height=\"" + std::to_string(kCellH) +
                       "\" fill=\"" + kPalette[bg] + "\"/>\n";
            c = end;
        }
    }
    for (unsigned r = 0; r < kRows; ++r) {
        for (unsigned c = 0; c < kCols;) {
            if (f.cells[r][c] == " ") {
                ++c;
                continue;
            }
            unsigned fg = f.attrs[r][c] & 0x0F;
            bool blink = (f.attrs[r][c] & 0x80) != 0;
            unsigned end = c;
            std::string xs, text;
            // A run ends at a space, a change of foreground (low four bits) or a change of the
            // blink bit, so each text element has one fill and one class.
            while (end < kCols && f.cells[r][end] != " " && (f.attrs[r][end] & 0x0F) == fg &&
                   ((f.attrs[r][end] & 0x80) != 0) == blink) {
                if (!xs.empty()) xs += ' ';
                // x lists one position per character, such as "27 36" for columns 3 and 4, so each
                // character sits in its own cell whatever the font's advance.
                xs += std::to_string(end * kCellW);
                text += escaped(f.cells[r][end]);
                ++end;
            }
            out += "<text x=\"" + xs + "\" y=\"" + std::to_string(r * kCellH + 12) + "\" fill=\"" + kPalette[fg] +
                   "\"" + (blink ? " class=\"b\"" : "") + ">" + text + "</text>\n";
            c = end;
        }
    }
    out += "</svg>\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Draws one frame of a screen file (ULMAK_SCREEN) as an SVG picture of the 80 x 25 text screen.",
                 kProgram};
    std::string path;
    unsigned wanted = 0;
    app.add_option("screenfile", path, "screen file of a scripted run")->required();
    app.add_option("--frame", wanted, "the frame's number (default: the last one)");
    CLI11_PARSE(app, argc, argv);

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", kProgram, path.c_str());
        return 1;
    }
    std::vector<Frame> frames;
    std::string error;
    if (!parse(in, frames, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), error.c_str());
        return 1;
    }
    const Frame* f = nullptr;
    // With no --frame, or 0, the last frame is kept; with a number, later matches replace earlier
    // ones, so the last frame with that number is drawn.
    for (const Frame& candidate : frames)
        if (wanted == 0 || candidate.number == wanted) f = &candidate;
    if (f == nullptr) {
        std::fprintf(stderr, "%s: %s has no frame %s\n", kProgram, path.c_str(),
                     wanted == 0 ? "at all" : std::to_string(wanted).c_str());
        return 1;
    }
    std::string picture = svg(*f);
    // A failed write or flush, such as on a full disk, ends with status 1 instead of reporting
    // success for a truncated picture.
    if (std::fwrite(picture.data(), 1, picture.size(), stdout) != picture.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
        return 1;
    }
    return 0;
}
