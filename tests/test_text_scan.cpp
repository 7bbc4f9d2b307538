// The %x scan and DOS text-file reading that both builds share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/scan.h"
#include "common/textfile.h"

namespace fs = std::filesystem;

namespace {

// One expectation for scan_hex: the input text, the count it should return (0 or 1), and the value
// it should store when that count is 1.
struct ScanCase {
    const char* text;
    int read;
    uint32_t value;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ScanHex : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanHex, ReadsAsThePercentXConversion) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(scan_hex(GetParam().text, &value), GetParam().read);
    EXPECT_EQ(value, GetParam().read ? GetParam().value : 0xDEADBEEF);
}

// As the %x conversion does, leading blanks and an optional sign or 0x are accepted and the scan
// stops at the first non-hex digit. "-1" wraps to 0xFFFFFFFF, and "123456789" keeps only the low
// 32 bits, 0x23456789.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScanHex,
    ::testing::Values(ScanCase{"af", 1, 0xAF}, ScanCase{"AF", 1, 0xAF}, ScanCase{" \t AF\n", 1, 0xAF},
                      ScanCase{"0xAF", 1, 0xAF}, ScanCase{"0XaF", 1, 0xAF}, ScanCase{"12zz", 1, 0x12},
                      ScanCase{"0", 1, 0}, ScanCase{"0x", 1, 0}, ScanCase{"0xg", 1, 0},
                      ScanCase{"zz", 0, 0}, ScanCase{"", 0, 0}, ScanCase{"  \n", 0, 0},
                      ScanCase{"x12", 0, 0}, ScanCase{"-", 0, 0}, ScanCase{"+1f", 1, 0x1F},
                      ScanCase{"-1", 1, 0xFFFFFFFF}, ScanCase{"FFFFFFFF", 1, 0xFFFFFFFF},
                      ScanCase{"123456789", 1, 0x23456789}));

class TextFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test runs in separate processes from sharing one file.
        path = fs::temp_directory_path() / ("ulmak-text-" + std::to_string(getpid()) + ".txt");
    }
    void TearDown() override { fs::remove(path); }

    // The pieces text_gets delivers with a buffer of size bytes.
    std::vector<std::string> pieces(const std::string& contents, uint16_t size = 81) {
        // Binary mode writes the CR and 1Ah bytes to the file unchanged.
        std::ofstream(path, std::ios::binary) << contents;
        text_file f;
        EXPECT_EQ(text_open(&f, path.c_str()), 1);
        std::vector<std::string> out;
        std::vector<char> line(size);
        while (uint16_t n = text_gets(&f, line.data(), size)) {
            // Each piece must be NUL-terminated exactly at the returned length n.
            EXPECT_EQ(std::string(line.data()).size(), n);
            out.emplace_back(line.data(), n);
        }
        text_close(&f);
        return out;
    }
    fs::path path;
};

}  // namespace

TEST_F(TextFile, CarriageReturnsDroppedEverywhere) {
    using V = std::vector<std::string>;
    EXPECT_EQ(pieces("a\r\nb\r\r\nc\n\rd"), (V{"a\n", "b\n", "c\n", "d"}));
    EXPECT_EQ(pieces("\r\r"), V{});
}

TEST_F(TextFile, ByteOneAEndsTheFile) {
    // The literal is split after \x1A because a hex escape would otherwise also swallow the hex
    // digit 'c'.
    EXPECT_EQ(pieces(std::string("a\nb\x1A" "c\nd\n")), (std::vector<std::string>{"a\n", "b"}));
    EXPECT_EQ(pieces(std::string("\x1A" "a\n")), std::vector<std::string>{});
}

TEST_F(TextFile, LongLinesComeInPiecesOfEighty) {
    std::string l79(79, 'a'), l80(80, 'b'), l170(170, 'c');
    EXPECT_EQ(pieces(l79 + "\n"), std::vector<std::string>{l79 + "\n"});
    // Eighty characters fill the 81-byte buffer with its terminator, so the newline comes as its
    // own piece and the CR is dropped.
    EXPECT_EQ(pieces(l80 + "\r\n"), (std::vector<std::string>{l80, "\n"}));
    // 170 characters split as 80 + 80 + 10, and the newline rides with the last 10.
    EXPECT_EQ(pieces(l170 + "\nx"), (std::vector<std::string>{std::string(80, 'c'), std::string(80, 'c'),
                                                              std::string(10, 'c') + "\n", "x"}));
}

TEST_F(TextFile, LinesAcrossTheReadBuffer) {
    // Longer than the 128-byte buffer, with CR LF pairs split across reads.
    std::string text, want;
    std::vector<std::string> lines;
    // Sixty lines of about 9 to 10 bytes each come to well over 128 bytes.
    for (int i = 0; i < 60; ++i) {
        std::string l = "line " + std::to_string(i);
        text += l + "\r\n";
        lines.push_back(l + "\n");
    }
    EXPECT_EQ(pieces(text), lines);
}

TEST_F(TextFile, MissingFileDoesNotOpen) {
    text_file f;
    EXPECT_EQ(text_open(&f, (path.string() + ".missing").c_str()), 0);
}
