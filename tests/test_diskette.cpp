// The diskette drives of the simulated board: the BIOS media-state bytes
// that the absolute disk read sets, the read and its errors, the 64 KB DMA
// boundary and how DOS splits a transfer there, and the drives in the
// state file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/state_file.h"
#include "diskette_images.h"
#include "machine/dos_disk.h"
#include "machine/machine.h"
#include "platform/disk.h"
#include "platform/host/seam.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using ulmak::Machine;

namespace {

volatile std::sig_atomic_t alarm_rang = 0;

// Runs f, and says whether it came back within a few seconds. Past them
// SIGALRM interrupts an open or a read that waits (the handler is set up
// without SA_RESTART), so a read that would hang for good fails the test
// in place of hanging it.
template <class F>
bool comes_back_promptly(F f) {
    struct sigaction ring {}, before {};
    ring.sa_handler = [](int) { alarm_rang = 1; };
    sigemptyset(&ring.sa_mask);
    ring.sa_flags = 0;
    sigaction(SIGALRM, &ring, &before);
    alarm_rang = 0;
    alarm(5);
    f();
    alarm(0);
    sigaction(SIGALRM, &before, nullptr);
    return alarm_rang == 0;
}

class DisketteTest : public ulmak_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        m.power_on(ulmak::CpuModel::Ulmak);
        image = dir / "boot.img";
        ulmak_test::make_fat_image(image, 1440);
    }
    void insert(unsigned unit, const fs::path& p) {
        std::string error;
        ASSERT_TRUE(m.insert_diskette(unit, p.string(), error)) << error;
    }
    std::vector<std::uint8_t> memory(std::uint32_t at, std::size_t n) const {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(m.memory().read(at + static_cast<std::uint32_t>(i)));
        return out;
    }
    void fill(std::uint32_t at, std::size_t n, std::uint8_t v) {
        for (std::size_t i = 0; i < n; ++i) m.memory().write(at + static_cast<std::uint32_t>(i), v);
    }

    Machine m;
    fs::path image;
};

struct MediaCase {
    unsigned kb;
    std::uint8_t media;
};

class MediaState : public DisketteTest, public ::testing::WithParamInterface<MediaCase> {};

