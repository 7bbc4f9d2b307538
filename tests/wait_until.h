// Waiting for another process in tests that drive programs while they run:
// a condition looked at every 10 ms, for at most a time.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ulmak_test {

template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::usleep(10000);
    }
    return true;
}

// Whether the file holds text (a screen file holds a frame's header).
inline bool file_has(const std::filesystem::path& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return all.find(text) != std::string::npos;
}

// A program run with a key script has written frame n of its screen
// file: it waits for its next key there (or on a <wait:PATH> after it).
inline bool wait_for_frame(const std::filesystem::path& screen, unsigned n) {
    return wait_until([&] { return file_has(screen, "=== frame " + std::to_string(n) + " wait\n"); });
}

}  // namespace ulmak_test
