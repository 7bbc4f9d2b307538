// Every TAV scenario script on the host `tav` and on TAV.EXE under the
// emulation runner, from the same machine: the same frames, cell for cell
// and attribute for attribute, the same exit status, the same output (with
// DOS's CR LF for a line feed), the same machine afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "board/state_text.h"
#include "screen_frames.h"

namespace fs = std::filesystem;

using screen_frames::crlf;

namespace {

using ulmak_test::file_text;

std::vector<std::string> scenario_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(TAV_SCENARIOS))
        if (e.path().extension() == ".keys") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct BuildRun {
    int status = -1;
    std::string out, err, frames, state;
};

// Runs of both builds in a scratch folder named after the test.
class TavRuns : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ulmak-tav-both-" + std::to_string(getpid()) + "-" + name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    virtual std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // A machine with values in every register, so that every page has
    // something to show. ARR2 keeps the DOS program's own memory
    // (10000h-1FFFFh under the runner) out of the cache: ARR3 makes all
    // memory write-protected, which a cached program would not survive.
    static std::string start_state() {
        ulmak::Machine m;
        m.power_on(ulmak::CpuModel::Ulmak);
        const std::uint8_t idx[] = {0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
        const std::uint8_t val[] = {0x12, 0x50, 0x00, 0x0A, 0x05, 0x00, 0x01, 0x05, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xA3};
        for (int i = 0; i < 14; ++i) m.cpu().set_config_register(idx[i], val[i]);
        return ulmak::format_state(m);
    }

    BuildRun run(const std::string& name, const std::vector<std::string>& argv, const std::string& keys) {
        fs::path sub = dir / name;
        fs::create_directories(sub);
        std::ofstream(sub / "machine.state", std::ios::binary) << start_state();
        ulmak_test::ProcessOptions opt;
        opt.env = {{"ULMAK_MACHINE", (sub / "machine.state").string()},
                   {"ULMAK_KEYS", keys},
                   {"ULMAK_SCREEN", (sub / "frames.txt").string()}};
        opt.cwd = sub;
        auto r = ulmak_test::run_process(argv, opt);
        return {r.status, r.out, r.err, file_text(sub / "frames.txt"), file_text(sub / "machine.state")};
    }

    fs::path dir;
};

class TavBothBuilds : public TavRuns, public ::testing::WithParamInterface<std::string> {
protected:
    std::string name() const override { return GetParam(); }
};

// The arithmetic flags in the EFLAGS value of page 1 are what the last
// instructions before PUSHFD left: the emulated processor's own on DOS, a
// constant of the model on the host. Their cells are left out of the
// comparison; the other flags are compared.
void mask_eflags(screen_frames::Frame& f) {
    const std::u32string label = U"Contents of EFlags: ";
    auto& row = f.rows[9];
    auto at = row.find(label);
    if (at == std::u32string::npos || at + label.size() + 8 > row.size()) return;
    std::size_t first = at + label.size();
    auto hex = [](char32_t c) { return c >= U'0' && c <= U'9' ? c - U'0' : c >= U'A' && c <= U'F' ? c - U'A' + 10 : 0; };
    // Digits 7 and 8 hold CF, PF, AF, ZF, SF; digit 6 holds OF (bit 11).
    const unsigned arith_mask[8] = {0, 0, 0, 0, 0, 0x8, 0xD, 0x5};
    for (unsigned d = 0; d < 8; ++d) {
        char32_t& c = row[first + d];
        unsigned v = hex(c) & ~arith_mask[d];
        c = static_cast<char32_t>(v < 10 ? U'0' + v : U'A' + v - 10);
    }
}

}  // namespace

