/*
 * Saves and restores a whole Machine as line-based text and guards the file that holds it.
 * format_state writes a version line, then one "key value" line per setting, with registers, cache
 * lines and non-zero memory blocks written sparsely. parse_state reads that text into a copy and
 * replaces the caller's machine only once every line is accepted. StateFile::open resolves the
 * path's symbolic links, takes an exclusive flock on a ".lock" file beside the target, removes
 * leftover temporaries, loads the file, and can create the save's temporary file in advance. save
 * skips writing when the text and the file's identity are unchanged; otherwise it writes the
 * temporary, syncs it and renames it over the target.
 */
#include "machine/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace ulmak {

namespace {

// The first word of the version line. parse_state refuses any key before it, and refuses this key
// a second time.
constexpr std::string_view kMagic = "ulmak-machine";
constexpr std::uint32_t kVersion = 1;
// Must divide Memory::kPageSize (checked in format_state). Each "mem" address must be a multiple
// of it.
constexpr std::uint32_t kBlock = 32;  // bytes of memory on one "mem" line

// --- writing ------------------------------------------------------------------

void append_hex(std::string& out, std::uint64_t v, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Writes exactly `digits` lowercase digits, most significant first, dropping any higher bits:
    // v 0x1A3 with 2 digits gives "a3".
    for (int i = digits - 1; i >= 0; --i) out += kDigits[(v >> (4 * i)) & 0xF];
}

void append_line(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += ' ';
    out += value;
    out += '\n';
}

std::string hex(std::uint64_t v, int digits) {
    std::string s;
    append_hex(s, v, digits);
    return s;
}

bool block_is_zero(const std::uint8_t* p) {
    // Reads kBlock bytes from p, so the caller must supply that many.
    return std::all_of(p, p + kBlock, [](std::uint8_t b) { return b == 0; });
}

// --- reading ------------------------------------------------------------------

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // CR counts as a blank so that files with CR LF line ends parse. Any other byte is part of a
    // word.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        // A run of blanks at either end adds no empty word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A word of the file as a message shows it: a long one cut to its start,
// so that one bad word does not make a message of megabytes; control
// characters as <xNN>, so that none reaches the terminal.
std::string shown(std::string_view s) {
    constexpr std::size_t kMost = 40;
    std::string out;
    for (char c : s.substr(0, kMost)) {
        const auto b = static_cast<unsigned char>(c);
        // Example: a tab becomes "<x09>". A 45-character word is shown as its first 40 characters
        // followed by "...".
        if (b < 0x20 || b == 0x7F) {
            out += "<x";
            append_hex(out, b, 2);
            out += '>';
        } else {
            out += c;
        }
    }
    if (s.size() > kMost) out += "...";
    return out;
}

std::string quoted(std::string_view s) {
    std::string q = "\"";
    q += shown(s);
    q += '"';
    return q;
}

std::string hex_min_digits(std::uint64_t v) {
    int digits = 1;
    while (digits < 16 && (v >> (4 * digits)) != 0) ++digits;
    return hex(v, digits);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Accepts either case. -1 marks a character that is not a hex digit.
    return -1;
}

// One line of the file being parsed: its words and how to report on it.
class Line {
public:
    // error is held by reference and must outlive the Line. words must not be empty, since key()
    // reads its first element (parse_state skips empty lines).
    Line(std::size_t number, std::vector<std::string_view> words, std::string& error)
        : number_(number), words_(std::move(words)), error_(error) {}

    std::string_view key() const { return words_[0]; }

    bool fail(const std::string& reason) {
        error_ = "line " + std::to_string(number_) + ": " + reason;
        return false;
    }

    // The key must be followed by exactly n values.
    bool expect_values(std::size_t n) {
        // Counts the values after the key.
        std::size_t have = words_.size() - 1;
        if (have == n) return true;
        if (have < n) return fail("missing value for " + quoted(key()));
        // Names the first surplus word, the one just past the n expected values.
        return fail("unexpected " + quoted(words_[n + 1]) + " after the value of " + quoted(key()));
    }

    // i counts from zero after the key.
    std::string_view value(std::size_t i) const { return words_[i + 1]; }

