/*
 * Turns a Machine into a line-oriented text and back. format_state writes a version line followed
 * by key/value lines for the processor, configuration registers, 8042, POST code, wiring, cache,
 * diskette drives and memory blocks that are not all zero. parse_state first strips each line's
 * '#' comment, then splits the rest into blank-separated words. A Line wraps those words, checks
 * how many values follow the key and what numbers they hold, and writes a "line N: ..." message
 * into the caller's error string. Values go into a copy of the machine that has been powered on
 * and emptied of diskettes, and the caller's machine is replaced only after the whole text has
 * been read.
 */
#include "board/state_text.h"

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

#include "board/shown.h"

namespace ulmak {

namespace {

// These two values form the first non-comment line of every file; parse_state rejects any other
// key before it and any version number other than kVersion.
constexpr std::string_view kMagic = "ulmak-machine";
constexpr std::uint32_t kVersion = 1;
// Both writing and reading need memory addresses aligned to kBlock, and a block's data is 2 *
// kBlock hexadecimal digits, 64 for 32 bytes.
constexpr std::uint32_t kBlock = 32;  // bytes of memory on one "mem" line

// --- writing ------------------------------------------------------------------

void append_hex(std::string& out, std::uint64_t v, int digits) {
    // Writes exactly `digits` lowercase digits, most significant first, and drops any higher bits;
    // v = 1A3h with digits 2 gives "a3".
    static constexpr char kDigits[] = "0123456789abcdef";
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

// Reads kBlock bytes from p, so the caller must have that many.
bool block_is_zero(const std::uint8_t* p) {
    return std::all_of(p, p + kBlock, [](std::uint8_t b) { return b == 0; });
}

// --- reading ------------------------------------------------------------------

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A word of the file as a message shows it: a long one cut to its start,
// so that one bad word does not make a message of megabytes; control
// characters as <xNN>, so that none reaches the terminal.
std::string shown(std::string_view s) {
    // A 50-character word shows as its first 40 characters followed by "...".
    constexpr std::size_t kMost = 40;
    std::string out = shown_text(s.substr(0, kMost));
    if (s.size() > kMost) out += "...";
    return out;
}

std::string quoted(std::string_view s) {
    std::string q = "\"";
    q += shown(s);
    q += '"';
    return q;
}

// Counts digits up while bits remain above them, with at least 1 and at most 16; 20h needs 2
// digits ("20"), and 0 gives "0".
std::string hex_min_digits(std::uint64_t v) {
    int digits = 1;
    while (digits < 16 && (v >> (4 * digits)) != 0) ++digits;
    return hex(v, digits);
}

// Accepts either case; -1 marks a character that is not a hexadecimal digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line of the file being parsed: its words and how to report on it.
class Line {
public:
    // words must not be empty, because key() reads words_[0]; parse_state skips blank lines before
    // it builds a Line. error is held by reference, so every failure lands in the caller's string.
    Line(std::size_t number, std::vector<std::string_view> words, std::string& error)
        : number_(number), words_(std::move(words)), error_(error) {}

    std::string_view key() const { return words_[0]; }

    // Replaces any earlier message and returns false, so a check can end with "return
    // line.fail(...)".
    bool fail(const std::string& reason) {
        error_ = "line " + std::to_string(number_) + ": " + reason;
        return false;
    }

    // The key must be followed by exactly n values.
    bool expect_values(std::size_t n) {
        // A surplus is reported by naming the first extra word: "cr0 1 2" with n = 1 names
        // words_[2], which is "2".
        std::size_t have = words_.size() - 1;
        if (have == n) return true;
        if (have < n) return fail("missing value for " + quoted(key()));
        return fail("unexpected " + quoted(words_[n + 1]) + " after the value of " + quoted(key()));
    }

    // i counts from 0 after the key; expect_values must have confirmed the count first.
    std::string_view value(std::size_t i) const { return words_[i + 1]; }

    // Digits of either case with no prefix; an empty word is bad. The overflow check comes before
    // the shift that would lose bits, so a too-long word is reported as out of range as soon as it
    // overflows, before its later characters are looked at. With max FFh, "100" gives 100h > FFh
    // and "at most ff".
    std::optional<std::uint64_t> hex_value(std::size_t i, std::uint64_t max) {
        std::string_view w = value(i);
        std::uint64_t v = 0;
        bool ok = !w.empty();
        for (char c : w) {
            int d = hex_digit(c);
            if (d < 0) {
                ok = false;
                break;
            }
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

    // digits_only rejects a sign, blanks and an empty word, none of which the range check would
    // catch. An all-digit word too large for 64 bits comes back from from_chars as
    // result_out_of_range and is reported as out of range rather than as a bad number.
    std::optional<std::uint64_t> decimal_value(std::size_t i, std::uint64_t max) {
        std::string_view w = value(i);
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        bool digits_only = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits_only || (ec != std::errc{} && ec != std::errc::result_out_of_range) || end != w.data() + w.size()) {
            fail("bad decimal number " + quoted(w) + " for " + quoted(key()));
            return std::nullopt;
        }
        if (ec == std::errc::result_out_of_range || v > max) return out_of_range(w, max, false);
        return v;
    }

private:
    // Gives the limit in the base the value was written in, so a hex field with max FFh says "at
    // most ff".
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
        if (b <= 0x20 || b == 0x7F || c == '#' || c == '%') {
            out += '%';
            append_hex(out, b, 2);
        } else {
            out += c;
        }
    }
    return out;
}

// Either case of hex digit is taken after '%'; any other byte is copied as it stands.
std::optional<std::string> decode_path(std::string_view word) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            out += word[i];
            continue;
        }
        // Fewer than two characters left after the '%': in "/x%2", the '%' at index 2 has i + 2 =
        // 4, which is not below the size of 4.
        if (i + 2 >= word.size()) return std::nullopt;
        int hi = hex_digit(word[i + 1]), lo = hex_digit(word[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    return out;
}

// Indexed by drive unit; parse_state maps drive-a to unit 0 and drive-b to unit 1.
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
    out += "# Simulated Ulmak board. Inspect and change it with ulmak-board.\n";

    const Processor& cpu = m.cpu();
    append_line(out, "cpu", cpu_model_name(cpu.model()));
    append_line(out, "cr0", hex(cpu.cr0(), 8));
    append_line(out, "eflags", hex(cpu.eflags(), 8));

    out += "# configuration registers: reg <index> <value>\n";
    // All 256 indices are visited. Mapped ones are always written, with their name after a '#'
    // that the parser strips; unmapped ones are written only when they are not zero.
    for (unsigned i = 0; i < 256; ++i) {
        auto index = static_cast<std::uint8_t>(i);
        std::uint8_t v = cpu.config_register(index);
        bool mapped = is_config_index(index);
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
    // The buffer byte appears only while the buffer is full; parse_state calls put_output_byte
    // only when the line is present.
    if (kbc.output_buffer_full()) append_line(out, "kbc-output-buffer", hex(kbc.output_buffer(), 2));

    append_line(out, "post-last", hex(m.post().last(), 2));
    append_line(out, "post-count", std::to_string(m.post().count()));

    const BoardWiring& w = m.wiring();
    out += "# board wiring: FLSH#, A20M#, KEN# and the A20 gate\n";
    append_line(out, "flsh", wiring_name(w.flsh));
    append_line(out, "a20m", wiring_name(w.a20m));
    append_line(out, "ken", wiring_name(w.ken));
    append_line(out, "gate", wiring_name(kbc.gate()));

    const Cache& cache = m.cache();
    out += "# on-chip cache: cache-line <slot> <address> <4 bytes> for every valid line;\n"
           "# cache-lru: for each of the 128 sets the way replaced next; cache-counts: hits misses fills invalidations\n";
    // Only valid lines are written, by slot, so parse_state rebuilds exactly the lines that held
    // data.
    for (unsigned slot = 0; slot < Cache::kLines; ++slot) {
        const Cache::Line& l = cache.line(slot);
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
    // One character per set, '0' plus the way; the line is left out when no set has way 1.
    for (unsigned set = 0; set < Cache::kSets; ++set) lru += static_cast<char>('0' + cache.lru_way(set));
    if (lru.find('1') != std::string::npos) append_line(out, "cache-lru", lru);
    const Cache::Counters& c = cache.counters();
    append_line(out, "cache-counts", std::to_string(c.hits) + " " + std::to_string(c.misses) + " " +
                                         std::to_string(c.fills) + " " + std::to_string(c.invalidations));

    out += "# diskette drives: drive-a|drive-b <format> <image path, blanks and # as %XX>\n";
    for (unsigned unit = 0; unit < DisketteDrives::kDrives; ++unit) {
        const std::optional<DisketteImage>& image = m.diskettes().image(unit);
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
    // A page that page() returns as null is skipped, and so is every all-zero block inside a page
    // that exists.
    for (std::uint32_t page = 0; page < Memory::kPages; ++page) {
        const std::uint8_t* bytes = m.memory().page(page);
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
    // The order matters: copy, power on, then eject both drives, so afterwards a drive holds an
    // image only if the file names it.
    next.power_on();
    for (unsigned unit = 0; unit < DisketteDrives::kDrives; ++unit) next.eject_diskette(unit);

    bool have_version = false;
    // std::less<> lets contains() take the string_view key without building a std::string.
    std::set<std::string, std::less<>> seen;
    // One flag per register index and one per memory block catch duplicates, which would otherwise
    // silently override an earlier line.
    std::vector<bool> reg_seen(256, false);
    std::vector<bool> block_seen(Memory::kSize / kBlock, false);

    // Blank and comment lines are counted too, so "line N" matches what an editor shows.
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view raw = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        // A last line without '\n' is still read; pos jumps to the end.
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        ++number;

        std::size_t hash = raw.find('#');
        // Everything from the first '#' on is dropped before the split, which is why encode_path
        // escapes '#'.
        if (hash != std::string_view::npos) raw = raw.substr(0, hash);
        std::vector<std::string_view> words = split_words(raw);
        if (words.empty()) continue;
        Line line(number, std::move(words), error);
        std::string_view key = line.key();

        if (!have_version) {
            if (key != kMagic)
                return line.fail("expected the version line \"ulmak-machine " + std::to_string(kVersion) +
                                 "\" before " + quoted(key));
            if (!line.expect_values(1)) return false;
            // A version above UINT32_MAX is reported as out of range; a smaller one that is not
            // kVersion is reported as unsupported.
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
            // hex_value capped *index at FFh, so it always falls within reg_seen's 256 entries.
            if (reg_seen[*index]) return line.fail("configuration register " + hex(*index, 2) + " given twice");
            reg_seen[*index] = true;
            next.cpu().set_config_register(static_cast<std::uint8_t>(*index), static_cast<std::uint8_t>(*value));
            continue;
        }

        if (key == "mem") {
            if (!line.expect_values(2)) return false;
            auto addr = line.hex_value(0, UINT32_MAX);
            if (!addr) return false;
            // The checks run in this order: alignment, end of memory, digit count, digits,
            // duplicate. Memory is written only after all of them pass.
            if (*addr % kBlock != 0)
                return line.fail("memory address " + hex(*addr, 8) + " is not a multiple of " +
                                 hex_min_digits(kBlock) + "h");
            // addr is at most UINT32_MAX, so adding kBlock cannot overflow 64 bits. The last block
            // accepted starts at kSize - kBlock.
            if (*addr + kBlock > Memory::kSize)
                return line.fail("memory address " + hex(*addr, 8) + " is beyond the end of memory (" +
                                 hex(Memory::kSize, 8) + ")");
            std::string_view data = line.value(1);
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
            // The block number is the aligned address divided by the block size; address 40h is
            // block 2.
            auto b = static_cast<std::size_t>(*addr / kBlock);
            if (block_seen[b]) return line.fail("memory block " + hex(*addr, 8) + " given twice");
            block_seen[b] = true;
            for (std::uint32_t i = 0; i < kBlock; ++i)
                next.memory().write(static_cast<std::uint32_t>(*addr) + i, block[i]);
            continue;
        }

        if (key == kDriveKeys[0] || key == kDriveKeys[1]) {
            // The duplicate check runs before the count check, so a repeated drive key is reported
            // as given twice even if its values are malformed.
            if (seen.contains(key)) return line.fail(quoted(key) + " given twice");
            seen.emplace(key);
            if (!line.expect_values(2)) return false;
            const DisketteFormat* format = diskette_format_by_name(line.value(0));
            if (format == nullptr)
                return line.fail("unknown diskette format " + quoted(line.value(0)) +
                                 " (360k, 720k, 1.2m, 1.44m or 2.88m)");
            std::optional<std::string> path = decode_path(line.value(1));
            if (!path) return line.fail("bad %XX escape in the image path " + quoted(line.value(1)));
            // After decoding, an empty path or one not starting with '/' is refused.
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
            // A slot belongs to set slot mod kSets, and the address's own set must match it; with
            // 128 sets, slot 85h sits in set 05h.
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
            // Two things are refused: a slot filled by an earlier line, and an address already
            // cached in some other slot, which find() reports as a non-negative index.
            if (target.valid) return line.fail("cache slot " + hex(*slot, 2) + " given twice");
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
                // Each counter takes the full 64-bit range, in decimal.
                auto n = line.decimal_value(i, UINT64_MAX);
                if (!n) return false;
                v[i] = *n;
            }
            next.cache().counters() = Cache::Counters{v[0], v[1], v[2], v[3]};
            continue;
        }

        // Every other key appears at most once and takes one value.
        if (key == kMagic || seen.contains(key)) return line.fail(quoted(key) + " given twice");
        static constexpr std::string_view kSingle[] = {"cpu",       "cr0",       "eflags",    "kbc-output-port",
                                                       "kbc-ready-delay", "kbc-fault", "kbc-output-buffer",
                                                       "post-last", "post-count", "flsh", "a20m", "ken",
                                                       "gate", "cache-lru"};
        // A key that is not in kSingle is refused as unknown. Since it is never added to seen, it
        // can never be reported as repeated.
        if (std::find(std::begin(kSingle), std::end(kSingle), key) == std::end(kSingle))
            return line.fail("unknown key " + quoted(key));
        seen.emplace(key);
        if (!line.expect_values(1)) return false;

        if (key == "cpu") {
            auto model = cpu_model_from_name(line.value(0));
            if (!model) return line.fail("unknown processor " + quoted(line.value(0)) + " (ulmak or 486)");
            next.cpu().set_model(*model);
        } else if (key == "cr0") {
            auto v = line.hex_value(0, UINT32_MAX);
            if (!v) return false;
            const auto cr0 = static_cast<std::uint32_t>(*v);
            // cr0_refusal returns a reason or null, and a non-null reason rejects the value before
            // it reaches the processor.
            if (const char* why = Machine::cr0_refusal(cr0))
                return line.fail("CR0 " + hex(cr0, 8) + " " + why + ", which a 486 refuses");
            next.cpu().write_cr0(cr0);
        } else if (key == "eflags") {
            auto v = line.hex_value(0, UINT32_MAX);
            if (!v) return false;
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
            // The line needs exactly kSets characters, each '0' or '1'; '1' selects way 1 and '0'
            // way 0.
            if (bits.size() != Cache::kSets || bits.find_first_not_of("01") != std::string_view::npos)
                return line.fail("cache-lru needs " + std::to_string(Cache::kSets) + " digits 0 or 1");
            for (unsigned set = 0; set < Cache::kSets; ++set) next.cache().set_lru_way(set, bits[set] == '1' ? 1 : 0);
        } else if (key == "post-last" || key == "post-count") {
            bool last = key == "post-last";
            auto v = last ? line.hex_value(0, 0xFF) : line.decimal_value(0, UINT64_MAX);
            if (!v) return false;
            // Each key restores both fields, taking the other one from next as it stands, so the
            // two lines can come in either order; "post-count 7" and then "post-last 3" end as
            // restore(3, 7).
            if (last)
                next.post().restore(static_cast<std::uint8_t>(*v), next.post().count());
            else
                next.post().restore(next.post().last(), *v);
        }
    }

    if (!have_version) {
        error = "line 1: missing the version line \"ulmak-machine " + std::to_string(kVersion) + "\"";
        return false;
    }
    // This is the only point where m changes; every earlier return leaves it as it was.
    m = std::move(next);
    return true;
}

// --- the largest file ---------------------------------------------------------------

std::uint64_t state_file_max_bytes() {
    // The fullest machine format_state can write: every memory block and
    // every cache line in use, every register given, both drives holding an
    // image whose path of PATH_MAX bytes is written all in %XX escapes,
    // and the few single lines and comments, counted generously. Twice
    // that leaves room for a file written or edited by hand (CR LF, wider
    // spacing, comments of its own).
    constexpr std::uint64_t kMemLine = 4 + 8 + 1 + 2 * kBlock + 1;
    // Each line is "cache-line " (11), slot (2), a blank, address (8), a blank, the data digits
    // and a newline. The mem line above adds up the same way: "mem " (4), address (8), a blank, 64
    // digits and a newline, 78 in all.
    constexpr std::uint64_t kCacheLine = 11 + 2 + 1 + 8 + 1 + 2 * Cache::kLineBytes + 1;
    constexpr std::uint64_t kRegLine = 64;
    // Allows 16 characters for the key and format name, and 3 characters for each path byte when
    // every byte is escaped as %XX.
    constexpr std::uint64_t kDriveLine = 16 + 3 * 4096 + 1;
    constexpr std::uint64_t kTheRest = 64 * 1024;
    constexpr std::uint64_t kFullest = (Memory::kSize / kBlock) * kMemLine + Cache::kLines * kCacheLine +
                                       256 * kRegLine + DisketteDrives::kDrives * kDriveLine + kTheRest;
    return 2 * kFullest;
}

}  // namespace ulmak
