// The DOS emulation runner: DosRunner driven on machines the tests make,
// and ulmak-dos run as a user runs it, next to the host builds of the same
// programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "diskette_images.h"
#include "programs/files_output.h"
#include "board/state_text.h"
#include "hostcon/console.h"
#include "platform/screen.h"
#include "screen_frames.h"
#include "runner/dos_runner.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using ulmak::BusEvent;
using ulmak::BusOp;
using ulmak::CpuModel;
using ulmak::Machine;

namespace {

const fs::path kDosBin = ULMAK_DOS_BIN_DIR;

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
    std::string s = slurp(p);
    return {s.begin(), s.end()};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::temp_directory_path() / ("ulmak-runner-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// --- DosRunner on a machine of the test's own -------------------------------------

class RunnerTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        drive = dir / "c";
        fs::create_directories(drive);
        console.capture_output(&out);
    }

    ulmak::dos::RunResult run_image(const std::vector<std::uint8_t>& image, const std::vector<std::string>& args = {},
                                    int key_fd = -1) {
        ulmak::dos::RunnerOptions options;
        options.drive_c = drive;
        options.low_bytes = low_bytes;
        options.simple_instructions = simple_instructions;
        // Keys from key_fd: a console of their own, its output captured
        // too.
        std::unique_ptr<ulmak::hostcon::Console> redirected;
        if (key_fd >= 0) {
            redirected = ulmak::hostcon::Console::redirected(key_fd);
            redirected->capture_output(&out);
        }
        ulmak::dos::DosRunner runner(machine, redirected ? *redirected : console, options);
        std::string error;
        if (!runner.load(image, "TEST.EXE", args, error)) {
            ADD_FAILURE() << error;
            return {};
        }
        ulmak::dos::RunResult r = runner.run();
        instructions = runner.instructions();
        done_here = runner.instructions_done_here();
        return r;
    }
    ulmak::dos::RunResult run(const char* exe, const std::vector<std::string>& args = {}, int key_fd = -1) {
        return run_image(bytes_of(kDosBin / exe), args, key_fd);
    }

    Machine machine;
    ulmak::hostcon::Console console;
    ulmak::hostcon::TextScreen& screen = console.screen();
    std::string out;
    fs::path drive;
    std::uint64_t low_bytes = 0;  // memory kept low for the runs
    std::uint64_t instructions = 0;  // executed by the last run
    std::uint64_t done_here = 0;     // of those, done by the runner itself
    bool simple_instructions = true;
};

// A message "<what> at CS:IP 1000:hhhh<detail>": CS is the PSP's segment
// (1000h with nothing kept low), where the tiny model's code is; IP is any
// four hexadecimal digits.
::testing::AssertionResult says(const std::string& message, const std::string& what, const std::string& detail,
                                const std::string& psp = "1000") {
    const std::string at = " at CS:IP " + psp + ":";
    bool ok = message.size() == what.size() + at.size() + 4 + detail.size() &&
              message.compare(0, what.size(), what) == 0 &&
              message.compare(what.size(), at.size(), at) == 0 &&
              std::all_of(message.begin() + static_cast<std::ptrdiff_t>(what.size() + at.size()),
                          message.begin() + static_cast<std::ptrdiff_t>(what.size() + at.size() + 4),
                          [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c); }) &&
              message.compare(message.size() - detail.size(), detail.size(), detail) == 0;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << message << "\" is not \"" << what << at << "hhhh" << detail << "\"";
}

struct Stop {
    const char* command;
    std::string what, detail;  // the message around " at CS:IP 1000:hhhh"
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.command; }

class RunnerStops : public RunnerTest, public ::testing::WithParamInterface<Stop> {};

// Faults a 486 raises in real mode, and services the runner does not have:
// the run stops with status 3 and says what and where.
TEST_P(RunnerStops, StopsWithStatus3AndSaysWhy) {
    // The bytes around the faulting word write must stay as they are.
    const std::uint32_t es_end = 0x1000u * 16 + 0xFFFF;
    machine.memory().write(es_end, 0xA5);
    machine.memory().write(es_end + 1, 0x5A);

    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {GetParam().command});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(says(r.message, GetParam().what, GetParam().detail));
    EXPECT_EQ(out, "") << "the program went on";
    EXPECT_EQ(machine.memory().read(es_end), 0xA5);
    EXPECT_EQ(machine.memory().read(es_end + 1), 0x5A);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerStops,
    ::testing::Values(
        Stop{"gp-read", "general protection fault (interrupt 0Dh)", ": read of DS:00010000 (byte)"},
        Stop{"gp-write", "general protection fault (interrupt 0Dh)", ": write of ES:0000FFFF (word)"},
        Stop{"gp-stack", "stack fault (interrupt 0Ch)", ": read of SS:00010000 (byte)"},
        Stop{"dos-5a", "unsupported DOS function 21h AH=5Ah", ""},
        Stop{"int-13", "unsupported interrupt 13h (AX=0201h)", ""},
        Stop{"bios-00", "unsupported BIOS function 10h AH=00h", ""},
        Stop{"hlt", "HLT", ": no interrupt comes to end it"},
        Stop{"xadd", "invalid opcode (interrupt 06h)", ": instruction bytes 0F C1"}),
    [](const auto& info) {
        std::string name = info.param.command;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// Memory is the machine's, through its A20 gate.
class RunnerA20 : public RunnerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RunnerA20, WritesGoThroughTheGate) {
    const bool unmasked = GetParam();
    machine.kbc().set_output_port(unmasked ? 0x03 : 0x01);
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"a20"});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(machine.memory().read(0x100410), unmasked ? 0x5A : 0x00);
    EXPECT_EQ(machine.memory().read(0x000410), unmasked ? 0x00 : 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Gate, RunnerA20, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Unmasked" : "Masked"; });

// The BIOS writes video memory with the processor's own stores: a line of
// the text buffer in the cache follows them.
TEST_F(RunnerTest, BiosVideoWritesReachTheCache) {
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"video"});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(out, "video 20 58\r\n");
    EXPECT_GT(machine.cache().counters().hits, 0u);
}

// Fetches, stack and data accesses of the emulated processor all enter the
// machine at its one memory entry.
TEST_F(RunnerTest, EveryAccessEntersTheMachine) {
    machine.kbc().set_output_port(0x03);
    std::vector<BusEvent> bus;
    machine.set_recorder(&bus, true);
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"a20"});
    machine.set_recorder(nullptr);
    ASSERT_EQ(r.status, 0) << r.message;
    auto has = [&](BusOp op, ulmak::Access kind) {
        return std::any_of(bus.begin(), bus.end(), [&](const BusEvent& e) { return e.op == op && e.access == kind; });
    };
    EXPECT_TRUE(has(BusOp::MemRead, ulmak::Access::Fetch));
    const BusEvent far_write{BusOp::MemWrite, 0x100410, 0x5A, 1, ulmak::Access::Data};
    EXPECT_NE(std::find(bus.begin(), bus.end(), far_write), bus.end());
}