    std::optional<std::uint64_t> hex_value(std::size_t i, std::uint64_t max) {
        std::string_view w = value(i);
        std::uint64_t v = 0;
        // An empty word is a bad number.
        bool ok = !w.empty();
        for (char c : w) {
            int d = hex_digit(c);
            if (d < 0) {
                ok = false;
                break;
            }
            // One more digit would shift out the top bits, so the value is reported out of range
            // before it is lost. This happens at the 17th significant digit.
            if (v > (UINT64_MAX >> 4)) return out_of_range(w, max, true);
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
        if (!ok) {
            fail("bad hexadecimal number " + quoted(w) + " for " + quoted(key()));
            return std::nullopt;
        }
        if (v > max) return out_of_range(w, max, true);
        return v;
    }

    std::optional<std::uint64_t> decimal_value(std::size_t i, std::uint64_t max) {
        std::string_view w = value(i);
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        // Digits alone: no sign and no prefix. A word too large for 64 bits passes this check and
        // is reported as out of range rather than bad.
        bool digits_only = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits_only || (ec != std::errc{} && ec != std::errc::result_out_of_range) || end != w.data() + w.size()) {
            fail("bad decimal number " + quoted(w) + " for " + quoted(key()));
            return std::nullopt;
        }
        // Example: "18446744073709551616" overflows 64 bits and is reported with its maximum in
        // decimal.
        if (ec == std::errc::result_out_of_range || v > max) return out_of_range(w, max, false);
        return v;
    }

private:
    // Returns nullopt_t so callers can return it directly as an empty optional. The maximum is
    // shown in the base the key uses.
    std::nullopt_t out_of_range(std::string_view w, std::uint64_t max, bool in_hex) {
        fail("value " + shown(w) + " out of range for " + quoted(key()) + " (at most " +
             (in_hex ? hex_min_digits(max) : std::to_string(max)) + ")");
        return std::nullopt;
    }

