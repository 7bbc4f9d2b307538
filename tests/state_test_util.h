// Helpers shared by the state file and board tool tests: a scratch folder,
// whole-file reads and writes, and a machine with nothing at its power-on
// value.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "machine/machine.h"

namespace ulmak::test {

// Test fixture that gives each test its own new folder in the system temporary directory and
// deletes it, with everything in it, after the test.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ulmak-state-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in tmpl with the name of the folder it creates, so tmpl
        // becomes that path; a null result fails the test before dir_ is set.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Names of everything in the folder, for "nothing else was left behind".
    std::set<std::string> listing() const {
        std::set<std::string> names;
        // Only direct entries are listed, not the contents of subfolders.
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }

    std::filesystem::path dir_;
};

inline std::string read_file(const std::filesystem::path& p) {
    // Binary mode reads the bytes without newline translation, so line endings come back exactly
    // as written.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    // Truncation replaces any earlier contents rather than appending to them.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Every part of the state away from its power-on value.
inline Machine busy_machine() {
    Machine m;
    m.power_on(CpuModel::I486);
    // v is raised by 0x0D before each write, so the first register gets 0x1E, the next 0x2B, and
    // so on, with a different value in each.
    std::uint8_t v = 0x11;
    for (std::uint8_t index : kConfigIndices) m.cpu().set_config_register(index, v += 0x0D);
    m.cpu().set_config_register(0x23, 0x5A);  // outside the register map
    m.cpu().write_cr0(0x60000011);
    m.cpu().set_eflags(0x000000C7);
    m.kbc().set_output_port(0x03);
    m.kbc().set_ready_delay(4000000000u);
    m.kbc().set_fault(KbcFault::NeverAnswers);
    m.kbc().put_output_byte(0x1C);
    m.post().restore(0x55, 12345678901234ull);
    m.memory().write(0x00000000, 0x01);
    m.memory().write(0x0000001F, 0xFE);
    m.memory().write(0x00080000, 0xAA);
    m.memory().write(0x00100000, 0x42);
    m.memory().write(Memory::kSize - 1, 0x99);
    m.wiring() = BoardWiring{FlshWiring::Dma, A20mWiring::Gate, KenWiring::Board};
    m.kbc().set_gate(GateWiring::Unmasked);
    // The two fill addresses differ only in bit 20.
    m.cache().fill(0x0010040A, {0xAA, 0xBB, 0xCC, 0xDD}, false);
    m.cache().fill(0x0000040A, {0x55, 0x66, 0x77, 0x88}, false);
    m.cache().counters() = Cache::Counters{7, 8, 9, 10};
    return m;
}

// Compares two machines one part at a time, so a failure names the part that differs.
inline void expect_same_state(const Machine& a, const Machine& b) {
    EXPECT_EQ(a.cpu().model(), b.cpu().model());
    EXPECT_EQ(a.cpu().cr0(), b.cpu().cr0());
    EXPECT_EQ(a.cpu().eflags(), b.cpu().eflags());
    // All 256 indices are compared, including ones like 0x23 that busy_machine sets outside the
    // register map.
    for (unsigned i = 0; i < 256; ++i)
        EXPECT_EQ(a.cpu().config_register(static_cast<std::uint8_t>(i)),
                  b.cpu().config_register(static_cast<std::uint8_t>(i)))
            << "register " << std::hex << i;
    EXPECT_EQ(a.kbc().output_port(), b.kbc().output_port());
    EXPECT_EQ(a.kbc().ready_delay(), b.kbc().ready_delay());
    EXPECT_EQ(a.kbc().fault(), b.kbc().fault());
    EXPECT_EQ(a.kbc().output_buffer_full(), b.kbc().output_buffer_full());
    // The buffered byte is compared only when the buffer is full.
    if (a.kbc().output_buffer_full()) {
        EXPECT_EQ(a.kbc().output_buffer(), b.kbc().output_buffer());
    }
    EXPECT_EQ(a.post().last(), b.post().last());
    EXPECT_EQ(a.post().count(), b.post().count());
    EXPECT_TRUE(a.memory() == b.memory());
    EXPECT_EQ(a.wiring(), b.wiring());
    EXPECT_EQ(a.kbc().gate(), b.kbc().gate());
    EXPECT_TRUE(a.cache() == b.cache()) << "cache lines, replacement order or counters";
}

}  // namespace ulmak::test