// The processor fetches each cache line an instruction spans once, as its
// prefetcher does, not once per byte: every fetch reaches the machine as a
// whole aligned line, and an instruction takes one or two of them.
TEST_F(RunnerTest, InstructionsFetchEachLineOnce) {
    std::vector<BusEvent> bus;
    machine.set_recorder(&bus, true);
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"a20"});
    machine.set_recorder(nullptr);
    ASSERT_EQ(r.status, 0) << r.message;
    std::uint64_t fetches = 0;
    for (const BusEvent& e : bus) {
        if (e.op != BusOp::MemRead || e.access != ulmak::Access::Fetch) continue;
        ++fetches;
        ASSERT_EQ(e.addr % 4, 0u) << e;
        ASSERT_EQ(e.size, 4u) << e;
    }
    EXPECT_GE(fetches, instructions);
    EXPECT_LT(fetches, 2 * instructions);
}

// The simple instructions the runner does itself leave every flag, value
// and jump as libx86emu leaves them, and the machine as it leaves it: the
// same program with and without them.
TEST_F(RunnerTest, SimpleInstructionsDoneAsLibx86emuDoesThem) {
    const Machine start = machine;
    ulmak::dos::RunResult fast = run("RUNCHECK.EXE", {"simple"});
    ASSERT_EQ(fast.status, 0) << fast.message;
    const std::string fast_out = out;
    const std::uint64_t fast_instructions = instructions, fast_here = done_here;
    const Machine after_fast = machine;

    machine = start;
    out.clear();
    simple_instructions = false;
    ulmak::dos::RunResult slow = run("RUNCHECK.EXE", {"simple"});
    ASSERT_EQ(slow.status, 0) << slow.message;

    EXPECT_EQ(fast_out, out);
    const auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[2], "port 80h: A5 3C");
    EXPECT_TRUE(lines[3].ends_with(" loop 0 300 0 0")) << lines[3];
    EXPECT_EQ(fast_instructions, instructions);
    // The runner did most of the compares, tests, jumps, INC and DEC.
    EXPECT_GT(fast_here, done_here + 50000);
    EXPECT_EQ(after_fast.cache(), machine.cache());
    EXPECT_EQ(after_fast.memory(), machine.memory());
}

// CR0, EFLAGS and the cache are the machine's, reached through the
// library's own routines; POPF, LOOP and JECXZ behave as on a 486.
class RunnerCpu : public RunnerTest, public ::testing::WithParamInterface<CpuModel> {};

TEST_P(RunnerCpu, ProcessorStateIsTheMachines) {
    machine.power_on(GetParam());
    machine.cpu().set_eflags(0x00043202);  // AC, IOPL 3, IF
    std::vector<BusEvent> bus;
    machine.set_recorder(&bus);

    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"cpu"});
    machine.set_recorder(nullptr);
    ASSERT_EQ(r.status, 0) << r.message;
    auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 7u) << out;
    EXPECT_EQ(lines[0], "cr0 00000010");
    // Read with interrupts disabled: IF clear; IOPL and AC as the machine has them.
    std::uint32_t eflags = std::stoul(lines[1].substr(7), nullptr, 16);
    EXPECT_EQ(eflags & 0x00043200u, 0x00043000u) << lines[1];
    EXPECT_EQ(lines[2], GetParam() == CpuModel::Ulmak ? "detect 1" : "detect 0");
    EXPECT_EQ(lines[3], "cr0 after toggle 40000010");
    std::uint32_t after_popf = std::stoul(lines[4].substr(19), nullptr, 16);
    EXPECT_EQ(after_popf & 0x00043200u, 0x00043200u) << lines[4] << ": the upper half kept";
    EXPECT_EQ(lines[5], "loop rounds 65539 ecx 00000000");
    EXPECT_EQ(lines[6], "jecxz with ecx 00010000 jumped 0");

    EXPECT_EQ(machine.cpu().cr0(), 0x40000010u);
    EXPECT_EQ(machine.cpu().invd_count(), 2u);
    EXPECT_TRUE(machine.cpu().interrupts_enabled());
    EXPECT_EQ(machine.cpu().eflags() & 0x00043000u, 0x00043000u);
    // cache_toggle as the machine saw it.
    const std::vector<BusEvent> toggle = {{BusOp::Cli}, {BusOp::ReadCr0, 0, 0x10}, {BusOp::WriteCr0, 0, 0x40000010},
                                          {BusOp::Invd}, {BusOp::Sti}};
    EXPECT_NE(std::search(bus.begin(), bus.end(), toggle.begin(), toggle.end()), bus.end());
}

INSTANTIATE_TEST_SUITE_P(Models, RunnerCpu, ::testing::Values(CpuModel::Ulmak, CpuModel::I486),
                         [](const auto& info) { return info.param == CpuModel::Ulmak ? "Ulmak" : "I486"; });

// DOS file names reach only drive C:, the test's folder, whatever the
// program asks for.
TEST_F(RunnerTest, FileNamesStayOnDriveC) {
    std::ofstream(dir / "X") << "outside";
    std::ofstream(drive / "mixed.Cfg") << "inside";
    std::ofstream(drive / "with.long.name") << "unseen";
    ulmak::dos::RunResult r =
        run("RUNCHECK.EXE", {"files", "..\\X", "../X", "D:X", "/etc/passwd", "C:\\ETC\\PASSWD", "A*B", "mixed.cfg",
                             "c:lower.txt", "\\longfilename.text"});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                                 "..\\X: open error 3 create error 3",
                                 "../X: open error 3 create error 3",
                                 "D:X: open error 3 create error 3",
                                 "/etc/passwd: open error 3 create error 3",
                                 "C:\\ETC\\PASSWD: open error 3 create error 3",
                                 "A*B: open error 3 create error 3",
                                 "mixed.cfg: open ok 0 create ok 0",
                                 "c:lower.txt: open error 2 create ok 0",
                                 "\\longfilename.text: open error 2 create ok 0",
                             }));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(drive)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"mixed.Cfg", "with.long.name", "LOWER.TXT", "LONGFILE.TEX"}));
    EXPECT_EQ(slurp(drive / "mixed.Cfg"), "") << "the create emptied the file it found";
    EXPECT_EQ(slurp(dir / "X"), "outside");
}

// A symbolic link on drive C: leads only to a file inside the drive's
// folder; one that leads outside it (or round in circles) is refused, for
// an open and for a create alike, and nothing outside is made or emptied.
TEST_F(RunnerTest, LinksStayOnDriveC) {
    std::ofstream(dir / "X") << "outside";
    fs::create_directories(drive / "sub");
    std::ofstream(drive / "sub" / "deep") << "deep";
    std::ofstream(drive / "target") << "inside";
    fs::create_symlink("target", drive / "IN.TXT");
    fs::create_symlink(drive / "sub" / "deep", drive / "DEEP.TXT");
    fs::create_symlink(dir / "X", drive / "ABS.TXT");
    fs::create_symlink("../X", drive / "UP.TXT");
    fs::create_symlink("sub/../../X", drive / "ROUND.TXT");
    fs::create_symlink("UP.TXT", drive / "CHAIN.TXT");
    fs::create_symlink("sub", drive / "SUBLINK");
    fs::create_symlink("SUBLINK/../../X", drive / "VIA.TXT");
    fs::create_symlink(dir / "NEW", drive / "DANGLE.TXT");
    fs::create_symlink("LOOP.TXT", drive / "LOOP.TXT");
    ASSERT_EQ(mkfifo((drive / "PIPE.TXT").c_str(), 0600), 0);
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"files", "IN.TXT", "DEEP.TXT", "ABS.TXT", "UP.TXT", "ROUND.TXT",
                                                   "CHAIN.TXT", "VIA.TXT", "DANGLE.TXT", "LOOP.TXT", "PIPE.TXT"});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                                 "IN.TXT: open ok 0 create ok 0",
                                 "DEEP.TXT: open ok 0 create ok 0",
                                 "ABS.TXT: open error 5 create error 5",
                                 "UP.TXT: open error 5 create error 5",
                                 "ROUND.TXT: open error 5 create error 5",
                                 "CHAIN.TXT: open error 5 create error 5",
                                 "VIA.TXT: open error 5 create error 5",
                                 "DANGLE.TXT: open error 5 create error 5",
                                 "LOOP.TXT: open error 5 create error 5",
                                 "PIPE.TXT: open error 5 create error 5",
                             }));
    EXPECT_EQ(slurp(drive / "target"), "") << "created through the link inside";
    EXPECT_EQ(slurp(drive / "sub" / "deep"), "");
    EXPECT_EQ(slurp(dir / "X"), "outside");
    EXPECT_FALSE(fs::exists(dir / "NEW"));
}