    std::size_t number_;
    std::vector<std::string_view> words_;
    std::string& error_;
};

// A diskette image's path as one word of the file: blanks, '#', '%' and
// control bytes as %XX.
std::string encode_path(std::string_view path) {
    std::string out;
    for (char c : path) {
        auto b = static_cast<unsigned char>(c);
        // Example: "/a b#" becomes "/a%20b%23". '%' itself becomes "%25", so decode_path returns
        // the original path. Bytes from 0x80 up pass through.
        if (b <= 0x20 || b == 0x7F || c == '#' || c == '%') {
            out += '%';
            append_hex(out, b, 2);
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> decode_path(std::string_view word) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            out += word[i];
            continue;
        }
        // A '%' must be followed by two more characters, and both must be hex digits in either
        // case, or the whole word is refused.
        if (i + 2 >= word.size()) return std::nullopt;
        int hi = hex_digit(word[i + 1]), lo = hex_digit(word[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    return out;
}

// The position is the drive unit: 0 is "drive-a", 1 is "drive-b".
constexpr std::string_view kDriveKeys[DisketteDrives::kDrives] = {"drive-a", "drive-b"};

}  // namespace

// --- the text format ------------------------------------------------------------

std::string format_state(const Machine& m) {
    std::string out;
    out.reserve(4096);
    out += kMagic;
    out += ' ';
    out += std::to_string(kVersion);
    out += '\n';
    // Comment lines are dropped by parse_state, which cuts every line at '#'.
    out += "# Simulated Ulmak board. Inspect and change it with ulmak-board.\n";

    const Processor& cpu = m.cpu();
    append_line(out, "cpu", cpu_model_name(cpu.model()));
    append_line(out, "cr0", hex(cpu.cr0(), 8));
    append_line(out, "eflags", hex(cpu.eflags(), 8));

    out += "# configuration registers: reg <index> <value>\n";
    for (unsigned i = 0; i < 256; ++i) {
        auto index = static_cast<std::uint8_t>(i);
        std::uint8_t v = cpu.config_register(index);
        bool mapped = is_config_index(index);
        // All 256 indices are scanned because set_config_register stores any index. Unmapped ones
        // are written only when non-zero. Mapped ones are always written, named in a comment, for
        // example "reg c0 00  # CCR0".
        if (!mapped && v == 0) continue;
        out += "reg ";
        append_hex(out, index, 2);
        out += ' ';
        append_hex(out, v, 2);
        if (mapped) {
            out += "  # ";
            out += config_register_name(index);
        }
        out += '\n';
    }

    const KeyboardController& kbc = m.kbc();
    append_line(out, "kbc-output-port", hex(kbc.output_port(), 2));
    append_line(out, "kbc-ready-delay", std::to_string(kbc.ready_delay()));
    append_line(out, "kbc-fault", kbc_fault_name(kbc.fault()));
    // The byte is written only when the buffer is full. Without the line, the loaded buffer stays
    // as power_on() leaves it.
    if (kbc.output_buffer_full()) append_line(out, "kbc-output-buffer", hex(kbc.output_buffer(), 2));

    append_line(out, "post-last", hex(m.post().last(), 2));
    append_line(out, "post-count", std::to_string(m.post().count()));

    const BoardWiring& w = m.wiring();
    out += "# board wiring: FLSH#, A20M#, KEN# and the A20 gate\n";
    append_line(out, "flsh", wiring_name(w.flsh));
    append_line(out, "a20m", wiring_name(w.a20m));
    append_line(out, "ken", wiring_name(w.ken));
    // The gate is held by the keyboard controller but written with the board wiring.
    append_line(out, "gate", wiring_name(kbc.gate()));

    const Cache& cache = m.cache();
    out += "# on-chip cache: cache-line <slot> <address> <4 bytes> for every valid line;\n"
           "# cache-lru: for each of the 128 sets the way replaced next; cache-counts: hits misses fills invalidations\n";
    for (unsigned slot = 0; slot < Cache::kLines; ++slot) {
        const Cache::Line& l = cache.line(slot);
        // Only valid lines are written. parse_state checks that each address fits its slot's set.
        if (!l.valid) continue;
        out += "cache-line ";
        append_hex(out, slot, 2);
        out += ' ';
        append_hex(out, l.address, 8);
        out += ' ';
        for (std::uint8_t b : l.bytes) append_hex(out, b, 2);
        out += '\n';
    }
    std::string lru;
    for (unsigned set = 0; set < Cache::kSets; ++set) lru += static_cast<char>('0' + cache.lru_way(set));
    // One character per set, '0' plus its way. The line is left out when no set reads '1'.
    if (lru.find('1') != std::string::npos) append_line(out, "cache-lru", lru);
    const Cache::Counters& c = cache.counters();
    append_line(out, "cache-counts", std::to_string(c.hits) + " " + std::to_string(c.misses) + " " +
                                         std::to_string(c.fills) + " " + std::to_string(c.invalidations));

    out += "# diskette drives: drive-a|drive-b <format> <image path, blanks and # as %XX>\n";
    for (unsigned unit = 0; unit < DisketteDrives::kDrives; ++unit) {
        const std::optional<DisketteImage>& image = m.diskettes().image(unit);
        // An empty drive writes no line. parse_state empties both drives first, so a missing line
        // reloads as empty.
        if (!image) continue;
        out += kDriveKeys[unit];
        out += ' ';
        out += image->format->name;
        out += ' ';
        out += encode_path(image->path);
        out += '\n';
    }

    out += "# memory: mem <address> <32 bytes>, for every 32-byte block that is not all zero\n";
    // Pages never written hold nothing but zeros.
    static_assert(Memory::kPageSize % kBlock == 0);
    for (std::uint32_t page = 0; page < Memory::kPages; ++page) {
        const std::uint8_t* bytes = m.memory().page(page);
        // A null page has never been written and holds only zeros, so it is skipped whole.
        if (bytes == nullptr) continue;
        for (std::uint32_t offset = 0; offset < Memory::kPageSize; offset += kBlock) {
            const std::uint8_t* p = bytes + offset;
            if (block_is_zero(p)) continue;
            out += "mem ";
            append_hex(out, page * Memory::kPageSize + offset, 8);
            out += ' ';
            for (std::uint32_t i = 0; i < kBlock; ++i) append_hex(out, p[i], 2);
            out += '\n';
        }
    }
    return out;
}

bool parse_state(std::string_view text, Machine& m, std::string& error) {
    // Everything is parsed into a copy, so that a file with a fault leaves
    // m as it was. Keys the file does not name keep the values power_on()
    // gives them.
    Machine next = m;
    next.power_on();
    // Drives are emptied explicitly, so only the file's drive lines load images.
    for (unsigned unit = 0; unit < DisketteDrives::kDrives; ++unit) next.eject_diskette(unit);

    bool have_version = false;
    // Holds keys allowed only once. std::less<> lets contains take a string_view without building
    // a string.
    std::set<std::string, std::less<>> seen;
    std::vector<bool> reg_seen(256, false);
    // One flag per register index and per memory block, to refuse duplicates.
    std::vector<bool> block_seen(Memory::kSize / kBlock, false);

    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view raw = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        // A last line without a newline is still read. number counts every line, including blank
        // and comment lines, so messages cite the file's own line numbers.
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        ++number;

        std::size_t hash = raw.find('#');
        // '#' begins a comment anywhere on a line, which is why paths are written with '#'
        // escaped.
        if (hash != std::string_view::npos) raw = raw.substr(0, hash);
        std::vector<std::string_view> words = split_words(raw);
        if (words.empty()) continue;
        Line line(number, std::move(words), error);
        std::string_view key = line.key();

        // The version line must be the first line that is not blank or a comment.
        if (!have_version) {
            if (key != kMagic)
                return line.fail("expected the version line \"ulmak-machine " + std::to_string(kVersion) +
                                 "\" before " + quoted(key));
            if (!line.expect_values(1)) return false;
            auto v = line.decimal_value(0, UINT32_MAX);
            if (!v) return false;
            if (*v != kVersion)
                return line.fail("unsupported state file version " + std::to_string(*v) +
                                 " (this program reads version " +
                                 std::to_string(kVersion) + ")");
            have_version = true;
            continue;
        }

        if (key == "reg") {
            if (!line.expect_values(2)) return false;
            auto index = line.hex_value(0, 0xFF);
            if (!index) return false;
            auto value = line.hex_value(1, 0xFF);
            if (!value) return false;
            if (reg_seen[*index]) return line.fail("configuration register " + hex(*index, 2) + " given twice");
            reg_seen[*index] = true;
            // Any index 00 to ff is accepted, matching what format_state may write.
            next.cpu().set_config_register(static_cast<std::uint8_t>(*index), static_cast<std::uint8_t>(*value));
            continue;
        }

        if (key == "mem") {
            if (!line.expect_values(2)) return false;
            auto addr = line.hex_value(0, UINT32_MAX);
            if (!addr) return false;
            // Example: address 40 is accepted and 41 is refused. The next check also requires the
            // whole block to lie inside memory.
            if (*addr % kBlock != 0)
                return line.fail("memory address " + hex(*addr, 8) + " is not a multiple of " +
                                 hex_min_digits(kBlock) + "h");
            if (*addr + kBlock > Memory::kSize)
                return line.fail("memory address " + hex(*addr, 8) + " is beyond the end of memory (" +
                                 hex(Memory::kSize, 8) + ")");
            std::string_view data = line.value(1);
            // Exactly two hex digits per byte, 64 for a block of 32.
            if (data.size() != 2 * kBlock)
                return line.fail("memory line needs " + std::to_string(2 * kBlock) + " hexadecimal digits, found " +
                                 std::to_string(data.size()));
            std::uint8_t block[kBlock];
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                int hi = hex_digit(data[2 * i]);
                int lo = hex_digit(data[2 * i + 1]);
                if (hi < 0 || lo < 0) return line.fail("bad hexadecimal digit in the memory line for " + hex(*addr, 8));
                block[i] = static_cast<std::uint8_t>(hi << 4 | lo);
            }
            // Block number = address / 32, used for the duplicate check.
            auto b = static_cast<std::size_t>(*addr / kBlock);
            if (block_seen[b]) return line.fail("memory block " + hex(*addr, 8) + " given twice");
            block_seen[b] = true;
            for (std::uint32_t i = 0; i < kBlock; ++i)
                next.memory().write(static_cast<std::uint32_t>(*addr) + i, block[i]);
            continue;
        }

        if (key == kDriveKeys[0] || key == kDriveKeys[1]) {
            // The duplicate check comes before the value count, so a repeated drive key is
            // reported as given twice even when its values are malformed.
            if (seen.contains(key)) return line.fail(quoted(key) + " given twice");
            seen.emplace(key);
            if (!line.expect_values(2)) return false;
            const DisketteFormat* format = diskette_format_by_name(line.value(0));
            if (format == nullptr)
                return line.fail("unknown diskette format " + quoted(line.value(0)) +
                                 " (360k, 720k, 1.2m, 1.44m or 2.88m)");
            std::optional<std::string> path = decode_path(line.value(1));
            if (!path) return line.fail("bad %XX escape in the image path " + quoted(line.value(1)));
            // Only absolute paths are accepted, so the image does not depend on the working
            // folder.
            if (path->empty() || path->front() != '/')
                return line.fail("the image path " + quoted(std::string_view(*path)) + " is not absolute");
            next.load_diskette(key == kDriveKeys[0] ? 0 : 1, std::move(*path), format);
            continue;
        }

        if (key == "cache-line") {
            if (!line.expect_values(3)) return false;
            auto slot = line.hex_value(0, Cache::kLines - 1);
            if (!slot) return false;
            auto addr = line.hex_value(1, UINT32_MAX);
            if (!addr) return false;
            if (*addr % Cache::kLineBytes != 0)
                return line.fail("cache line address " + hex(*addr, 8) + " is not a multiple of 4");
            // A slot belongs to set slot % kSets, and the address must map to that same set.
            if (Cache::set_of(static_cast<std::uint32_t>(*addr)) != *slot % Cache::kSets)
                return line.fail("cache line " + hex(*addr, 8) + " cannot be in slot " + hex(*slot, 2) +
                                 " (its set is " + hex(Cache::set_of(static_cast<std::uint32_t>(*addr)), 2) + ")");
            std::string_view data = line.value(2);
            if (data.size() != 2 * Cache::kLineBytes)
                return line.fail("cache line needs 8 hexadecimal digits, found " + std::to_string(data.size()));
            Cache::Line l{true, static_cast<std::uint32_t>(*addr), {}};
            for (unsigned i = 0; i < Cache::kLineBytes; ++i) {
                int hi = hex_digit(data[2 * i]);
                int lo = hex_digit(data[2 * i + 1]);
                if (hi < 0 || lo < 0) return line.fail("bad hexadecimal digit in the cache line for " + hex(*addr, 8));
                l.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
            }
            Cache::Line& target = next.cache().line(static_cast<unsigned>(*slot));
            if (target.valid) return line.fail("cache slot " + hex(*slot, 2) + " given twice");
            // A slot already filled, or an address already held in another slot, is refused. find
            // returns a negative number when the address is absent.
            if (next.cache().find(l.address) >= 0)
                return line.fail("cache line " + hex(*addr, 8) + " given twice");
            target = l;
            continue;
        }

        if (key == "cache-counts") {
            if (seen.contains(key)) return line.fail(quoted(key) + " given twice");
            seen.emplace(key);
            if (!line.expect_values(4)) return false;
            std::uint64_t v[4];
            for (std::size_t i = 0; i < 4; ++i) {
                auto n = line.decimal_value(i, UINT64_MAX);
                if (!n) return false;
                v[i] = *n;
            }
            // The four decimal numbers load in file order: hits, misses, fills, invalidations.
            next.cache().counters() = Cache::Counters{v[0], v[1], v[2], v[3]};
            continue;
        }

        // Every other key appears at most once and takes one value.
        if (key == kMagic || seen.contains(key)) return line.fail(quoted(key) + " given twice");
        static constexpr std::string_view kSingle[] = {"cpu",       "cr0",       "eflags",    "kbc-output-port",
                                                       "kbc-ready-delay", "kbc-fault", "kbc-output-buffer",
                                                       "post-last", "post-count", "flsh", "a20m", "ken",
                                                       "gate", "cache-lru"};
        // An unknown key is refused before its values are checked.
        if (std::find(std::begin(kSingle), std::end(kSingle), key) == std::end(kSingle))
            return line.fail("unknown key " + quoted(key));
        // Marked as seen before the value count, so a second occurrence is always reported as
        // given twice.
        seen.emplace(key);
        if (!line.expect_values(1)) return false;

        if (key == "cpu") {
            auto model = cpu_model_from_name(line.value(0));
            if (!model) return line.fail("unknown processor " + quoted(line.value(0)) + " (ulmak or 486)");
            next.cpu().set_model(*model);
        } else if (key == "cr0") {
            auto v = line.hex_value(0, UINT32_MAX);
            if (!v) return false;
            // write_cr0 sets the ET bit, so "cr0 00000000" loads as 00000010.
            next.cpu().write_cr0(static_cast<std::uint32_t>(*v));
        } else if (key == "eflags") {
            auto v = line.hex_value(0, UINT32_MAX);
            if (!v) return false;
            // set_eflags sets reserved bit 1, so "eflags 0" loads as 00000002.
            next.cpu().set_eflags(static_cast<std::uint32_t>(*v));
        } else if (key == "kbc-output-port") {
            auto v = line.hex_value(0, 0xFF);
            if (!v) return false;
            next.kbc().set_output_port(static_cast<std::uint8_t>(*v));
        } else if (key == "kbc-ready-delay") {
            auto v = line.decimal_value(0, UINT32_MAX);
            if (!v) return false;
            next.kbc().set_ready_delay(static_cast<std::uint32_t>(*v));
        } else if (key == "kbc-fault") {
            auto f = kbc_fault_from_name(line.value(0));
            if (!f)
                return line.fail("unknown keyboard controller fault " + quoted(line.value(0)) +
                                 " (none, never-ready or never-answers)");
            next.kbc().set_fault(*f);
        } else if (key == "kbc-output-buffer") {
            auto v = line.hex_value(0, 0xFF);
            if (!v) return false;
            next.kbc().put_output_byte(static_cast<std::uint8_t>(*v));
        } else if (key == "flsh") {
            auto w = flsh_wiring_from_name(line.value(0));
            if (!w) return line.fail("unknown FLSH# wiring " + quoted(line.value(0)) + " (none or dma)");
            next.wiring().flsh = *w;
        } else if (key == "a20m") {
            auto w = a20m_wiring_from_name(line.value(0));
            if (!w) return line.fail("unknown A20M# wiring " + quoted(line.value(0)) + " (none or gate)");
            next.wiring().a20m = *w;
        } else if (key == "ken") {
            auto w = ken_wiring_from_name(line.value(0));
            if (!w) return line.fail("unknown KEN# wiring " + quoted(line.value(0)) + " (none or board)");
            next.wiring().ken = *w;
        } else if (key == "gate") {
            auto w = gate_wiring_from_name(line.value(0));
            if (!w) return line.fail("unknown A20 gate wiring " + quoted(line.value(0)) + " (8042, masked or unmasked)");
            next.kbc().set_gate(*w);
        } else if (key == "cache-lru") {
            std::string_view bits = line.value(0);
            // Needs exactly one '0' or '1' for each set.
            if (bits.size() != Cache::kSets || bits.find_first_not_of("01") != std::string_view::npos)
                return line.fail("cache-lru needs " + std::to_string(Cache::kSets) + " digits 0 or 1");
            for (unsigned set = 0; set < Cache::kSets; ++set) next.cache().set_lru_way(set, bits[set] == '1' ? 1 : 0);
        } else if (key == "post-last" || key == "post-count") {
            bool last = key == "post-last";
            auto v = last ? line.hex_value(0, 0xFF) : line.decimal_value(0, UINT64_MAX);
            if (!v) return false;
            // Each restore keeps the other value, so post-last and post-count may appear in either
            // order.
            if (last)
                next.post().restore(static_cast<std::uint8_t>(*v), next.post().count());
            else
                next.post().restore(next.post().last(), *v);
        }
    }

    // Text that is empty or holds only comments never reaches a version line.
    if (!have_version) {
        error = "line 1: missing the version line \"ulmak-machine " + std::to_string(kVersion) + "\"";
        return false;
    }
    // m changes only here, after every line has been accepted.
    m = std::move(next);
    return true;
}

// --- where the file lives ---------------------------------------------------------

std::filesystem::path state_path_from_env() {
    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v != nullptr ? std::string_view(v) : std::string_view{};
    };
    // ULMAK_MACHINE is taken as given, even when relative.
    if (auto p = env("ULMAK_MACHINE"); !p.empty()) return std::filesystem::path(p);
    // A relative XDG_STATE_HOME is invalid and ignored, as for every XDG
    // base directory variable.
    if (auto p = env("XDG_STATE_HOME"); !p.empty() && p.front() == '/')
        return std::filesystem::path(p) / "ulmak" / "machine.state";
    // Used only when ULMAK_MACHINE and a usable absolute XDG_STATE_HOME are both absent.
    if (auto p = env("HOME"); !p.empty())
        return std::filesystem::path(p) / ".local" / "state" / "ulmak" / "machine.state";
    // The empty path makes StateFile::open report that no place is known.
    return {};
}

