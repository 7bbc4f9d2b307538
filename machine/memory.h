// Physical memory of the board: 4 MB of RAM on the bus. Addresses past the
// end read FFh and drop writes, as an empty bus does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ulmak {

class Memory {
public:
    static constexpr std::uint32_t kSize = 4u * 1024u * 1024u;

    Memory() : bytes_(kSize, 0) {}

    std::uint8_t read(std::uint32_t phys) const { return phys < kSize ? bytes_[phys] : 0xFF; }
    void write(std::uint32_t phys, std::uint8_t v) {
        if (phys < kSize) bytes_[phys] = v;
    }
    void clear() { std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0}); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// A device that answers on the memory bus in place of RAM over a range of
// physical addresses (the colour text buffer at B8000h). Reading has no
// side effects, so tools may look at it.
class MemoryDevice {
public:
    virtual ~MemoryDevice() = default;
    virtual std::uint8_t read(std::uint32_t offset) const = 0;
    virtual void write(std::uint32_t offset, std::uint8_t value) = 0;
};

}  // namespace ulmak
