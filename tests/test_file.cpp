// The file functions on the host answer as the DOS handle functions do
// (the same cases run on DOS in tests/dos/test_dosbox_seam.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ulmak-file-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "F.TXT").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string read_piece(int16_t h, uint16_t len) {
        char buf[64] = {};
        int16_t n = file_read(h, buf, len);
        EXPECT_GE(n, 0);
        return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    }

    fs::path dir;
    std::string path;
};

}  // namespace

TEST_F(FileTest, WriteThenReadBackInPieces) {
    mode_t old_mask = umask(022);
    int16_t h = file_create(path.c_str());
    umask(old_mask);
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "hello, file", 11), 11);
    EXPECT_EQ(file_write(h, "", 0), 0);
    EXPECT_EQ(file_close(h), 0);
    EXPECT_EQ(contents(), "hello, file");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
        << "0644";

    h = file_open_read(path.c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(read_piece(h, 5), "hello");
    EXPECT_EQ(read_piece(h, 20), ", file") << "fewer bytes only at the end";
    EXPECT_EQ(read_piece(h, 20), "");
    EXPECT_EQ(file_write(h, "x", 1), -1) << "open for reading only";
    EXPECT_EQ(file_close(h), 0);
    EXPECT_EQ(file_close(h), -1) << "already closed";
}

TEST_F(FileTest, CreateEmptiesAnExistingFile) {
    std::ofstream(path, std::ios::binary) << "an older and longer text";
    int16_t h = file_create(path.c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "abc", 3), 3);
    EXPECT_EQ(file_close(h), 0);
    EXPECT_EQ(contents(), "abc");
}

TEST_F(FileTest, FailuresAreMinusOne) {
    EXPECT_EQ(file_open_read((dir / "MISSING.TXT").c_str()), -1);
    EXPECT_EQ(file_create((dir / "NODIR" / "F.TXT").c_str()), -1);
    char c;
    EXPECT_EQ(file_read(-1, &c, 1), -1);
    EXPECT_EQ(file_write(-1, "x", 1), -1);
    EXPECT_EQ(file_close(-1), -1);

    int16_t h = file_create(path.c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_read(h, &c, 1), -1) << "open for writing only";
    EXPECT_EQ(file_close(h), 0);
}

// A full disk: nothing written is a failure, never a success.
TEST_F(FileTest, FullDiskIsNotASuccess) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    int16_t h = file_create("/dev/full");
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "abc", 3), -1);
    EXPECT_EQ(file_close(h), 0);
}

// Only regular files are read; no open waits for the other end of a FIFO.
// A character device is written as DOS writes to NUL; a FIFO is not
// written, with or without a reader.
TEST_F(FileTest, OnlyRegularFilesAreReadAndDevicesAreNotWaitedFor) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path name;
        bool reads;
        bool writes;
    };
    const Case cases[] = {
        {fifo, false, false},
        {"/dev/zero", false, true},
        {"/dev/null", false, true},
        {path, true, true},
    };
    std::ofstream(path, std::ios::binary) << "CC_0=1\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.string());
        if (!fs::exists(c.name)) continue;
        int16_t h = file_open_read(c.name.c_str());
        EXPECT_EQ(h >= 0, c.reads);
        if (h >= 0) {
            EXPECT_EQ(file_close(h), 0);
        }
        if (c.name == path) continue;  // written elsewhere
        h = file_create(c.name.c_str());
        EXPECT_EQ(h >= 0, c.writes);
        if (h >= 0) {
            EXPECT_EQ(file_close(h), 0);
        }
    }
    // A FIFO with a reader at its other end is no file either.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(file_create(fifo.c_str()), -1);
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(file_open_read(fifo.c_str()), -1);
    ::close(writer);
    ::close(reader);
    EXPECT_EQ(contents(), "CC_0=1\n");
}

// A name DOS refuses opens nothing, also where the host could have the
// file: it is neither read nor truncated. A folder given as a file opens
// neither way. Folders before the name are the host's.
TEST_F(FileTest, NamesDosRefusesAndFoldersOpenNothing) {
    for (const char* name : {" ", "a b.cfg", "a*b.cfg", "a?b", "a.b.c", ".cfg", "a\tb", "a\\b.cfg", "a:b", "a;b",
                             "a,b", "a+b", "a=b", "a<b", "a>b", "a|b", "a\"b", "a[b]", "tav.cfg "}) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << "CC_0=1\n";
        ASSERT_TRUE(fs::exists(p)) << name;
        EXPECT_EQ(file_open_read(p.c_str()), -1) << name;
        EXPECT_EQ(file_create(p.c_str()), -1) << name;
        EXPECT_EQ(fs::file_size(p), 7u) << name;
    }
    for (const fs::path& p : {dir / "", dir / ".", dir / ".."}) {
        EXPECT_EQ(file_open_read(p.c_str()), -1) << p;
        EXPECT_EQ(file_create(p.c_str()), -1) << p;
    }
    fs::create_directory(dir / "sub");
    EXPECT_EQ(file_open_read((dir / "sub").c_str()), -1);
    EXPECT_EQ(file_create((dir / "sub").c_str()), -1);
    EXPECT_TRUE(fs::is_directory(dir / "sub"));

    // Names DOS takes, in a host folder.
    for (const char* name : {"tav.cfg", "TAV", "a1!#$%&'().~_-", "x.y", "longer-than-8.cfgx"}) {
        fs::path p = dir / "sub" / name;
        int16_t h = file_create(p.c_str());
        ASSERT_GE(h, 0) << name;
        EXPECT_EQ(file_close(h), 0);
        h = file_open_read(p.c_str());
        ASSERT_GE(h, 0) << name;
        EXPECT_EQ(file_close(h), 0);
    }
}