// --- the locked file ----------------------------------------------------------------

namespace {

// Owns one descriptor and closes it on destruction. release hands it over without closing it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string errno_text(int err) {
    return std::strerror(err);
}

// Creates every missing folder of dir, private to the user.
bool make_folders(const std::filesystem::path& dir, int& err, std::filesystem::path& failed) {
    if (dir.empty()) return true;
    std::filesystem::path p;
    for (const auto& part : dir) {
        p /= part;
        // Walks from the first component down, creating each missing folder. EEXIST counts as
        // success. Folders that already exist keep their own mode.
        if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) continue;
        err = errno;
        failed = p;
        return false;
    }
    return true;
}

// Reads to the end of the file, or until out holds `most` bytes.
bool read_all(int fd, std::string& out, std::uint64_t most, int& err) {
    // Reads in 64 KiB pieces and retries reads cut by signals. Stopping at `most` lets a caller
    // pass one more than its limit to notice a longer file.
    char buf[65536];
    while (out.size() < most) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, most - out.size()));
        ssize_t n = ::read(fd, buf, want);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// The file's identity and its last change of any kind (contents, name,
// links, mode): a save may be left out only while none of them moved.
template <class OnDisk>
void note_identity(const struct ::stat& st, OnDisk& d) {
    // st_ctim moves on any write, rename, link or mode change, so equal values mean the file was
    // not touched.
    d.device = st.st_dev;
    d.inode = st.st_ino;
    d.size = static_cast<std::uint64_t>(st.st_size);
    d.changed_sec = st.st_ctim.tv_sec;
    d.changed_nsec = st.st_ctim.tv_nsec;
}