TEST_F(RunnerTest, DeviceNamesStopTheRun) {
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"files", "con.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(says(r.message, "unsupported: the DOS device CON.TXT opened by function 21h AH=3Dh", ""));
}

TEST_F(RunnerTest, FilePointer) {
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"seek"});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                                 "seek 0 3: 3 \"3\"",
                                 "seek 1 2: 6 \"6\"",
                                 "seek 2 -1: 9 \"9\"",
                                 "seek 2 0: 10 \"\"",
                                 "seek 0 -1: error 1",
                                 "origin 3: error 1",
                             }));
}

TEST_F(RunnerTest, DosAndBiosServices) {
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"services"});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                                 "version 5.00",
                                 "resize to FFFFh: carry 1 error 8 most 9000",
                                 "resize to 1000h: carry 0",
                                 "resize another block: carry 1 error 9",
                                 "int 25h: carry 1 error 02 words left 1",
                                 "cursor row 12 column 5 shape 2000",
                                 "video mode 03 columns 80 page 0",
                             }));
    EXPECT_EQ(screen.cursor_shape, CURSOR_NONE);
    EXPECT_EQ(machine.memory().read(0x449), 0x03) << "BIOS data area: video mode";
    EXPECT_EQ(machine.memory().read(0x44A), 80);
    EXPECT_EQ(machine.memory().read(0x484), 24);
}

// The seam's wrapper for software interrupts: DS loaded for one call and
// put back, ES with it; the flags word that interrupt 25h leaves on the
// stack dropped and its carry flag still reported.
TEST_F(RunnerTest, InterruptWrapper) {
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"dos-int"});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                                 "far",
                                 "09h: carry 0, DS kept, ES kept",
                                 "25h far: carry 1 error 02, SP kept",
                                 "25h near: carry 1 error 02, SP kept",
                                 "DS kept, ES kept",
                             }));
}

// Interrupt 25h as DOS 5 gives it: the register form and the packet form
// (CX = FFFFh), each across a 64 KB boundary, which DOS splits and never
// fails for. The sector across the boundary reaches the caller's memory as
// processor stores, so a line of it loaded before follows; the others by
// DMA, past the cache, whose line of them stays stale on this board.
TEST_F(RunnerTest, AbsoluteDiskReadInBothFormsAcrossA64KBoundary) {
    const fs::path image = dir / "a.img";
    ulmak_test::make_fat_image(image, 1440);
    std::string error;
    ASSERT_TRUE(machine.insert_diskette(0, image.string(), error)) << error;
    const std::vector<std::uint8_t> disk = ulmak_test::file_bytes(image, 4 * 512);
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"disk"});
    ASSERT_EQ(r.status, 0) << r.message;

    auto memory = [&](std::uint32_t at, std::size_t n) {
        std::vector<std::uint8_t> v;
        for (std::size_t i = 0; i < n; ++i) v.push_back(machine.memory().read(at + static_cast<std::uint32_t>(i)));
        return v;
    };
    EXPECT_EQ(memory(0x2FF00, 1024), std::vector<std::uint8_t>(disk.begin(), disk.begin() + 1024));
    EXPECT_EQ(memory(0x4FF80, 1536), std::vector<std::uint8_t>(disk.begin() + 512, disk.end()));
    // Across the boundary: the byte the sector brought; by DMA: 55h.
    const std::uint8_t across_old = disk[0x30000 - 0x2FF00], across_packet = disk[512 + 0x50008 - 0x4FF80];
    ASSERT_NE(across_old, 0x55);
    ASSERT_NE(across_packet, 0x55);
    ASSERT_NE(machine.memory().read(0x30204), 0x55);
    ASSERT_NE(machine.memory().read(0x5040C), 0x55);
    const std::string probes =
        "probes " + ulmak::dos::hex(across_old, 2) + " 55 " + ulmak::dos::hex(across_packet, 2) + " 55";
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                                 "register form: carry 0 error 00",
                                 "packet form: carry 0 error 00",
                                 probes,
                                 "packet form, drive B: carry 1 error 02",
                             }));
}

// Interrupt 16h gives a key's character and scan code in one word, and its
// status call leaves the key for the next read, by the BIOS or by DOS.
TEST_F(RunnerTest, KeysThroughTheBios) {
    for (int b : {0x61, 0x00, int{SCAN_PGUP}, 0x0D, 0x71}) console.key_queue().push_back(static_cast<std::uint8_t>(b));
    ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"bios-keys"});
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                                 "waiting 1 1E61 read 1E61",
                                 "waiting 1 4900 read 4900",
                                 "waiting 1 1C0D read 1C0D",
                                 "dos 06h: 71",
                             }));
}

// Keys from a redirected standard input: every byte as it stands; at the
// end the DOS run time sees the end of the file and ends with status 125.
TEST_F(RunnerTest, KeysFromRedirectedInput) {
    const std::string keys("a\0\x49\0\x51\r\n\x1B\x1A\x03\xFFqz", 13);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    close(p[1]);
    ulmak::dos::RunResult r = run("READKEYS.EXE", {"KEYS.OUT", "ERR.TXT"}, p[0]);
    close(p[0]);
    EXPECT_EQ(r.status, 125) << r.message;
    EXPECT_EQ(slurp(drive / "KEYS.OUT"), keys);
    EXPECT_EQ(slurp(drive / "ERR.TXT"), "key script exhausted\r\n");
}

// Keys queued in memory: a program that reads one key byte more than there
// are ends as at the end of a key script, through the BIOS or through DOS;
// given them all it ends as it should.
TEST_F(RunnerTest, KeysQueuedInMemoryRunOut) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> com;   // reads keys, then INT 20h
        std::vector<std::uint8_t> keys;  // what it reads; one byte fewer runs out
    };
    const Case cases[] = {
        {"BIOS, two keys", {0xB4, 0x00, 0xCD, 0x16, 0xB4, 0x00, 0xCD, 0x16, 0xCD, 0x20}, {'a', 'b'}},
        {"DOS 08h, two keys", {0xB4, 0x08, 0xCD, 0x21, 0xB4, 0x08, 0xCD, 0x21, 0xCD, 0x20}, {'a', 'b'}},
        {"BIOS, an extended key", {0xB4, 0x00, 0xCD, 0x16, 0xCD, 0x20}, {0x00, SCAN_PGUP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool all : {true, false}) {
            console.key_queue().assign(c.keys.begin(), c.keys.end() - (all ? 0 : 1));
            ulmak::dos::RunResult r = run_image(c.com);
            if (all) {
                EXPECT_EQ(r.status, 0) << r.message;
            } else {
                EXPECT_EQ(r.status, 125);
                EXPECT_EQ(r.message, "key script exhausted");
            }
        }
    }
}

