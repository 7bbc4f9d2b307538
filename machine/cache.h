// The processor's on-chip cache: 1 KB, unified, lines of one aligned dword.
// Two-way set associative with 128 sets and least-recently-used
// replacement, or direct mapped with 256 lines (CCR0.CO), chosen when a
// line is filled. It is looked up with the processor's internal address and
// knows nothing of cacheability: the machine decides what is filled.
#pragma once

#include <array>
#include <cstdint>

namespace ulmak {

class Cache {
public:
    static constexpr unsigned kLineBytes = 4;
    static constexpr unsigned kSets = 128;
    static constexpr unsigned kWays = 2;
    static constexpr unsigned kLines = kSets * kWays;

    struct Line {
        bool valid = false;
        std::uint32_t address = 0;  // of the line's first byte
        std::array<std::uint8_t, kLineBytes> bytes{};
        bool operator==(const Line&) const = default;
    };

    struct Counters {
        std::uint64_t hits = 0;           // reads served from a line
        std::uint64_t misses = 0;         // reads that found no line
        std::uint64_t fills = 0;          // lines filled by read misses
        std::uint64_t invalidations = 0;  // times the whole cache was emptied
        bool operator==(const Counters&) const = default;
    };

    // A line's four bytes as one little-endian word.
    static std::uint32_t word_of(const std::array<std::uint8_t, kLineBytes>& b) {
        return b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    }

    // A line lives in slot set + kSets * way; direct mapped, the way is
    // address bit 9, so either organisation finds a line in its set.
    static unsigned set_of(std::uint32_t address) { return (address / kLineBytes) % kSets; }
    static std::uint32_t line_address(std::uint32_t address) { return address & ~(kLineBytes - 1); }

    // The slot holding the line of address, or -1.
    int find(std::uint32_t address) const {
        if (empty_) return -1;
        std::uint32_t line = line_address(address);
        unsigned set = set_of(address);
        for (unsigned way = 0; way < kWays; ++way) {
            const Line& l = lines_[set + kSets * way];
            if (l.valid && l.address == line) return static_cast<int>(set + kSets * way);
        }
        return -1;
    }

    // The slot was used: the other way of its set becomes the one replaced.
    void touch(int slot) {
        unsigned set = static_cast<unsigned>(slot) % kSets;
        lru_way_[set] = static_cast<std::uint8_t>(slot < static_cast<int>(kSets) ? 1 : 0);
    }

    // Fills the line of address with bytes and returns its slot: the
    // line's own slot when direct mapped, else an empty way of its set or
    // the least recently used one.
    int fill(std::uint32_t address, const std::array<std::uint8_t, kLineBytes>& bytes, bool direct_mapped);

    void invalidate_all();

    // True only when no line can be valid (see empty_).
    bool empty() const { return empty_; }
    const Line& line(unsigned slot) const { return lines_[slot]; }
    // For changing a line (its bytes, or the whole line when a state is
    // loaded).
    Line& line(unsigned slot) {
        empty_ = false;
        return lines_[slot];
    }
    unsigned valid_lines() const;

    // The way of each set replaced next (0 or 1), for the state file.
    unsigned lru_way(unsigned set) const { return lru_way_[set]; }
    void set_lru_way(unsigned set, unsigned way) { lru_way_[set] = static_cast<std::uint8_t>(way & 1); }

    Counters& counters() { return counters_; }
    const Counters& counters() const { return counters_; }

    // Empty, counters at zero: the state at power-on.
    void reset() { *this = Cache{}; }

    bool operator==(const Cache& other) const {
        return lines_ == other.lines_ && lru_way_ == other.lru_way_ && counters_ == other.counters_;
    }

private:
    std::array<Line, kLines> lines_{};
    std::array<std::uint8_t, kSets> lru_way_{};
    Counters counters_;
    // No line is valid (from power-on or the last invalidation until a line
    // is filled or set): a lookup needs no look at the lines. With the
    // cache switched off after a flush, every access is such a miss.
    bool empty_ = true;
};

}  // namespace ulmak