bool write_all(int fd, std::string_view data, int& err) {
    while (!data.empty()) {
        // Loops because write may take only part of the data, and retries after a signal.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// --- the largest file ---------------------------------------------------------------

std::uint64_t state_file_max_bytes() {
    // The fullest machine format_state can write: every memory block and
    // every cache line in use, every register given, both drives holding an
    // image whose path of PATH_MAX bytes is written all in %XX escapes,
    // and the few single lines and comments, counted generously. Twice
    // that leaves room for a file written or edited by hand (CR LF, wider
    // spacing, comments of its own).
    constexpr std::uint64_t kMemLine = 4 + 8 + 1 + 2 * kBlock + 1;
    // "cache-line ", the slot, a space, 8 address digits, a space, 8 data digits and a newline.
    constexpr std::uint64_t kCacheLine = 11 + 2 + 1 + 8 + 1 + 2 * Cache::kLineBytes + 1;
    constexpr std::uint64_t kRegLine = 64;
    // 16 characters for the key and format, and 3 characters ("%XX") for each byte of a 4096-byte
    // path.
    constexpr std::uint64_t kDriveLine = 16 + 3 * 4096 + 1;
    constexpr std::uint64_t kTheRest = 64 * 1024;
    constexpr std::uint64_t kFullest = (Memory::kSize / kBlock) * kMemLine + Cache::kLines * kCacheLine +
                                       256 * kRegLine + DisketteDrives::kDrives * kDriveLine + kTheRest;
    // The limit is checked both against fstat's size and against the bytes actually read.
    return 2 * kFullest;
}

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows at most

// The file a state path stands for: itself, or where the chain of symbolic
// links it starts leads. That file is locked, read and replaced; the links
// are left as they are. False (ELOOP in err) for a chain that does not end.
bool follow_links(const std::filesystem::path& given, std::filesystem::path& file, int& err) {
    file = given;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        // Stops at the first path that is not a link, including one that does not exist. open then
        // finds it missing.
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(file, ec);
        // Up to kMaxLinks links are followed. The next link is refused with ELOOP.
        if (ec || hops == kMaxLinks) {
            err = ec ? ec.value() : ELOOP;
            return false;
        }
        // A relative target is resolved against the link's own folder: link /s/m pointing to x
        // leads to /s/x.
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
}

// The pattern of the temporary files a save writes for file.
std::string temporary_prefix(const std::filesystem::path& file) {
    // Example: "machine.state" gives ".machine.state.", to which mkostemp's six characters are
    // appended.
    return "." + file.filename().string() + ".";
}
constexpr std::string_view kTemporaryTail = "XXXXXX";

// Removes the temporary files of saves of file that never finished (the
// program was killed while it saved). Only a holder of the lock saves,
// so with the lock held none of them is in use. A temporary file is known
// by all that mkstemp makes it: the name "." file "." and six letters or
// digits, a regular file of this user with the mode 0600; anything else
// is left alone.
void remove_stale_temporaries(const std::filesystem::path& file) {
    const std::string prefix = temporary_prefix(file);
    // A bare file name lives in the current folder.
    const std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    std::error_code ec;
    // A folder that cannot be listed stops the scan without an error.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.size() != prefix.size() + kTemporaryTail.size() || !n.starts_with(prefix)) continue;
        bool made_by_mkstemp = std::all_of(n.begin() + static_cast<std::ptrdiff_t>(prefix.size()), n.end(),
                                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        struct stat st {};
        if (!made_by_mkstemp || ::lstat(it->path().c_str(), &st) != 0) continue;
        // lstat leaves symbolic links unfollowed. Only regular files owned by the effective user
        // with mode 0600 are unlinked.
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600)
            ::unlink(it->path().c_str());
    }
}

// A new temporary file beside file, private to the user; -1 (errno set)
// when the folder takes none.
int create_temporary(const std::filesystem::path& file, std::string& tmp) {
    std::filesystem::path dir = file.parent_path();
    tmp = (dir / (temporary_prefix(file) + std::string(kTemporaryTail))).string();
    // mkostemp replaces the XXXXXX in tmp's own buffer, so tmp holds the real name afterward.
    return ::mkostemp(tmp.data(), O_CLOEXEC);
}

}  // namespace