// The loader: a .COM image ends with RET through the INT 20h at PSP:0000;
// an MZ executable's segment references are relocated.
TEST_F(RunnerTest, ComProgramReturnsThroughThePsp) {
    // mov ah,9 / mov dx,108h / int 21h / ret / "hi$"
    const std::vector<std::uint8_t> com = {0xB4, 0x09, 0xBA, 0x08, 0x01, 0xCD, 0x21, 0xC3, 'h', 'i', '$'};
    ulmak::dos::RunResult r = run_image(com);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(out, "hi");
}

// Memory kept low moves the environment and the PSP up by whole
// paragraphs: the program runs there, finds its environment and its path,
// and its memory block grows up to A000:0000 and no further. Nothing is
// written at the place it would have had.
TEST_F(RunnerTest, MemoryKeptLowMovesTheProgram) {
    struct Case {
        std::uint64_t low;
        std::uint16_t psp;
    };
    for (Case c : {Case{0, 0x1000}, Case{1, 0x1001}, Case{16, 0x1001}, Case{17, 0x1002}, Case{1040, 0x1041},
                   Case{0x80000, 0x9000}}) {
        SCOPED_TRACE(c.low);
        machine = Machine{};
        out.clear();
        low_bytes = c.low;
        ulmak::dos::RunResult r = run("RUNCHECK.EXE", {"layout"});
        ASSERT_EQ(r.status, 0) << r.message;
        const std::string psp = ulmak::dos::hex(c.psp, 4), most = ulmak::dos::hex(0xA000 - c.psp, 4);
        EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                                     "cs " + psp + " ds " + psp + " ss " + psp,
                                     "env " + ulmak::dos::hex(c.psp - 0x20u, 4) + " path C:\\TEST.EXE",
                                     "grow to FFFFh: carry 1 error 8 most " + most,
                                     "grow to the most: carry 0",
                                     "one paragraph more: carry 1 error 8 most " + most,
                                     "args",
                                 }));
        EXPECT_EQ(machine.memory().read(0x10000), c.low == 0 ? 0xCD : 0x00) << "PSP:0000 at 1000:0000";
    }
}

// CR0 with NW set and CD clear, or PG set and PE clear: a 486 refuses it
// with a general protection fault, and CR0 keeps its value; with CD set it
// is taken.
TEST_F(RunnerTest, Cr0ValuesA486RefusesFault) {
    struct Case {
        std::uint8_t high;  // bits 31-24 of the value written
        const char* refusal;  // null: taken
    };
    for (Case c : {Case{0x20, "CR0 20000010 sets NW with CD clear"}, Case{0x80, "CR0 80000010 sets PG with PE clear"},
                   Case{0xA0, "CR0 A0000010 sets NW with CD clear"}, Case{0x60, nullptr}}) {
        SCOPED_TRACE(c.high);
        machine.power_on();
        // mov eax, xx000010h / mov cr0, eax / int 20h
        const std::vector<std::uint8_t> com = {0x66, 0xB8, 0x10, 0x00, 0x00, c.high, 0x0F, 0x22, 0xC0, 0xCD, 0x20};
        ulmak::dos::RunResult r = run_image(com);
        if (c.refusal != nullptr) {
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.message,
                      std::string("general protection fault (interrupt 0Dh) at CS:IP 1000:0106: ") + c.refusal);
            EXPECT_EQ(machine.cpu().cr0(), ulmak::kCr0PowerOn);
        } else {
            EXPECT_EQ(r.status, 0) << r.message;
            EXPECT_EQ(machine.cpu().cr0(), 0x60000010u);
        }
    }
}

// The instruction limit: a run that reaches it stops before the next
// instruction, having executed exactly that many; one that ends first is
// not touched. Instructions the runner does itself (CLI) count as well.
TEST_F(RunnerTest, InstructionLimit) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> com;
        std::uint64_t limit;
        int status;
        std::string message;  // empty: the program ended
        std::uint64_t executed;
    };
    const std::vector<std::uint8_t> loop = {0x40, 0xEB, 0xFD};        // inc ax / jmp short back
    const std::vector<std::uint8_t> cli_loop = {0xFA, 0xEB, 0xFD};    // cli / jmp short back
    const std::vector<std::uint8_t> ends = {0xB8, 0x05, 0x4C, 0xCD, 0x21};  // mov ax, 4C05h / int 21h
    const Case cases[] = {
        {"one", loop, 1, 3, "instruction limit of 1 reached at CS:IP 1000:0101", 1},
        {"even", loop, 1000, 3, "instruction limit of 1000 reached at CS:IP 1000:0100", 1000},
        {"odd", loop, 1001, 3, "instruction limit of 1001 reached at CS:IP 1000:0101", 1001},
        {"hooked", cli_loop, 501, 3, "instruction limit of 501 reached at CS:IP 1000:0101", 501},
        {"ends first", ends, 100, 5, "", 2},
        {"no limit", ends, 0, 5, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.power_on();
        ulmak::dos::RunnerOptions options;
        options.drive_c = drive;
        options.max_instructions = c.limit;
        ulmak::dos::DosRunner runner(machine, console, options);
        std::string error;
        ASSERT_TRUE(runner.load(c.com, "TEST.COM", {}, error)) << error;
        ulmak::dos::RunResult r = runner.run();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(runner.instructions(), c.executed);
    }
}

