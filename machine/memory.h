// Physical memory of the board: 4 MB of RAM on the bus. Addresses past the
// end read FFh and drop writes, as an empty bus does.
//
// The RAM is held in 4 KB pages, each allocated when a byte that is not
// zero is first written to it: a page never written reads as zeros. A
// program touches a few pages of the 1024, so a machine is quick to make,
// copy and save.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace ulmak {

class Memory {
public:
    static constexpr std::uint32_t kSize = 4u * 1024u * 1024u;
    static constexpr std::uint32_t kPageSize = 4096;
    static constexpr std::uint32_t kPages = kSize / kPageSize;

    Memory() = default;
    Memory(const Memory& other) { *this = other; }
    Memory& operator=(const Memory& other) {
        if (this == &other) return *this;
        for (std::uint32_t i = 0; i < kPages; ++i)
            pages_[i] = other.pages_[i] ? std::make_unique<Page>(*other.pages_[i]) : nullptr;
        return *this;
    }
    Memory(Memory&&) noexcept = default;
    Memory& operator=(Memory&&) noexcept = default;

    std::uint8_t read(std::uint32_t phys) const {
        if (phys >= kSize) return 0xFF;
        const Page* p = pages_[phys / kPageSize].get();
        return p != nullptr ? (*p)[phys % kPageSize] : 0;
    }
    // n bytes from phys, all within one page: one look at the page.
    void read_within_page(std::uint32_t phys, unsigned n, std::uint8_t* out) const {
        if (phys >= kSize) {
            for (unsigned i = 0; i < n; ++i) out[i] = 0xFF;
            return;
        }
        const Page* p = pages_[phys / kPageSize].get();
        for (unsigned i = 0; i < n; ++i) out[i] = p != nullptr ? (*p)[phys % kPageSize + i] : 0;
    }
    // The aligned dword at phys (a multiple of 4 below kSize), little-endian.
    std::uint32_t word_at(std::uint32_t phys) const {
        const Page* p = pages_[phys / kPageSize].get();
        if (p == nullptr) return 0;
        const std::uint8_t* b = p->data() + phys % kPageSize;
        return b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    }
    // size bytes of value (little-endian) from phys, all within one page
    // below kSize.
    void write_within_page(std::uint32_t phys, unsigned size, std::uint32_t value) {
        std::unique_ptr<Page>& p = pages_[phys / kPageSize];
        if (!p) {
            if (size >= 4 ? value == 0 : (value & ((1u << (8 * size)) - 1)) == 0) return;  // zeros already
            p = std::make_unique<Page>();
            p->fill(0);
        }
        std::uint8_t* b = p->data() + phys % kPageSize;
        for (unsigned i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void write(std::uint32_t phys, std::uint8_t v) {
        if (phys >= kSize) return;
        std::unique_ptr<Page>& p = pages_[phys / kPageSize];
        if (!p) {
            if (v == 0) return;  // the page reads as zeros already
            p = std::make_unique<Page>();
            p->fill(0);
        }
        (*p)[phys % kPageSize] = v;
    }
    // Every byte zero again, every page given back.
    void clear() {
        for (auto& p : pages_) p.reset();
    }

    // The bytes of page index (kPageSize of them, from index * kPageSize),
    // or null for a page never written, which reads as zeros. The state
    // file's writer visits memory this way.
    const std::uint8_t* page(std::uint32_t index) const {
        return index < kPages && pages_[index] ? pages_[index]->data() : nullptr;
    }

    // Same bytes at every address; how they are held does not matter.
    bool operator==(const Memory& other) const {
        for (std::uint32_t i = 0; i < kPages; ++i) {
            const Page* a = pages_[i].get();
            const Page* b = other.pages_[i].get();
            if (a == nullptr && b == nullptr) continue;
            if (a != nullptr && b != nullptr) {
                if (*a != *b) return false;
                continue;
            }
            const Page* held = a != nullptr ? a : b;
            for (std::uint8_t byte : *held)
                if (byte != 0) return false;
        }
        return true;
    }

private:
    using Page = std::array<std::uint8_t, kPageSize>;
    std::array<std::unique_ptr<Page>, kPages> pages_{};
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