// The steps run in a fixed order: folders, links, lock, then removal of stale temporaries under
// the lock, the read, and finally the temporary file. Any failure returns null with error set and
// leaves no lock held.
std::unique_ptr<StateFile> StateFile::open(const std::filesystem::path& path, Machine& m, std::string& error,
                                           bool for_saving) {
    if (path.empty()) {
        error = "no machine state file: set ULMAK_MACHINE, or HOME for the default place";
        return nullptr;
    }
    const std::string name = path.string();

    int err = 0;
    std::filesystem::path failed;
    if (!make_folders(path.parent_path(), err, failed)) {
        error = "cannot create folder " + failed.string() + " for machine state file " + name + ": " + errno_text(err);
        return nullptr;
    }
    std::filesystem::path file;
    if (!follow_links(path, file, err)) {
        error = "cannot read machine state file " + name + ": " + errno_text(err);
        return nullptr;
    }

    // The state file is replaced by rename on every save, so the lock is
    // held on a file of its own beside it.
    std::string lock_name = file.string() + ".lock";
    // The lock file stays on disk after use. Only the flock on it excludes other programs.
    Fd lock(::open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        error = "cannot lock machine state file " + name + ": " + lock_name + ": " + errno_text(errno);
        return nullptr;
    }
    int rc;
    // LOCK_NB makes a second program fail at once instead of waiting. A call cut short by a signal
    // is retried.
    do rc = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK)
            error = "machine state file " + name + " is in use by another program";
        else
            error = "cannot lock machine state file " + name + ": " + errno_text(errno);
        return nullptr;
    }
    remove_stale_temporaries(file);

    std::optional<OnDisk> on_disk;
    // Not waiting on the open: a FIFO put in the file's place is refused
    // below like every other file that is not a regular one.
    Fd in(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    auto cannot_read = [&](const std::string& why) {
        error = "cannot read machine state file " + name + ": " + why;
        return nullptr;
    };
    if (in.get() < 0) {
        // A missing file means a fresh machine. on_disk stays empty, so the first save always
        // writes.
        if (errno != ENOENT) return cannot_read(errno_text(errno));
        m.power_on();  // no file yet: a machine just switched on
    } else {
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return cannot_read(errno_text(errno));
        if (S_ISDIR(st.st_mode)) return cannot_read(errno_text(EISDIR));
        if (!S_ISREG(st.st_mode)) return cannot_read("not a regular file");
        const std::uint64_t most = state_file_max_bytes();
        std::string text;
        // A file already over the limit by its size is not read. Otherwise up to most + 1 bytes
        // are read, to catch a file that grew after fstat.
        if (static_cast<std::uint64_t>(st.st_size) <= most && !read_all(in.get(), text, most + 1, err))
            return cannot_read(errno_text(err));
        if (static_cast<std::uint64_t>(st.st_size) > most || text.size() > most)
            return cannot_read(std::to_string(std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size),
                                                                      text.size())) +
                               " bytes, more than any machine's state takes (at most " + std::to_string(most) +
                               " bytes)");
        std::string why;
        // parse_state changes m only when the whole text is accepted.
        if (!parse_state(text, m, why)) return cannot_read(why);
        on_disk.emplace();
        on_disk->text = std::move(text);
        // The identity comes from the descriptor that was read, so it matches the bytes held in
        // text.
        note_identity(st, *on_disk);
    }

    // The temporary file of the save is made now: a folder that cannot
    // take it refuses the run before the program changes anything that
    // would then be lost.
    std::string tmp;
    // A run that will not save makes no temporary file.
    Fd tmp_fd(for_saving ? create_temporary(file, tmp) : -1);
    if (for_saving && tmp_fd.get() < 0) {
        error = "cannot write machine state file " + name + ": " + errno_text(errno);
        return nullptr;
    }
    // The StateFile takes over the lock and temporary descriptors. Its destructor closes the lock,
    // which releases the flock.
    std::unique_ptr<StateFile> state(new StateFile(file, name, lock.release(), tmp_fd.release(), std::move(tmp)));
    state->on_disk_ = std::move(on_disk);
    return state;
}

