// What a user installs and takes to the real machine: `cmake --install`
// into a folder of its own, the manual pages as man renders them, and the
// DOS diskette as mtools reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using ulmak_test::file_text;

const char* const kHostPrograms[] = {"tav", "zanther", "quilvare", "orbelt", "ulmak-board", "ulmak-dos"};

class Install : public ulmak_test::ScratchTest {};

TEST_F(Install, ProgramsManPagesAndTheDosFiles) {
    const fs::path prefix = dir / "prefix";
    auto r = ulmak_test::run_process({CMAKE_BIN, "--install", ULMAK_BUILD_DIR, "--prefix", prefix.string()}, {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* name : kHostPrograms) {
        SCOPED_TRACE(name);
        const fs::path bin = prefix / "bin" / name;
        ASSERT_TRUE(fs::is_regular_file(bin));
        EXPECT_NE(fs::status(bin).permissions() & fs::perms::owner_exec, fs::perms::none);
        const fs::path page = prefix / "share" / "man" / "man1" / (std::string(name) + ".1");
        ASSERT_TRUE(fs::is_regular_file(page));
        ulmak_test::ProcessOptions opt;
        opt.env = {{"MANWIDTH", "80"}, {"LC_ALL", "C"}};
        auto man = ulmak_test::run_process({MAN_BIN, "-l", "-P", "cat", page.string()}, opt);
        EXPECT_EQ(man.status, 0) << man.err;
        EXPECT_EQ(man.err, "");
        EXPECT_NE(man.out.find("NAME"), std::string::npos) << man.out;
        // NAME, then the program's name and what it does, on the next line.
        const std::size_t at = man.out.find("NAME\n");
        ASSERT_NE(at, std::string::npos) << man.out;
        EXPECT_EQ(man.out.find(name, at), man.out.find_first_not_of(' ', at + 5)) << man.out;
    }
    // The installed programs run from there.
    auto version = ulmak_test::run_process({(prefix / "bin" / "orbelt").string(), "--version"}, {});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "orbelt (Ulmak cache utilities) 1.0\n");
#ifdef ULMAK_DISKETTE
    for (const char* exe : {ORBELT_EXE, TAV_EXE, ZANTHER_EXE, QUILVARE_EXE, ULMAK_DISKETTE}) {
        const fs::path installed = prefix / "share" / "ulmak" / "dos" / fs::path(exe).filename();
        ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
        EXPECT_EQ(file_text(installed), file_text(exe)) << installed;
    }
#endif
}

#ifdef ULMAK_DISKETTE
// The diskette holds the four executables byte for byte and a README.TXT
// in code page 437 with CR LF line ends that names each of them.
TEST_F(Install, DisketteHoldsTheExecutablesAndTheReadme) {
    ulmak_test::ProcessOptions opt;
    opt.env = {{"MTOOLS_SKIP_CHECK", "1"}};
    auto dir_list = ulmak_test::run_process({MDIR_BIN, "-b", "-i", ULMAK_DISKETTE, "::"}, opt);
    ASSERT_EQ(dir_list.status, 0) << dir_list.err;
    for (const char* name : {"ORBELT.EXE", "TAV.EXE", "ZANTHER.EXE", "QUILVARE.EXE", "README.TXT"})
        EXPECT_NE(dir_list.out.find(std::string("::/") + name), std::string::npos) << dir_list.out;
    EXPECT_EQ(fs::file_size(ULMAK_DISKETTE), 1474560u);
    for (const char* exe : {ORBELT_EXE, TAV_EXE, ZANTHER_EXE, QUILVARE_EXE}) {
        const std::string name = fs::path(exe).filename().string();
        const fs::path out = dir / name;
        auto copy = ulmak_test::run_process({MCOPY_BIN, "-n", "-i", ULMAK_DISKETTE, "::" + name, out.string()}, opt);
        ASSERT_EQ(copy.status, 0) << copy.err;
        EXPECT_EQ(file_text(out), file_text(exe)) << name;
    }
    const fs::path readme = dir / "README.TXT";
    ASSERT_EQ(ulmak_test::run_process({MCOPY_BIN, "-n", "-i", ULMAK_DISKETTE, "::README.TXT", readme.string()}, opt).status,
              0);
    const std::string text = file_text(readme);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.ends_with("\r\n"));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a line feed without CR at " << i;
        }
        EXPECT_TRUE(text[i] == '\r' || text[i] == '\n' || (text[i] >= 0x20 && text[i] < 0x7F)) << "byte " << i;
    }
    for (const char* name : {"ORBELT", "TAV", "ZANTHER", "QUILVARE"})
        EXPECT_NE(text.find(std::string("Start: ") + name), std::string::npos) << name;
}
#endif

}  // namespace