TEST_P(TavBothBuilds, SameFramesOnBothBuilds) {
    std::string keys = file_text(fs::path(TAV_SCENARIOS) / (GetParam() + ".keys"));
    while (!keys.empty() && keys.back() == '\n') keys.pop_back();
    BuildRun host = run("host", {TAV_BIN}, keys);
    BuildRun dos = run("dos", {ULMAK_DOS_BIN, TAV_EXE}, keys);
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(dos.status, host.status) << dos.err;
    EXPECT_EQ(dos.out, crlf(host.out));
    std::vector<screen_frames::Frame> hf, df;
    std::string error;
    ASSERT_TRUE(screen_frames::parse(host.frames, hf, error)) << error;
    ASSERT_TRUE(screen_frames::parse(dos.frames, df, error)) << error;
    ASSERT_EQ(df.size(), hf.size());
    for (std::size_t i = 0; i < hf.size(); ++i) {
        mask_eflags(hf[i]);
        mask_eflags(df[i]);
        EXPECT_EQ(df[i].kind, hf[i].kind) << "frame " << i + 1;
        EXPECT_EQ(df[i].rows, hf[i].rows) << "frame " << i + 1;
        EXPECT_EQ(df[i].attrs, hf[i].attrs) << "frame " << i + 1;
    }
    ulmak::Machine hm, dm;
    ASSERT_TRUE(ulmak::parse_state(host.state, hm, error)) << error;
    ASSERT_TRUE(ulmak::parse_state(dos.state, dm, error)) << error;
    for (unsigned i = 0xC0; i <= 0xCF; ++i)
        EXPECT_EQ(dm.cpu().config_register(static_cast<std::uint8_t>(i)),
                  hm.cpu().config_register(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(dm.cpu().cr0(), hm.cpu().cr0());
    EXPECT_EQ(dm.post().count(), hm.post().count());
}

// The general help reopened from itself a thousand times: each G needs one
// more key to get back out, and TAV.EXE keeps one copy of the screen for
// all of them, so its 16 KB stack does not run out. H, G x 1000, then
// 1,000 keys bring back the page help and one more the page.
TEST_F(TavRuns, ThousandGeneralHelpsOnBothBuilds) {
    std::string keys = "h";
    for (int i = 0; i < 1000; ++i) keys += " G";
    for (int i = 0; i < 1000; ++i) keys += " x";
    keys += " y q";
    BuildRun host = run("host", {TAV_BIN}, keys);
    BuildRun dos = run("dos", {ULMAK_DOS_BIN, TAV_EXE}, keys);
    ASSERT_EQ(host.status, 0) << host.err;
    ASSERT_EQ(dos.status, 0) << dos.err;
    EXPECT_EQ(dos.out, "");
    std::vector<screen_frames::Frame> hf, df;
    std::string error;
    ASSERT_TRUE(screen_frames::parse(host.frames, hf, error)) << error;
    ASSERT_TRUE(screen_frames::parse(dos.frames, df, error)) << error;
    ASSERT_EQ(hf.size(), 2004u);
    ASSERT_EQ(df.size(), hf.size());
    for (std::size_t i = 0; i < hf.size(); ++i) {
        mask_eflags(hf[i]);
        mask_eflags(df[i]);
        ASSERT_EQ(df[i].rows, hf[i].rows) << "frame " << i + 1;
        ASSERT_EQ(df[i].attrs, hf[i].attrs) << "frame " << i + 1;
    }
    // Frame k waits for key k: the page help for key 2 and again for key
    // 2002, the general help for every key between, the page for q.
    for (std::size_t k = 3; k <= 2001; ++k) ASSERT_EQ(hf[k - 1].rows, hf[2].rows) << k;
    EXPECT_EQ(hf[2001].rows, hf[1].rows);
    EXPECT_EQ(hf[2002].rows, hf[0].rows);
    EXPECT_EQ(hf[2002].attrs, hf[0].attrs);
    EXPECT_NE(hf[1].rows, hf[0].rows);
    EXPECT_NE(hf[2].rows, hf[1].rows);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TavBothBuilds, ::testing::ValuesIn(scenario_names()),
                         [](const auto& info) { return info.param; });

// --- file names ----------------------------------------------------------------

// One name given to the file dialog: typed after O and again after I (Return
// after it unless it fills the 12 characters), then W and R; what the
// status line says after each on both builds, and the files made.
struct NameCase {
    const char* label;
    std::string typed;        // the keys of the name, as bytes
    const char* after_write;  // the status line, blanks at its end left out
    const char* after_read;
    std::vector<std::string> files;  // made in the folder, lower case
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

const char kWritten[] = " File write complete!";
const char kRead[] = " File read complete!";
const char kCannotCreate[] = " Cannot create file.";
const char kNotFound[] = " File not found.";

// Longer names than 8 + 3 are not in the table: DOS cuts them to 8 + 3,
// the host keeps them whole.
const NameCase kNames[] = {
    {"Plain", "new.cfg", kWritten, kRead, {"new.cfg"}},
    {"NoExtension", "config", kWritten, kRead, {"config"}},
    {"TwelveCharacters", "abcdefgh.cfg", kWritten, kRead, {"abcdefgh.cfg"}},
    {"ReturnAtOnceIsABlank", "", kCannotCreate, kNotFound, {}},
    {"BackspaceLeavesItEmpty", "\b", kCannotCreate, kNotFound, {}},
    {"Blank", " ", kCannotCreate, kNotFound, {}},
    {"BlankInside", "a b.cfg", kCannotCreate, kNotFound, {}},
    {"BlankAtTheEnd", "tav.cfg ", kCannotCreate, kNotFound, {}},
    {"Star", "a*b.cfg", kCannotCreate, kNotFound, {}},
    {"QuestionMark", "a?b.cfg", kCannotCreate, kNotFound, {}},
    {"TwoDots", "a.b.c", kCannotCreate, kNotFound, {}},
    {"Dot", ".", kCannotCreate, kNotFound, {}},
    {"DotDot", "..", kCannotCreate, kNotFound, {}},
    {"ExtensionOnly", ".cfg", kCannotCreate, kNotFound, {}},
    {"Plus", "a+b.cfg", kCannotCreate, kNotFound, {}},
    {"Comma", "a,b.cfg", kCannotCreate, kNotFound, {}},
    {"Semicolon", "a;b.cfg", kCannotCreate, kNotFound, {}},
    {"Equals", "a=b.cfg", kCannotCreate, kNotFound, {}},
    {"Brackets", "a[b].cfg", kCannotCreate, kNotFound, {}},
    {"Bar", "a|b.cfg", kCannotCreate, kNotFound, {}},
    {"Angles", "a<b>.cfg", kCannotCreate, kNotFound, {}},
    {"Quote", "a\"b.cfg", kCannotCreate, kNotFound, {}},
    {"Colon", "a:b.cfg", kCannotCreate, kNotFound, {}},
    {"Backslash", "a\\b.cfg", kCannotCreate, kNotFound, {}},
    {"Tab", "a\tb.cfg", kCannotCreate, kNotFound, {}},
    {"MissingFolder", "nodir/x.cfg", kCannotCreate, kNotFound, {}},
    {"Folder", "somedir", kCannotCreate, kNotFound, {}},
};

class FileNames : public TavRuns, public ::testing::WithParamInterface<NameCase> {
protected:
    std::string name() const override { return GetParam().label; }

    // Each byte as a <xNN> token.
    static std::string tokens(const std::string& bytes) {
        std::string keys;
        char buf[8];
        for (unsigned char b : bytes) {
            std::snprintf(buf, sizeof buf, " <x%02X>", b);
            keys += buf;
        }
        return keys;
    }

    // The regular files a run left, lower case, but its own.
    std::vector<std::string> files_in(const std::string& sub) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / sub)) {
            std::string n = e.path().filename().string();
            if (!e.is_regular_file() || n.rfind("machine.state", 0) == 0 || n == "frames.txt") continue;
            for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string status_line(const screen_frames::Frame& f) {
    std::string s = f.text(10, 28, 56);  // window row 8, columns 24 to 52
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST_P(FileNames, SameAnswerOnBothBuilds) {
    const NameCase& c = GetParam();
    std::string name_keys = tokens(c.typed);
    if (c.typed.size() < 12) name_keys += " <Enter>";
    const std::string keys = "f o" + name_keys + " w i" + name_keys + " r q q";
    // Frame k waits for key k: the one after W waits for I, the one after
    // R for the first q.
    const std::size_t keys_before_name = 2, name_len = c.typed.size() + (c.typed.size() < 12 ? 1 : 0);
    const std::size_t after_write = keys_before_name + name_len + 1;
    const std::size_t after_read = after_write + 1 + name_len + 1;

    for (const char* build : {"host", "dos"}) fs::create_directories(dir / build / "somedir");
    BuildRun host = run("host", {TAV_BIN}, keys);
    BuildRun dos = run("dos", {ULMAK_DOS_BIN, TAV_EXE}, keys);
    ASSERT_EQ(host.status, 0) << host.err;
    ASSERT_EQ(dos.status, 0) << dos.err;
    std::vector<screen_frames::Frame> hf, df;
    std::string error;
    ASSERT_TRUE(screen_frames::parse(host.frames, hf, error)) << error;
    ASSERT_TRUE(screen_frames::parse(dos.frames, df, error)) << error;
    ASSERT_GT(hf.size(), after_read);
    ASSERT_EQ(df.size(), hf.size());
    EXPECT_EQ(status_line(hf[after_write]), c.after_write);
    EXPECT_EQ(status_line(hf[after_read]), c.after_read);
    EXPECT_EQ(status_line(df[after_write]), c.after_write);
    EXPECT_EQ(status_line(df[after_read]), c.after_read);
    EXPECT_EQ(files_in("host"), c.files);
    EXPECT_EQ(files_in("dos"), c.files);
    EXPECT_TRUE(fs::is_directory(dir / "host" / "somedir"));
    EXPECT_TRUE(fs::is_directory(dir / "dos" / "somedir"));
}

INSTANTIATE_TEST_SUITE_P(Table, FileNames, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.label); });

// TAV Q with a name that opens nothing, a folder among them: the line that
// says so, status 1, and no register written, on both builds.
TEST_F(TavRuns, LoadAndApplyOfWhatOpensNothing) {
    for (const char* file : {"somedir", "a*b.cfg", "a.b.c", "missing.cfg"}) {
        SCOPED_TRACE(file);
        for (const char* build : {"host", "dos"}) fs::create_directories(dir / build / "somedir");
        BuildRun host = run("host", {TAV_BIN, "q", file}, "");
        BuildRun dos = run("dos", {ULMAK_DOS_BIN, TAV_EXE, "q", file}, "");
        std::string line = std::string("Cannot open the configuration file ") + file + "\n";
        EXPECT_EQ(host.status, 1) << host.err;
        EXPECT_EQ(dos.status, 1) << dos.err;
        EXPECT_EQ(host.out, line);
        EXPECT_EQ(dos.out, crlf(line));
        ulmak::Machine start;
        std::string error;
        ASSERT_TRUE(ulmak::parse_state(start_state(), start, error)) << error;
        for (const BuildRun* r : {&host, &dos}) {
            ulmak::Machine after;
            ASSERT_TRUE(ulmak::parse_state(r->state, after, error)) << error;
            EXPECT_EQ(after.post().count(), 0u) << "no register access";
            for (unsigned i = 0xC0; i <= 0xCF; ++i)
                EXPECT_EQ(after.cpu().config_register(static_cast<std::uint8_t>(i)),
                          start.cpu().config_register(static_cast<std::uint8_t>(i)));
        }
    }
}