bool StateFile::unchanged_on_disk(const std::string& text) const {
    // Equal text alone is not enough: the file must also not have been touched since it was read
    // or written.
    if (!on_disk_ || on_disk_->text != text) return false;
    struct ::stat st {};
    // path_ is the resolved file, the same one open read and save replaces.
    if (::stat(path_.c_str(), &st) != 0) return false;
    OnDisk now;
    note_identity(st, now);
    return now.device == on_disk_->device && now.inode == on_disk_->inode && now.size == on_disk_->size &&
           now.changed_sec == on_disk_->changed_sec && now.changed_nsec == on_disk_->changed_nsec;
}

StateFile::~StateFile() {
    // The unused temporary is removed before the lock is released.
    discard_temporary();
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

void StateFile::discard_temporary() {
    if (tmp_fd_ < 0) return;
    ::close(tmp_fd_);
    ::unlink(tmp_path_.c_str());
    // Marks the temporary as gone, so the next save creates a new one.
    tmp_fd_ = -1;
}

bool StateFile::save(const Machine& m, std::string& error) {
    // A machine that did not change is not written again: the file holds
    // it already, durably.
    std::string text = format_state(m);
    if (unchanged_on_disk(text)) {
        // The prepared temporary is not needed and is removed.
        discard_temporary();
        return true;
    }

    auto fail = [&](int err) {
        error = "cannot write machine state file " + name_ + ": " + errno_text(err);
        return false;
    };
    // The temporary file made at open, or a new one for a save after it.
    if (tmp_fd_ < 0) {
        // After a save, or a run opened without one, a new temporary file is made here.
        tmp_fd_ = create_temporary(path_, tmp_path_);
        if (tmp_fd_ < 0) return fail(errno);
    }

    int err = 0;
    bool ok = write_all(tmp_fd_, text, err);
    if (ok) {
        int rc;
        // The data is synced before the rename, so the name never points at contents that are only
        // partly on disk.
        do rc = ::fsync(tmp_fd_);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) ok = false, err = errno;
    }
    if (ok) {
        // exchange marks the descriptor closed even when close fails.
        int rc = ::close(std::exchange(tmp_fd_, -1));
        if (rc != 0) ok = false, err = errno;
    }
    // rename replaces the resolved file in one step. Any links leading to it stay as they were.
    if (ok && ::rename(tmp_path_.c_str(), path_.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        if (tmp_fd_ >= 0) ::close(std::exchange(tmp_fd_, -1));
        ::unlink(tmp_path_.c_str());
        return fail(err);
    }

    // Make the rename itself durable; the new file is in place either way.
    std::filesystem::path dir = path_.parent_path();
    Fd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Failure to sync the folder is not reported.
    if (dfd.get() >= 0) ::fsync(dfd.get());
    // What the file now holds, for the next save (a rename changes the
    // file's ctime, so it is looked at in its place).
    on_disk_.reset();
    struct ::stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        on_disk_.emplace();
        on_disk_->text = std::move(text);
        note_identity(st, *on_disk_);
    }
    return true;
}

}  // namespace ulmak