// As a real BIOS keeps them: 0 from reset with the diskette in, the
// format's byte once that drive is read (the other drive's stays 0), and
// the byte stays when the diskette is taken out.
TEST_P(MediaState, SetByTheFirstReadOfTheDrive) {
    const MediaCase& c = GetParam();
    fs::path p = dir / "f.img";
    ulmak_test::make_fat_image(p, c.kb);
    for (unsigned unit : {0u, 1u}) {
        m.power_on();
        insert(unit, p);
        EXPECT_EQ(m.memory().read(0x490), 0) << unit;
        EXPECT_EQ(m.memory().read(0x491), 0) << unit;
        ASSERT_EQ(m.disk_read(static_cast<std::uint8_t>(unit), 1, 0, 0x80000), 0) << unit;
        EXPECT_EQ(m.memory().read(0x490 + unit), c.media) << unit;
        EXPECT_EQ(m.memory().read(0x490 + (1 - unit)), 0) << unit;
        m.eject_diskette(unit);
        EXPECT_EQ(m.memory().read(0x490 + unit), c.media) << unit;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaState,
                         ::testing::Values(MediaCase{360, 0x93}, MediaCase{720, 0x97}, MediaCase{1200, 0x15},
                                           MediaCase{1440, 0x17}, MediaCase{2880, 0xD7}),
                         [](const auto& info) { return std::to_string(info.param.kb) + "k"; });

// The BIOS's store is a processor write: a line of 00490h that a program
// loaded earlier follows it (write-through), and it is the only processor
// access of the read.
TEST_F(DisketteTest, ReadStoresTheByteThroughTheCache) {
    insert(0, image);
    ASSERT_EQ(m.far_read(0x0040, 0x0090), 0);
    ASSERT_EQ(m.cache().valid_lines(), 1u);
    std::vector<ulmak::BusEvent> rec;
    m.set_recorder(&rec, true);
    ASSERT_EQ(m.disk_read(0, 1, 0, 0x80000), 0);
    m.set_recorder(nullptr);
    EXPECT_EQ(rec, (std::vector<ulmak::BusEvent>{{ulmak::BusOp::MemWrite, 0x490, 0x17, 1, ulmak::Access::Data}}));
    EXPECT_EQ(m.cache().valid_lines(), 1u);
    EXPECT_EQ(m.peek(0x490), 0x17) << "the cached line";
    EXPECT_EQ(m.memory().read(0x490), 0x17) << "memory behind it";
    EXPECT_EQ(m.far_read(0x0040, 0x0090), 0x17);
}

// Inserting and ejecting change the drives alone: neither memory nor a
// cached line of the BIOS data area, so the byte of the last read stays
// until the drive is read again.
TEST_F(DisketteTest, InsertAndEjectLeaveMemoryAndCacheAlone) {
    fs::path dd = dir / "dd.img";
    ulmak_test::make_fat_image(dd, 720);
    insert(0, image);
    ASSERT_EQ(m.disk_read(0, 1, 0, 0x80000), 0);
    ASSERT_EQ(m.far_read(0x0040, 0x0090), 0x17);  // a line of 00490h
    auto without_drives = [](std::string text) {
        std::string out;
        for (std::size_t pos = 0; pos < text.size();) {
            std::size_t eol = text.find('\n', pos) + 1;
            std::string line = text.substr(pos, eol - pos);
            if (line.rfind("drive-", 0) != 0) out += line;
            pos = eol;
        }
        return out;
    };
    const std::string before = without_drives(ulmak::format_state(m));
    m.eject_diskette(0);
    insert(0, dd);
    insert(1, image);
    m.eject_diskette(1);
    EXPECT_EQ(without_drives(ulmak::format_state(m)), before) << "memory and cache lines as they were";
    EXPECT_EQ(m.far_read(0x0040, 0x0090), 0x17) << "the first diskette's byte until A: is read";
    ASSERT_EQ(m.disk_read(0, 1, 0, 0x80000), 0);
    EXPECT_EQ(m.far_read(0x0040, 0x0090), 0x97);
    EXPECT_EQ(m.memory().read(0x491), 0);
}

// Power-on clears memory, the bytes with it, and keeps the diskettes; the
// state file keeps memory as it is, whatever the drives hold.
TEST_F(DisketteTest, PowerOnClearsTheByteAndTheStateFileKeepsIt) {
    insert(1, image);
    ASSERT_EQ(m.disk_read(1, 1, 0, 0x80000), 0);
    m.eject_diskette(1);
    Machine back;
    std::string error;
    ASSERT_TRUE(ulmak::parse_state(ulmak::format_state(m), back, error)) << error;
    EXPECT_FALSE(back.diskettes().image(1));
    EXPECT_EQ(back.memory().read(0x491), 0x17);
    EXPECT_EQ(back.memory().read(0x490), 0);

    insert(1, image);
    m.power_on();
    EXPECT_EQ(m.memory().read(0x491), 0);
    ASSERT_TRUE(ulmak::parse_state(ulmak::format_state(m), back, error)) << error;
    EXPECT_EQ(back.memory().read(0x491), 0);
    ASSERT_TRUE(back.diskettes().image(1));
    EXPECT_EQ(back.diskettes().image(1)->path, image.string());
}

TEST_F(DisketteTest, InsertRefusesBadImagesAndKeepsTheDrive) {
    insert(0, image);
    fs::path odd = dir / "odd.img";
    std::ofstream(odd, std::ios::binary) << std::string(1000, 'x');
    fs::path one = dir / "one.img";
    std::ofstream(one, std::ios::binary) << 'x';
    fs::path fifo = dir / "fifo.img";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::path to_stdin = dir / "stdin.img";
    fs::create_symlink("/dev/stdin", to_stdin);
    const std::string own_file = "stands for an open file of whichever program reads it: name the image file itself";
    struct Case {
        fs::path path;
        std::string says;
    } cases[] = {
        {dir / "none.img", "no diskette image " + (dir / "none.img").string()},
        {odd, "is 1000 bytes, not the size of a diskette"},
        {one, "is 1 byte, not the size of a diskette"},
        {dir, "is not a regular file"},
        {fifo, "diskette image " + fifo.string() + " is not a regular file"},
        {"/dev/null", "is not a regular file"},
        {"/dev/stdin", "diskette image /dev/stdin " + own_file},
        {"/dev/fd/0", own_file},
        {"/proc/self/fd/0", own_file},
        {to_stdin, own_file},
    };
    for (const Case& c : cases) {
        std::string error;
        bool taken = true;
        EXPECT_TRUE(comes_back_promptly([&] { taken = m.insert_diskette(0, c.path.string(), error); })) << c.path;
        EXPECT_FALSE(taken) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(m.diskettes().image(0)->path, image.string());
    }
    // The drive still holds the 1.44 MB diskette.
    EXPECT_EQ(m.disk_read(0, 1, 0, 0x80000), 0);
    EXPECT_EQ(m.memory().read(0x490), 0x17);
}

TEST_F(DisketteTest, ReadPutsTheSectorsIntoMemory) {
    insert(0, image);
    fill(0x80000, 1024, 0x55);
    EXPECT_EQ(m.disk_read(0, 2, 0, 0x80000), 0);
    EXPECT_EQ(memory(0x80000, 1024), ulmak_test::file_bytes(image, 1024));
    // Sector 1 alone lands at the address given.
    fill(0x90000, 512, 0);
    EXPECT_EQ(m.disk_read(0, 1, 1, 0x90000), 0);
    EXPECT_EQ(memory(0x90000, 512), memory(0x80200, 512));
}

// DMA reaches physical memory: address line 20 is not masked by the gate,
// and nothing of the transfer passes through the processor (its one access
// is the BIOS's store of the media byte).
TEST_F(DisketteTest, TransferIsNotSubjectToTheA20Gate) {
    ASSERT_FALSE(m.a20_unmasked());
    insert(0, image);
    std::vector<ulmak::BusEvent> rec;
    m.set_recorder(&rec, true);
    EXPECT_EQ(m.disk_read(0, 1, 0, 0x100000), 0);
    EXPECT_EQ(memory(0x100000, 512), ulmak_test::file_bytes(image, 512));
    EXPECT_EQ(memory(0, 2), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(rec, (std::vector<ulmak::BusEvent>{{ulmak::BusOp::MemWrite, 0x490, 0x17, 1, ulmak::Access::Data}}));
}

struct ReadErrorCase {
    const char* name;
    void (*setup)(Machine& m, const fs::path& image);
    std::uint8_t drive;
    std::uint16_t count, first;
    std::uint16_t error;
    std::uint8_t media_a, media_b;  // the BIOS bytes afterwards
};

class DiskReadError : public DisketteTest, public ::testing::WithParamInterface<ReadErrorCase> {};

// A read that fails transfers no sector it cannot finish, and says why
// with DOS's code. A drive with no medium found leaves its BIOS byte as it
// is; one with a diskette in has it set before the transfer fails.
TEST_P(DiskReadError, ReportsDosErrorCode) {
    const ReadErrorCase& c = GetParam();
    c.setup(m, image);
    fill(0x80000, 512, 0x55);
    std::uint16_t error = 0;
    EXPECT_TRUE(comes_back_promptly([&] { error = m.disk_read(c.drive, c.count, c.first, 0x80000); }));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(memory(0x80000, 512), std::vector<std::uint8_t>(512, 0x55));
    EXPECT_EQ(m.memory().read(0x490), c.media_a);
    EXPECT_EQ(m.memory().read(0x491), c.media_b);
}

void insert_a(Machine& m, const fs::path& p) {
    std::string error;
    ASSERT_TRUE(m.insert_diskette(0, p.string(), error)) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskReadError,
    ::testing::Values(
        ReadErrorCase{"EmptyDrive", [](Machine&, const fs::path&) {}, 0, 1, 0, 0x02, 0, 0},
        ReadErrorCase{"EmptyDriveB", insert_a, 1, 1, 0, 0x02, 0, 0},
        ReadErrorCase{"NoSuchDrive", insert_a, 2, 1, 0, 0x01, 0, 0},
        ReadErrorCase{"PastTheEnd", insert_a, 0, 1, 2880, 0x08, 0x17, 0},
        ReadErrorCase{"ImageRemoved", [](Machine& m, const fs::path& p) { insert_a(m, p); fs::remove(p); }, 0, 1, 0,
                      0x02, 0, 0},
        ReadErrorCase{"ImageCutShort",
                      [](Machine& m, const fs::path& p) {
                          insert_a(m, p);
                          fs::resize_file(p, 100);
                      },
                      0, 1, 0, 0x08, 0x17, 0},
        // Anything but a regular file in the image's place is no medium,
        // and never a read that waits: a FIFO without a writer, a folder.
        ReadErrorCase{"ImageReplacedByAFolder",
                      [](Machine& m, const fs::path& p) {
                          insert_a(m, p);
                          fs::remove(p);
                          fs::create_directory(p);
                      },
                      0, 1, 0, 0x02, 0, 0},
        ReadErrorCase{"ImageReplacedByAFifo",
                      [](Machine& m, const fs::path& p) {
                          insert_a(m, p);
                          fs::remove(p);
                          ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
                      },
                      0, 1, 0, 0x02, 0, 0},
        ReadErrorCase{"StateFileNamesAFifo",
                      [](Machine& m, const fs::path& p) {
                          const fs::path fifo = p.parent_path() / "fifo";
                          ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                          std::string error;
                          ASSERT_TRUE(ulmak::parse_state("ulmak-machine 1\ndrive-a 1.44m " + fifo.string() + "\n", m,
                                                         error))
                              << error;
                      },
                      0, 1, 0, 0x02, 0, 0},
        // Read once, then taken out: not ready, and the byte of the read
        // stays, as a BIOS keeps it.
        ReadErrorCase{"EjectedAfterARead",
                      [](Machine& m, const fs::path& p) {
                          insert_a(m, p);
                          ASSERT_EQ(m.disk_read(0, 1, 0, 0x90000), 0);
                          m.eject_diskette(0);
                      },
                      0, 1, 0, 0x02, 0x17, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoundaryCase {
    std::uint32_t linear;
    std::uint16_t count;
    std::uint16_t error;
};

class DmaBoundary : public DisketteTest, public ::testing::WithParamInterface<BoundaryCase> {};

// The DMA controller counts within a 64 KB page: a transfer that would
// cross into the next one is refused before a byte is written.
TEST_P(DmaBoundary, CrossingIsRefused) {
    const BoundaryCase& c = GetParam();
    insert(0, image);
    std::size_t n = std::size_t{c.count} * 512;
    fill(c.linear, n, 0x55);
    EXPECT_EQ(m.disk_read(0, c.count, 0, c.linear), c.error);
    EXPECT_EQ(memory(c.linear, n), c.error == 0 ? ulmak_test::file_bytes(image, n) : std::vector<std::uint8_t>(n, 0x55));
    EXPECT_EQ(m.memory().read(0x490), 0x17) << "the medium was established before the transfer";
}

INSTANTIATE_TEST_SUITE_P(Cases, DmaBoundary,
                         ::testing::Values(BoundaryCase{0x80000, 1, 0}, BoundaryCase{0x8FE00, 1, 0},
                                           BoundaryCase{0x8FC00, 2, 0}, BoundaryCase{0x8FC00, 3, 0x0C},
                                           BoundaryCase{0x8FF00, 1, 0x0C}, BoundaryCase{0x8FE01, 1, 0x0C},
                                           BoundaryCase{0x80000, 128, 0}, BoundaryCase{0x80000, 129, 0x0C}),
                         [](const auto& info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "At%05X_%usectors", static_cast<unsigned>(info.param.linear),
                                           static_cast<unsigned>(info.param.count));
                             return std::string(name);
                         });

struct SplitCase {
    std::uint32_t linear;
    std::uint16_t count;
};

// The host build's interrupt 25h (platform/disk.h) on the test's machine.
class DosSplit : public DisketteTest, public ::testing::WithParamInterface<SplitCase> {
protected:
    void SetUp() override {
        DisketteTest::SetUp();
        ulmak::host::bind_machine(&m);
    }
    void TearDown() override {
        ulmak::host::bind_machine(nullptr);
        DisketteTest::TearDown();
    }
};

// DOS splits a transfer at every 64 KB boundary and never fails for one:
// every sector lands where it belongs. The sectors within a 64 KB page come
// by DMA, past the cache: a line of them cached before stays stale. A
// sector across a boundary is copied by the processor from DOS's buffer: a
// line of it cached before follows, and its words are the processor's
// only stores besides the BIOS's media byte.
TEST_P(DosSplit, ASectorAcrossABoundaryComesThroughTheCache) {
    const SplitCase& c = GetParam();
    insert(0, image);
    const std::size_t n = std::size_t{c.count} * 512;
    fill(c.linear, n, 0x55);
    const std::vector<std::uint8_t> want = ulmak_test::file_bytes(image, n);

    // A cached line in every sector across a boundary and in the first
    // sector that is not, a set apart from each other.
    struct Probe {
        std::uint32_t addr;
        bool across;
    };
    std::vector<Probe> probes;
    std::vector<std::uint32_t> across;
    for (std::uint32_t i = 0; i < c.count; ++i) {
        const std::uint32_t at = c.linear + i * 512;
        const bool crosses = (at & 0xFFFF) + 512 > 0x10000;
        if (crosses) across.push_back(at);
        if (crosses || std::none_of(probes.begin(), probes.end(), [](const Probe& p) { return !p.across; }))
            probes.push_back({(at + 0x100 + 4 * static_cast<std::uint32_t>(probes.size())) & ~3u, crosses});
    }
    for (const Probe& p : probes) ASSERT_EQ(m.read(p.addr, 1, ulmak::Access::Data), 0x55u);

    std::vector<ulmak::BusEvent> rec;
    m.set_recorder(&rec, true);
    EXPECT_EQ(disk_read_abs(0, c.count, 0, static_cast<std::uint16_t>(c.linear >> 4),
                            static_cast<std::uint16_t>(c.linear & 0xF)),
              0);
    m.set_recorder(nullptr);

    EXPECT_EQ(memory(c.linear, n), want);
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.addr);
        const std::uint8_t now = want[p.addr - c.linear];
        ASSERT_NE(now, 0x55);
        ASSERT_GE(m.cache().find(p.addr), 0) << "the line is still in the cache";
        EXPECT_EQ(m.peek(p.addr), p.across ? now : 0x55);
    }
    std::size_t copied = 0;
    for (const ulmak::BusEvent& e : rec) {
        ASSERT_EQ(e.op, ulmak::BusOp::MemWrite) << e;
        if (e.addr == 0x490) continue;
        EXPECT_TRUE(std::any_of(across.begin(), across.end(), [&](std::uint32_t at) { return e.addr - at < 512; }))
            << e;
        EXPECT_EQ(e.size, 2u) << e;
        ++copied;
    }
    EXPECT_EQ(copied, across.size() * 256);
}

INSTANTIATE_TEST_SUITE_P(Cases, DosSplit,
                         ::testing::Values(SplitCase{0x8FF00, 1}, SplitCase{0x8FE01, 1}, SplitCase{0x8FD00, 3},
                                           SplitCase{0x8FE00, 2}, SplitCase{0x80000, 129}, SplitCase{0x80100, 256}),
                         [](const auto& info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "At%05X_%usectors",
                                           static_cast<unsigned>(info.param.linear),
                                           static_cast<unsigned>(info.param.count));
                             return std::string(name);
                         });

// Failures: the first part that fails says why, the parts before it are
// in memory, and a DMA boundary is never DOS's error.
TEST_F(DisketteTest, DosReadStopsAtTheFirstPartThatFails) {
    insert(0, image);
    std::vector<std::uint8_t> last(512);
    std::ifstream in(image, std::ios::binary);
    in.seekg(2879 * 512);
    in.read(reinterpret_cast<char*>(last.data()), 512);
    ASSERT_EQ(in.gcount(), 512);
    fill(0x8FF00, 1024, 0x55);
    // The last sector, across the boundary through DOS's buffer; the one
    // after it is past the end.
    EXPECT_EQ(ulmak::dos_disk_read(m, 0, 2, 2879, 0x8FF00), 0x08);
    EXPECT_EQ(memory(0x8FF00, 512), last);
    EXPECT_EQ(memory(0x90100, 512), std::vector<std::uint8_t>(512, 0x55));
    EXPECT_EQ(ulmak::dos_disk_read(m, 1, 1, 0, 0x8FF00), 0x02) << "drive B: is empty";
    EXPECT_EQ(ulmak::dos_disk_read(m, 0, 2, 0xFFFFFFFF, 0x8FF00), 0x08) << "no sector number wraps round";
    EXPECT_EQ(ulmak::dos_disk_read(m, 0, 0, 0, 0x8FF00), 0);
}

TEST(DisketteState, OldFilesWithoutDrivesLoadWithEmptyDrives) {
    Machine m;
    std::string error;
    ASSERT_TRUE(ulmak::parse_state("ulmak-machine 1\nmem 00000480 " + std::string(64, 'f') + "\n", m, error))
        << error;
    EXPECT_FALSE(m.diskettes().image(0));
    EXPECT_FALSE(m.diskettes().image(1));
    // Memory as the file holds it: the drives write none of it.
    EXPECT_EQ(m.memory().read(0x490), 0xFF);
    EXPECT_EQ(m.memory().read(0x48F), 0xFF);
}

TEST(DisketteState, PathsWithBlanksAndHashesAreKept) {
    Machine m;
    m.load_diskette(0, "/tmp/my disk #1/100%.img", ulmak::diskette_format_by_name("720k"));
    std::string text = ulmak::format_state(m);
    EXPECT_NE(text.find("\ndrive-a 720k /tmp/my%20disk%20%231/100%25.img\n"), std::string::npos) << text;
    Machine back;
    std::string error;
    ASSERT_TRUE(ulmak::parse_state(text, back, error)) << error;
    ASSERT_TRUE(back.diskettes().image(0));
    EXPECT_EQ(back.diskettes().image(0)->path, "/tmp/my disk #1/100%.img");
    EXPECT_EQ(back.memory().read(0x490), 0) << "a drive loaded from the file writes no memory";
}

TEST(DisketteState, FaultyDriveLinesAreReported) {
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"drive-a 1.44m", "missing value"},
        {"drive-a 100k /a.img", "unknown diskette format"},
        {"drive-b 1.44m rel.img", "is not absolute"},
        {"drive-b 1.44m /a%2.img", "bad %XX escape"},
    };
    for (const auto& c : cases) {
        Machine m;
        std::string error;
        EXPECT_FALSE(ulmak::parse_state(std::string("ulmak-machine 1\n") + c.line + "\n", m, error)) << c.line;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}

}  // namespace