TEST_F(RunnerTest, ExecutableIsRelocated) {
    // Header (2 paragraphs, one relocation at 0:0001), then the code at
    // load segment + 0 and the text at load segment + 1:
    //   mov ax, 1 (relocated: load + 1) / mov ds, ax / mov ah, 9 / xor dx, dx
    //   int 21h / mov ax, 4C07h / int 21h
    std::vector<std::uint8_t> exe = {'M', 'Z', 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,
                                     0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    const std::vector<std::uint8_t> code = {0xB8, 0x01, 0x00, 0x8E, 0xD8, 0xB4, 0x09, 0x31, 0xD2, 0xCD, 0x21,
                                            0xB8, 0x07, 0x4C, 0xCD, 0x21, 'r', 'e', 'l', 'o', 'c', '$'};
    exe.insert(exe.end(), code.begin(), code.end());
    exe[2] = static_cast<std::uint8_t>(exe.size());  // bytes in the last (only) page
    ulmak::dos::RunResult r = run_image(exe);
    EXPECT_EQ(r.status, 7) << r.message;
    EXPECT_EQ(out, "reloc");
}

TEST_F(RunnerTest, BrokenHeadersAreRefused) {
    ulmak::dos::DosRunner runner(machine, console, {});
    std::string error;
    std::vector<std::uint8_t> exe = bytes_of(kDosBin / "ORBELT.EXE");
    exe.resize(exe.size() / 2);  // shorter than the header says
    EXPECT_FALSE(runner.load(exe, "ORBELT.EXE", {}, error));
    EXPECT_NE(error.find("does not describe the file"), std::string::npos) << error;
    EXPECT_FALSE(runner.load(bytes_of(kDosBin / "ORBELT.EXE"), "ORBELT.EXE", {std::string(130, 'x')}, error));
    EXPECT_NE(error.find("at most 126"), std::string::npos) << error;
}

// --- ulmak-dos as a user runs it ----------------------------------------------------

struct Process {
    int status = -1;
    std::string out, err;
};

struct Launch {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;  // ULMAK_* unset unless given
    fs::path cwd;
    fs::path stdin_file;   // empty: /dev/null
    fs::path stdout_file;  // empty: a pipe, read into out
    bool on_terminal = false;  // standard output a pseudo-terminal
};

Process launch(const Launch& l) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    int master = -1;
    pid_t pid;
    if (l.on_terminal) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid = forkpty(&master, nullptr, nullptr, &ws);
    } else {
        pid = fork();
    }
    if (pid == 0) {
        if (chdir(l.cwd.c_str()) != 0) _exit(126);
        int in = open(l.stdin_file.empty() ? "/dev/null" : l.stdin_file.c_str(), O_RDONLY);
        dup2(in, 0);
        if (!l.stdout_file.empty()) {
            int f = open(l.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(f, 1);
        } else if (!l.on_terminal) {
            dup2(out[1], 1);
        }
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        for (const char* v : {"ULMAK_KEYS", "ULMAK_SCREEN", "ULMAK_MACHINE"}) unsetenv(v);
        for (const auto& [k, v] : l.env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : l.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Process p;
    char buf[4096];
    ssize_t n;
    if (master >= 0) {
        while ((n = read(master, buf, sizeof buf)) > 0) {
        }
        close(master);
    }
    while ((n = read(out[0], buf, sizeof buf)) > 0) p.out.append(buf, static_cast<std::size_t>(n));
    while ((n = read(err[0], buf, sizeof buf)) > 0) p.err.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    p.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return p;
}

class UlmakDos : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        state = dir / "machine.state";
    }
    void set_model(CpuModel model) {
        Machine m;
        m.power_on(model);
        std::ofstream(state, std::ios::binary) << ulmak::format_state(m);
    }
    Machine saved_machine() {
        Machine m;
        std::string error;
        EXPECT_TRUE(ulmak::parse_state(slurp(state), m, error)) << error;
        return m;
    }
    Launch dos(std::vector<std::string> args) {
        Launch l;
        l.argv = {ULMAK_DOS_RUNNER};
        l.argv.insert(l.argv.end(), args.begin(), args.end());
        l.env = {{"ULMAK_MACHINE", state.string()}};
        l.cwd = dir;
        return l;
    }
    fs::path state;
};

class UlmakDosOrbelt : public UlmakDos, public ::testing::WithParamInterface<CpuModel> {};

