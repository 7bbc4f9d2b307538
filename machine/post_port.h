// The power-on self-test diagnostic port 80h: a card that shows the last
// byte written. Kept with a count of writes so tests can check progress codes.
#pragma once

#include <cstdint>

namespace ulmak {

class PostPort {
public:
    void write(std::uint8_t v) {
        last_ = v;
        ++count_;
    }
    std::uint8_t last() const { return last_; }
    std::uint64_t count() const { return count_; }
    void restore(std::uint8_t last, std::uint64_t count) {
        last_ = last;
        count_ = count;
    }
    void reset() { restore(0, 0); }

private:
    std::uint8_t last_ = 0;
    std::uint64_t count_ = 0;
};

}  // namespace ulmak
