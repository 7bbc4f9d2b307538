#include "machine/cache.h"

#include <algorithm>

namespace ulmak {

int Cache::fill(std::uint32_t address, const std::array<std::uint8_t, kLineBytes>& bytes, bool direct_mapped) {
    unsigned set = set_of(address);
    unsigned way;
    if (direct_mapped) {
        way = (address >> 9) & 1;
    } else if (!lines_[set].valid) {
        way = 0;
    } else if (!lines_[set + kSets].valid) {
        way = 1;
    } else {
        way = lru_way_[set];
    }
    int slot = static_cast<int>(set + kSets * way);
    // A line filled under the other organisation may hold the same address
    // in the other way: never keep two copies.
    int old = find(address);
    if (old >= 0 && old != slot) lines_[static_cast<unsigned>(old)].valid = false;
    lines_[static_cast<unsigned>(slot)] = Line{true, line_address(address), bytes};
    empty_ = false;
    ++counters_.fills;
    touch(slot);
    return slot;
}

void Cache::invalidate_all() {
    for (Line& l : lines_) l.valid = false;
    empty_ = true;
    ++counters_.invalidations;
}

unsigned Cache::valid_lines() const {
    return static_cast<unsigned>(std::count_if(lines_.begin(), lines_.end(), [](const Line& l) { return l.valid; }));
}

}  // namespace ulmak
