// Where DOS may load a program: the bytes that drivers and resident
// programs keep below it, given to the runner as `ulmak-dos --low BYTES`.
// The processor's cache has 256 line slots of 4 bytes that repeat every
// kilobyte, so the places that matter differ within a kilobyte.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace ulmak_test {

// What a user sets and a test must put back: CR0 and the fourteen
// configuration registers.
inline std::vector<std::uint32_t> cache_settings(const ulmak::Machine& m) {
    std::vector<std::uint32_t> v = {m.cpu().cr0()};
    for (unsigned index : {0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF})
        v.push_back(m.cpu().config_register(static_cast<std::uint8_t>(index)));
    return v;
}

struct LoadPlace {
    std::string name;
    unsigned low;  // bytes kept below the program
};

// The paragraphs an MZ executable asks DOS for: PSP, image and its
// minimum allocation.
inline unsigned exe_paragraphs(const std::string& exe) {
    std::ifstream f(exe, std::ios::binary);
    unsigned char h[12] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    unsigned last = h[2] | h[3] << 8, pages = h[4] | h[5] << 8, header = h[8] | h[9] << 8, min = h[10] | h[11] << 8;
    unsigned image = pages * 512 - (last != 0 ? 512 - last : 0) - header * 16;
    return 0x10 + (image + 15) / 16 + min;
}

// The runner's PSP without --low.
inline constexpr unsigned kFirstPsp = 0x1000;

// Three places: as the runner loads by default, a kilobyte and 16 bytes
// up, and near the top with the program's memory ending a few paragraphs
// below 80000h (so that ZANTHER's block can still grow over 8000:0000).
inline std::vector<LoadPlace> load_places(const std::string& exe) {
    unsigned top_psp = 0x8000 - exe_paragraphs(exe) - 3;
    return {{"low0", 0}, {"low1040", 1040}, {"top", (top_psp - kFirstPsp) * 16}};
}

// Every place 16 bytes apart across one kilobyte.
inline std::vector<unsigned> kilobyte_sweep() {
    std::vector<unsigned> lows;
    for (unsigned low = 0; low < 1024; low += 16) lows.push_back(low);
    return lows;
}

inline std::vector<std::string> dos_argv(const std::string& runner, const std::string& exe, unsigned low) {
    return {runner, "--low", std::to_string(low), exe};
}

}  // namespace ulmak_test
