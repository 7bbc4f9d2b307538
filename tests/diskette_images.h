// Diskette images for the tests, made by dosfstools' mkfs.fat as a user
// makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef ULMAK_MKFS_FAT
#error "ULMAK_MKFS_FAT must name dosfstools' mkfs.fat"
#endif

namespace ulmak_test {

// A FAT diskette image of `kb` kilobytes at path (replaced if present).
inline void make_fat_image(const std::filesystem::path& path, unsigned kb) {
    std::filesystem::remove(path);
    std::string cmd = std::string(ULMAK_MKFS_FAT) + " -C -n ULMAKTEST -i 1A2B3C4D '" + path.string() + "' " +
                      std::to_string(kb) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> out(n);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

}  // namespace ulmak_test
