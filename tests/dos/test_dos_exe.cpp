// The layout of every DOS executable: a 32-byte MZ header without
// relocations whose sizes agree with the file, CS = SS = PSP, the start-up
// code at 0100h and a stack that fits in the one 64 KB segment.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> dos_executables() {
    std::vector<std::string> out;
    std::string all = ULMAK_DOS_EXES;
    size_t start = 0;
    while (start <= all.size()) {
        size_t bar = all.find('|', start);
        if (bar == std::string::npos) bar = all.size();
        if (bar > start) out.push_back(all.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DosExe : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        bytes_ = read_bytes(GetParam());
        ASSERT_GE(bytes_.size(), 32u + 4u) << GetParam();
    }
    uint32_t word(size_t off) const { return bytes_[off] | (uint32_t(bytes_[off + 1]) << 8); }
    std::vector<uint8_t> bytes_;
};

TEST_P(DosExe, HeaderDescribesTheFile) {
    EXPECT_EQ(bytes_[0], 'M');
    EXPECT_EQ(bytes_[1], 'Z');
    // Pages of 512 bytes, the last one holding e_cblp bytes (0: full).
    uint32_t last = word(2), pages = word(4);
    ASSERT_GT(pages, 0u);
    EXPECT_LT(last, 512u);
    EXPECT_EQ((pages - 1) * 512 + (last == 0 ? 512 : last), bytes_.size());
    EXPECT_EQ(word(6), 0u) << "relocations";
    EXPECT_EQ(word(8), 2u) << "header paragraphs";
    EXPECT_EQ(word(0x0A), word(0x0C)) << "maximum allocation must equal the minimum";
    EXPECT_EQ(word(0x0E), 0xFFF0u) << "SS";
    EXPECT_EQ(word(0x14), 0x0100u) << "IP";
    EXPECT_EQ(word(0x16), 0xFFF0u) << "CS";
}

TEST_P(DosExe, StackLiesInTheAllocatedBlockAboveTheImage) {
    // Offsets from the PSP: the image ends at 100h + file - 32, DOS gives
    // the PSP, the image rounded to paragraphs and e_minalloc paragraphs.
    uint32_t image_end = 0x100 + uint32_t(bytes_.size()) - 32;
    uint32_t block = 0x100 + (uint32_t(bytes_.size()) - 32 + 15) / 16 * 16 + word(0x0A) * 16;
    uint32_t sp = word(0x10);
    EXPECT_NE(sp, 0u) << "a stack top of 10000h breaks 32-bit ESP arithmetic";
    EXPECT_EQ(sp % 2, 0u);
    EXPECT_GE(sp, image_end + 256) << "room for a stack above the image";
    EXPECT_LE(sp, block) << "the stack top must lie inside the memory DOS allocates";
    EXPECT_LE(block, 0x10000u) << "one 64 KB segment";
    EXPECT_LT(block - sp, 16u) << "the allocation asks for no more than it uses";
}

TEST_P(DosExe, StartUpCodeIsAtTheEntryPoint) {
    // movzwl %sp, %esp: the first instruction of the start-up code.
    const uint8_t first[] = {0x66, 0x0F, 0xB7, 0xE4};
    for (size_t i = 0; i < sizeof first; ++i) EXPECT_EQ(bytes_[32 + i], first[i]) << i;
}

std::string exe_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string s = fs::path(info.param).stem().string();
    for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(All, DosExe, ::testing::ValuesIn(dos_executables()), exe_name);

}  // namespace