// The same bytes as the host build, with DOS's CR LF for each line feed.
TEST_P(UlmakDosOrbelt, WritesWhatTheHostBuildWrites) {
    set_model(GetParam());
    Launch host;
    host.argv = {ORBELT_BIN};
    host.env = {{"ULMAK_MACHINE", state.string()}};
    host.cwd = dir;
    Process h = launch(host);
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_NE(h.out.find(GetParam() == CpuModel::Ulmak ? "detected!!" : "not detected"), std::string::npos) << h.out;

    std::string expected;
    for (char c : h.out) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Wherever DOS loads it.
    for (std::vector<std::string> low : {std::vector<std::string>{}, {"--low", "1040"}, {"--low=300017"}}) {
        SCOPED_TRACE(low.empty() ? "nothing kept low" : low.back());
        low.push_back((kDosBin / "ORBELT.EXE").string());
        Process d = launch(dos(low));
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.err, "");
        EXPECT_EQ(d.out, expected);
        EXPECT_EQ(saved_machine().cpu().model(), GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Models, UlmakDosOrbelt, ::testing::Values(CpuModel::Ulmak, CpuModel::I486),
                         [](const auto& info) { return info.param == CpuModel::Ulmak ? "Ulmak" : "I486"; });

// One key script, the same screen files from both builds: the frames at
// every key wait and at the end. With standard output on a terminal the
// programs' output is on the screen too.
struct Scripted {
    const char* name;
    const char* dos_exe;
    const char* host_bin;
    const char* keys;
    bool on_terminal;
    int status;
};

void PrintTo(const Scripted& s, std::ostream* os) { *os << s.name; }

class UlmakDosFrames : public UlmakDos, public ::testing::WithParamInterface<Scripted> {};

TEST_P(UlmakDosFrames, SameFramesAsTheHostBuild) {
    const Scripted& s = GetParam();
    auto run_one = [&](const std::vector<std::string>& argv, const char* folder) {
        fs::path cwd = dir / folder;
        fs::create_directories(cwd);
        Launch l;
        l.argv = argv;
        l.env = {{"ULMAK_MACHINE", (cwd / "machine.state").string()},
                 {"ULMAK_KEYS", s.keys},
                 {"ULMAK_SCREEN", (cwd / "screen.txt").string()}};
        l.cwd = cwd;
        l.on_terminal = s.on_terminal;
        if (!s.on_terminal) l.stdout_file = cwd / "out.txt";
        return launch(l);
    };
    Process host = run_one({s.host_bin}, "host");
    Process dos = run_one({ULMAK_DOS_RUNNER, (kDosBin / s.dos_exe).string()}, "dos");
    EXPECT_EQ(host.status, s.status) << host.err;
    EXPECT_EQ(dos.status, s.status) << dos.err;
    if (s.status == 125) {
        EXPECT_EQ(dos.err, "ulmak-dos: key script exhausted\n");
    } else {
        EXPECT_EQ(dos.err, "");
    }

    std::vector<screen_frames::Frame> frames;
    std::string error;
    const std::string dos_frames = slurp(dir / "dos" / "screen.txt");
    ASSERT_TRUE(screen_frames::parse(dos_frames, frames, error)) << error;
    EXPECT_GE(frames.size(), 1u);
    EXPECT_EQ(dos_frames, slurp(dir / "host" / "screen.txt"));
    if (fs::exists(dir / "host" / "VIDEO.BIN")) {
        EXPECT_EQ(slurp(dir / "dos" / "VIDEO.BIN"), slurp(dir / "host" / "VIDEO.BIN"));
    }
    if (!s.on_terminal) {
        std::string expected;
        for (char c : slurp(dir / "host" / "out.txt")) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(slurp(dir / "dos" / "out.txt"), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, UlmakDosFrames,
    ::testing::Values(Scripted{"DrawRedirected", "DRAW.EXE", DRAW_HOST_BIN, "", false, 0},
                      Scripted{"DrawOnTerminal", "DRAW.EXE", DRAW_HOST_BIN, "", true, 0},
                      Scripted{"KeysRedirected", "KEYS.EXE", KEYS_HOST_BIN, "<PgUp> \"a\" p q", false, 0},
                      Scripted{"KeysOnTerminal", "KEYS.EXE", KEYS_HOST_BIN, "<PgUp> \"a\" p q", true, 0},
                      Scripted{"KeysRunOut", "KEYS.EXE", KEYS_HOST_BIN, "<F1>", false, 125}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that changes the machine leaves it changed for the next
// program, host or DOS.
TEST_F(UlmakDos, SavesTheMachineTheProgramLeft) {
    Launch l = dos({(kDosBin / "KEYS.EXE").string()});
    l.env.emplace_back("ULMAK_KEYS", "q");
    l.stdout_file = dir / "out.txt";
    Process p = launch(l);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(saved_machine().cpu().config_register(0xC1), 0x5A);
}

TEST_F(UlmakDos, KeysFromRedirectedStandardInput) {
    std::ofstream(dir / "keys.txt", std::ios::binary) << std::string("x\0\x3Bq", 4);
    Launch l = dos({(kDosBin / "READKEYS.EXE").string(), "KEYS.OUT", "ERR.TXT"});
    l.stdin_file = dir / "keys.txt";
    Process p = launch(l);
    EXPECT_EQ(p.status, 125) << p.err;
    EXPECT_EQ(slurp(dir / "KEYS.OUT"), std::string("x\0\x3Bq", 4));
    EXPECT_EQ(slurp(dir / "ERR.TXT"), "key script exhausted\r\n");
}

TEST_F(UlmakDos, FaultEndsTheRunWithItsMessage) {
    // CS where the program was loaded.
    for (const auto& [low, psp] : {std::pair<std::string, std::string>{"--low=0", "1000"}, {"--low=1040", "1041"}}) {
        Process p = launch(dos({low, (kDosBin / "RUNCHECK.EXE").string(), "gp-read"}));
        EXPECT_EQ(p.status, 3);
        EXPECT_TRUE(says(p.err, "ulmak-dos: general protection fault (interrupt 0Dh)",
                         ": read of DS:00010000 (byte)\n", psp));
    }
}

TEST_F(UlmakDos, FileFunctionsAnswerAsDosDoes) {
    Process p = launch(dos({(kDosBin / "FILES.EXE").string()}));
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out,
              kFilesProgramOutput);
    EXPECT_EQ(slurp(dir / "F.TXT"), "abc");
}

// Whatever a program's instructions do, the run ends with a message and
// status 3 and the machine is saved: faults a 486 raises, which the
// emulator alone would crash or hang on, and their neighbours that it
// handles.
struct Image {
    const char* name;
    std::vector<std::uint8_t> bytes;  // a .COM image
    int status;
    const char* message;  // after "ulmak-dos: "; empty: none
};

void PrintTo(const Image& i, std::ostream* os) { *os << i.name; }

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> repeated(std::uint8_t b, std::size_t n) {
    return std::vector<std::uint8_t>(n, b);
}

class UlmakDosImages : public UlmakDos, public ::testing::WithParamInterface<Image> {};

TEST_P(UlmakDosImages, EndsWithItsStatusAndMessage) {
    const Image& image = GetParam();
    std::ofstream(dir / "A.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    Process p = launch(dos({"A.COM"}));
    EXPECT_EQ(p.status, image.status) << p.err;
    EXPECT_EQ(p.err, *image.message == '\0' ? std::string() : "ulmak-dos: " + std::string(image.message) + "\n");
    ASSERT_TRUE(fs::exists(state)) << "the machine is saved";
    saved_machine();
}

const std::vector<std::uint8_t> kIntr20 = {0xCD, 0x20};

INSTANTIATE_TEST_SUITE_P(
    Instructions, UlmakDosImages,
    ::testing::Values(
        // aam 0
        Image{"Aam0", {0xD4, 0x00}, 3, "divide error (interrupt 00h) at CS:IP 1000:0100"},
        // aam 10 (mov ax, 99)
        Image{"Aam10", std::vector<std::uint8_t>{0xB8, 99, 0, 0xD4, 0x0A} + kIntr20, 0, ""},
        // xor cx, cx / div cx
        Image{"DivBy0", {0x31, 0xC9, 0xF7, 0xF1}, 3, "divide error (interrupt 00h) at CS:IP 1000:0102"},
        // mov dx, 5 / mov cx, 2 / div cx: the quotient overflows
        Image{"DivOverflows", {0xBA, 0x05, 0x00, 0xB9, 0x02, 0x00, 0xF7, 0xF1}, 3,
              "divide error (interrupt 00h) at CS:IP 1000:0106"},
        // mov dx, 8000h / xor ax, ax / mov cx, -1 / idiv cx
        Image{"Idiv16Smallest", {0xBA, 0x00, 0x80, 0x31, 0xC0, 0xB9, 0xFF, 0xFF, 0xF7, 0xF9}, 3,
              "divide error (interrupt 00h) at CS:IP 1000:0108"},
        // mov edx, 80000000h / xor eax, eax / mov ecx, -1 / idiv ecx
        Image{"Idiv32Smallest",
              {0x66, 0xBA, 0x00, 0x00, 0x00, 0x80, 0x66, 0x31, 0xC0, 0x66, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0xF7,
               0xF9},
              3, "divide error (interrupt 00h) at CS:IP 1000:010F"},
        // mov dx, -1 / mov ax, 8001h / mov cx, -1 / idiv cx: 7FFFh, no overflow
        Image{"Idiv16ByMinus1", std::vector<std::uint8_t>{0xBA, 0xFF, 0xFF, 0xB8, 0x01, 0x80, 0xB9, 0xFF, 0xFF, 0xF7,
                                                          0xF9} + kIntr20,
              0, ""},
        // int 0: the program's own, not a fault
        Image{"Int0", {0xCD, 0x00}, 3, "unsupported interrupt 00h (AX=0000h) at CS:IP 1000:0100"},
        // 64 REP prefixes / nop
        Image{"Prefixes64", repeated(0xF3, 64) + std::vector<std::uint8_t>{0x90}, 3,
              "general protection fault (interrupt 0Dh) at CS:IP 1000:0100: an instruction longer than 15 bytes"},
        // 15 prefixes / nop: 16 bytes
        Image{"Prefixes15", repeated(0xF3, 15) + std::vector<std::uint8_t>{0x90}, 3,
              "general protection fault (interrupt 0Dh) at CS:IP 1000:0100: an instruction longer than 15 bytes"},
        // 14 prefixes / nop: 15 bytes, as long as an instruction can be
        Image{"Prefixes14", repeated(0xF3, 14) + std::vector<std::uint8_t>{0x90} + kIntr20, 0, ""},
        // 9 prefixes / mov dword [0200h], 0: 16 bytes
        Image{"LongMove", repeated(0x66, 9) + std::vector<std::uint8_t>{0xC7, 0x06, 0x00, 0x02, 0, 0, 0, 0}, 3,
              "general protection fault (interrupt 0Dh) at CS:IP 1000:0100: an instruction longer than 15 bytes"},
        // 8 prefixes / mov dword [0200h], 0: 15 bytes
        Image{"LongestMove", repeated(0x66, 8) + std::vector<std::uint8_t>{0xC7, 0x06, 0x00, 0x02, 0, 0, 0, 0} +
                                 kIntr20,
              0, ""},
        // mov ecx, -1 / xor esi, esi / a32 rep lodsb: faults at 10000h, the
        // rounds after it are not all done
        Image{"RepLodsFaults",
              {0x66, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0x31, 0xF6, 0x67, 0xF3, 0xAC}, 3,
              "general protection fault (interrupt 0Dh) at CS:IP 1000:0109: read of DS:00010000 (byte)"},
        // mov ecx, 3 / mov esi, 100h / a32 rep lodsb: three rounds
        Image{"RepLods", std::vector<std::uint8_t>{0x66, 0xB9, 0x03, 0, 0, 0, 0x66, 0xBE, 0x00, 0x01, 0, 0, 0x67, 0xF3,
                                                   0xAC} + kIntr20,
              0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that never ends is ended by SIGINT, SIGTERM or SIGHUP, even in
// an instruction the runner does itself (JECXZ with a 32-bit address size,
// jumping to itself): the machine is saved and free for the next program.
class UlmakDosSignal : public UlmakDos, public ::testing::WithParamInterface<int> {};

TEST_P(UlmakDosSignal, EndsALoopTheRunnerDoes) {
    // mov ah, 40h / mov bx, 2 / mov cx, 6 / mov dx, 0113h / int 21h ("ready\n" to standard error)
    // xor ecx, ecx / a32 jecxz $ / "ready\n"
    const std::vector<std::uint8_t> com = {0xB4, 0x40, 0xBB, 0x02, 0x00, 0xB9, 0x06, 0x00, 0xBA, 0x13, 0x01,
                                           0xCD, 0x21, 0x66, 0x31, 0xC9, 0x67, 0xE3, 0xFD,
                                           'r',  'e',  'a',  'd',  'y',  '\n'};
    std::ofstream(dir / "LOOP.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(com.data()), static_cast<std::streamsize>(com.size()));
    set_model(CpuModel::I486);
    ulmak_test::ProcessOptions opt;
    opt.env = {{"ULMAK_MACHINE", state.string()}};
    opt.unset_env = {"ULMAK_KEYS", "ULMAK_SCREEN"};
    opt.cwd = dir;
    opt.stdout_file = dir / "out.txt";
    opt.stderr_file = dir / "err.txt";
    ulmak_test::ChildProcess loop({ULMAK_DOS_RUNNER, "LOOP.COM"}, opt);
    // In the loop once it has written "ready".
    for (int i = 0; i < 1000 && slurp(dir / "err.txt") != "ready\n"; ++i) usleep(10000);
    ASSERT_EQ(slurp(dir / "err.txt"), "ready\n");
    loop.signal(GetParam());
    ulmak_test::ProcessResult r = loop.finish();
    EXPECT_EQ(r.status, 128 + GetParam()) << slurp(dir / "err.txt");
    EXPECT_EQ(saved_machine().cpu().model(), CpuModel::I486);
    Launch next = dos({(kDosBin / "ORBELT.EXE").string()});
    EXPECT_EQ(launch(next).status, 0) << "the machine is free again";
}

INSTANTIATE_TEST_SUITE_P(Signals, UlmakDosSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// --- the board tool while a program runs ------------------------------------------------

// ulmak-dos answers the board tool while the program waits for a key,
// wherever the keys come from, and while it is busy in a loop that never
// ends (between instructions); what the board tool changed is saved with
// the machine at the end.
struct LiveCase {
    const char* name;
    enum How { Script, Redirected, Terminal, Loop } how;
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class UlmakDosLive : public UlmakDos, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(UlmakDosLive, AnswersTheBoardTool) {
    const LiveCase& c = GetParam();
    set_model(CpuModel::Ulmak);
    // mov ah, 07h / int 21h / int 20h: one key read through DOS, then the end
    std::ofstream(dir / "KEY.COM", std::ios::binary) << std::string("\xB4\x07\xCD\x21\xCD\x20", 6);
    ulmak_test::ProcessOptions opt;
    opt.env = {{"ULMAK_MACHINE", state.string()}, {"TERM", "xterm-256color"}};
    opt.unset_env = {"ULMAK_KEYS", "ULMAK_SCREEN"};
    opt.cwd = dir;
    opt.timeout = std::chrono::seconds(60);
    std::vector<std::string> argv = {ULMAK_DOS_RUNNER, "KEY.COM"};
    int keys = -1;
    switch (c.how) {
        case LiveCase::Script:
            opt.env.push_back({"ULMAK_KEYS", "<wait:" + (dir / "go").string() + "> x"});
            break;
        case LiveCase::Redirected:
            // A pipe that stays open and empty until the test writes the key.
            ASSERT_EQ(mkfifo((dir / "keys").c_str(), 0600), 0);
            keys = open((dir / "keys").c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(keys, 0);
            argv = {"/bin/sh", "-c", "exec \"$0\" KEY.COM < keys", ULMAK_DOS_RUNNER};
            break;
        case LiveCase::Terminal:
            opt.terminal = true;
            break;
        case LiveCase::Loop:
            argv = {ULMAK_DOS_RUNNER, (kDosBin / "BENCH.EXE").string(), "4000000000"};
            break;
    }
    ulmak_test::ChildProcess program(argv, opt);
    const fs::path socket = state.string() + ".live";
    ASSERT_TRUE(ulmak_test::wait_until([&] { return fs::exists(socket); }));
    if (c.how == LiveCase::Terminal) {
        ASSERT_TRUE(program.wait_for_output("\x1b"));  // the screen taken
    }

    auto board = [&](const std::vector<std::string>& args) {
        std::vector<std::string> board_argv = {BOARD_BIN};
        board_argv.insert(board_argv.end(), args.begin(), args.end());
        ulmak_test::ProcessOptions board_opt;
        board_opt.env = {{"ULMAK_MACHINE", state.string()}};
        board_opt.timeout = std::chrono::seconds(30);
        return ulmak_test::run_process(board_argv, board_opt);
    };
    ulmak_test::ProcessResult r = board({"show"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nProcessor          ulmak\n"), std::string::npos) << r.out;
    r = board({"set", "flsh", "dma"});
    EXPECT_EQ(r.status, 0) << r.err;

    switch (c.how) {
        case LiveCase::Script: std::ofstream(dir / "go").close(); break;
        case LiveCase::Redirected: ASSERT_EQ(write(keys, "x", 1), 1); break;
        case LiveCase::Terminal: program.type("x"); break;
        case LiveCase::Loop: program.signal(SIGTERM); break;
    }
    ulmak_test::ProcessResult end = program.finish();
    if (keys >= 0) close(keys);
    EXPECT_EQ(end.status, c.how == LiveCase::Loop ? 128 + SIGTERM : 0) << end.err;
    EXPECT_EQ(saved_machine().wiring().flsh, ulmak::FlshWiring::Dma);
    EXPECT_FALSE(fs::exists(socket));
}

INSTANTIATE_TEST_SUITE_P(Keys, UlmakDosLive,
                         ::testing::Values(LiveCase{"KeyScriptWait", LiveCase::Script},
                                           LiveCase{"RedirectedInput", LiveCase::Redirected},
                                           LiveCase{"Terminal", LiveCase::Terminal},
                                           LiveCase{"EndlessLoop", LiveCase::Loop}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a regular file of a size a program file can have is loaded; the
// machine is not touched otherwise.
struct NotAProgram {
    const char* name;
    std::string path;  // relative to the test's folder, or absolute
    const char* error;
};

void PrintTo(const NotAProgram& n, std::ostream* os) { *os << n.name; }

class UlmakDosNotAProgram : public UlmakDos, public ::testing::WithParamInterface<NotAProgram> {};

TEST_P(UlmakDosNotAProgram, IsRefusedWithStatus1) {
    fs::create_directories(dir / "FOLDER");
    ASSERT_EQ(mkfifo((dir / "PIPE.EXE").c_str(), 0600), 0);
    std::ofstream(dir / "HUGE.EXE") << "MZ";
    fs::resize_file(dir / "HUGE.EXE", 40u << 20);  // sparse
    fs::create_symlink("/dev/zero", dir / "ZERO.COM");
    Process p = launch(dos({GetParam().path}));
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "ulmak-dos: " + GetParam().path + GetParam().error + "\n");
    EXPECT_FALSE(fs::exists(state)) << "the machine is not touched";
}

INSTANTIATE_TEST_SUITE_P(
    Files, UlmakDosNotAProgram,
    ::testing::Values(NotAProgram{"Folder", "FOLDER", ": a folder, not a program file"},
                      NotAProgram{"Device", "/dev/zero", ": not a regular file"},
                      NotAProgram{"LinkToDevice", "ZERO.COM", ": not a regular file"},
                      NotAProgram{"Pipe", "PIPE.EXE", ": not a regular file"},
                      NotAProgram{"TooLarge", "HUGE.EXE",
                                  ": 41943040 bytes, larger than a DOS program file can be (33553920)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UlmakDos, CommandLineErrors) {
    Process none = launch(dos({}));
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err.rfind("usage: ulmak-dos [--low BYTES] PROGRAM.EXE [ARGS...]\n", 0), 0u) << none.err;
    Process help = launch(dos({"--low", "16", "-h"}));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: ulmak-dos [--low BYTES] PROGRAM.EXE [ARGS...]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  --low BYTES  "), std::string::npos) << help.out;
    Process missing = launch(dos({"NOSUCH.EXE"}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "ulmak-dos: cannot read NOSUCH.EXE: No such file or directory\n");
    EXPECT_FALSE(fs::exists(state)) << "the machine is not touched";
}

// --low BYTES or --low=BYTES, decimal or hexadecimal, before the program's
// name; what follows the name is the program's own command line.
TEST_F(UlmakDos, LowOptionMovesTheProgram) {
    struct Case {
        std::vector<std::string> options;
        const char* psp;
    };
    const Case cases[] = {
        {{}, "1000"},
        {{"--low", "0"}, "1000"},
        {{"--low", "1040"}, "1041"},
        {{"--low=17"}, "1002"},
        {{"--low=0x410"}, "1041"},
        {{"--low", "0X1f"}, "1002"},
        {{"--low", "5", "--low", "32"}, "1002"},  // the last one holds
    };
    fs::copy_file(kDosBin / "RUNCHECK.EXE", dir / "RUNCHECK.EXE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psp);
        std::vector<std::string> args = c.options;
        for (const char* a : {"RUNCHECK.EXE", "layout", "--low", "5"}) args.emplace_back(a);
        Process p = launch(dos(args));
        ASSERT_EQ(p.status, 0) << p.err;
        auto lines = lines_of(p.out);
        ASSERT_EQ(lines.size(), 6u) << p.out;
        EXPECT_EQ(lines[0], std::string("cs ") + c.psp + " ds " + c.psp + " ss " + c.psp);
        EXPECT_EQ(lines[1].substr(9), "path C:\\RUNCHECK.EXE");
        EXPECT_EQ(lines[5], "args --low 5");
    }
}

// A value that is not a number of bytes is a usage error (status 2), and
// the machine is not touched.
TEST_F(UlmakDos, LowOptionWrongValues) {
    struct Case {
        std::vector<std::string> args;
        const char* message;  // after "ulmak-dos: "
    };
    const Case cases[] = {
        {{"--low", "abc", "A.COM"}, "--low: \"abc\" is not a number of bytes"},
        {{"--low", "-5", "A.COM"}, "--low: \"-5\" is not a number of bytes"},
        {{"--low", "+5", "A.COM"}, "--low: \"+5\" is not a number of bytes"},
        {{"--low", "12k", "A.COM"}, "--low: \"12k\" is not a number of bytes"},
        {{"--low", " 5", "A.COM"}, "--low: \" 5\" is not a number of bytes"},
        {{"--low", "", "A.COM"}, "--low: \"\" is not a number of bytes"},
        {{"--low", "0x", "A.COM"}, "--low: \"0x\" is not a number of bytes"},
        {{"--low", "0x1g", "A.COM"}, "--low: \"0x1g\" is not a number of bytes"},
        {{"--low=", "A.COM"}, "--low: \"\" is not a number of bytes"},
        {{"--low=1e3", "A.COM"}, "--low: \"1e3\" is not a number of bytes"},
        {{"--low", "18446744073709551616", "A.COM"}, "--low: \"18446744073709551616\" is too large a number"},
        {{"--low"}, "--low needs a number of bytes"},
        {{"--low", "5"}, "no program to run after the options"},
    };
    std::ofstream(dir / "A.COM", std::ios::binary) << std::string("\xCD\x20", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Process p = launch(dos(c.args));
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.err.rfind(std::string("ulmak-dos: ") + c.message + "\nusage: ulmak-dos [--low BYTES]", 0), 0u)
            << p.err;
        EXPECT_EQ(p.out, "");
    }
    EXPECT_FALSE(fs::exists(state)) << "the machine is not touched";
}

// The program must fit between the memory kept low and A000:0000: a .COM
// image of 2 bytes takes 272 (PSP, image, its return address), 17
// paragraphs, which 8FEFh paragraphs kept low leave and one more does not.
TEST_F(UlmakDos, LowOptionLeavesNoRoom) {
    struct Case {
        const char* low;
        int status;
        const char* message;  // after "ulmak-dos: A.COM: "; empty: none
    };
    const Case cases[] = {
        {"589552", 0, ""},
        {"589537", 0, ""},  // rounded up to the same paragraph
        {"589553", 1, "the program needs 272 bytes of memory; 256 are free above the 589553 bytes kept low"},
        {"655360", 1, "the program needs 272 bytes of memory; 0 are free above the 655360 bytes kept low"},
        {"0xFFFFFFFFFFFFFFFF", 1,
         "the program needs 272 bytes of memory; 0 are free above the 18446744073709551615 bytes kept low"},
    };
    std::ofstream(dir / "A.COM", std::ios::binary) << std::string("\xCD\x20", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        Process p = launch(dos({"--low", c.low, "A.COM"}));
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.err, *c.message == '\0' ? std::string() : std::string("ulmak-dos: A.COM: ") + c.message + "\n");
    }
    // An MZ executable that does not fit, told the same way.
    Process orbelt = launch(dos({"--low=600000", (kDosBin / "ORBELT.EXE").string()}));
    EXPECT_EQ(orbelt.status, 1);
    EXPECT_NE(orbelt.err.find(" bytes of memory; 0 are free above the 600000 bytes kept low\n"), std::string::npos)
        << orbelt.err;
}

}  // namespace
