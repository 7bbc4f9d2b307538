/*
 * Checks fmt_snprintf against the printf conversions the programs use, and checks that a buffer
 * too small for the text is cut while the whole length is still returned.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/fmt.h"

namespace {
// Every call also checks that the returned count equals the length of what landed in the buffer,
// so each case in the first test proves nothing was cut; 128 bytes holds them all.
template <typename... Args>
std::string fmt(const char* f, Args... args) {
    char buf[128];
    int n = fmt_snprintf(buf, sizeof buf, f, args...);
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    return buf;
}
}  // namespace

TEST(Fmt, ConversionsTheProgramsUse) {
    EXPECT_EQ(fmt("%12s|", "abc"), "         abc|");
    EXPECT_EQ(fmt("%-6s|", "ab"), "ab    |");
    EXPECT_EQ(fmt("%08lX", std::uint32_t{0x6000001F}), "6000001F");
    EXPECT_EQ(fmt("%8lx", std::uint32_t{0xabc}), "     abc");
    EXPECT_EQ(fmt("%02X", 0x5), "05");
    // Width is only a minimum: 0x1FF needs three digits, so nothing is padded or dropped.
    EXPECT_EQ(fmt("%02X", 0x1FF), "1FF");
    EXPECT_EQ(fmt("%x", 0xFFFF), "ffff");
    EXPECT_EQ(fmt("%2d ", 7), " 7 ");
    EXPECT_EQ(fmt("%d", -32768), "-32768");
    EXPECT_EQ(fmt("%ld", std::int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(fmt("%lu", std::uint32_t{4294967295u}), "4294967295");
    EXPECT_EQ(fmt("%05d", -42), "-0042");
    EXPECT_EQ(fmt("%.3d", 7), "007");
    // Precision zero with the value zero prints no digits at all.
    EXPECT_EQ(fmt("%.0d", 0), "");
    EXPECT_EQ(fmt("%c%c", 'A', 0xB0), "A\xB0");
    EXPECT_EQ(fmt("%.2s", "abcdef"), "ab");
    EXPECT_EQ(fmt("%-4d|%-3x|", 1, 0xa), "1   |a  |");
    EXPECT_EQ(fmt("%5s|%-5c|", "", 'z'), "     |z    |");
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("%q stays"), "%q stays");
    EXPECT_EQ(fmt("\xB0\xB1\xB2 cp437 bytes pass through\n\r"), "\xB0\xB1\xB2 cp437 bytes pass through\n\r");
}

TEST(Fmt, SnprintfCutsButCountsTheWholeText) {
    char buf[6];
    // "abcd-1234" has 9 characters; the 6-byte buffer keeps 5 plus the terminator, yet 9 is
    // returned.
    EXPECT_EQ(fmt_snprintf(buf, sizeof buf, "%s-%d", "abcd", 1234), 9);
    EXPECT_STREQ(buf, "abcd-");
    EXPECT_EQ(fmt_snprintf(buf, 1, "xyz"), 3);
    EXPECT_STREQ(buf, "");
}
