#include "runner/dos_loader.h"

#include "hostcon/cp437.h"

namespace ulmak::dos {

namespace {

std::uint16_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A .COM image is loaded at PSP:0100h and needs two bytes of stack at the
// top of its segment.
constexpr std::size_t kComMaxSize = 0x10000 - 0x100 - 2;

class MemoryWriter {
public:
    explicit MemoryWriter(Machine& m) : m_(m) {}
    void byte(std::uint16_t seg, std::uint32_t off, std::uint8_t v) { m_.write((std::uint32_t{seg} << 4) + off, 1, v, Access::Data); }
    void word(std::uint16_t seg, std::uint32_t off, std::uint16_t v) {
        byte(seg, off, static_cast<std::uint8_t>(v));
        byte(seg, off + 1, static_cast<std::uint8_t>(v >> 8));
    }
    void bytes(std::uint16_t seg, std::uint32_t off, std::string_view s) {
        for (char c : s) byte(seg, off++, static_cast<std::uint8_t>(c));
    }
    void fill(std::uint16_t seg, std::uint32_t off, std::uint32_t n, std::uint8_t v) {
        for (std::uint32_t i = 0; i < n; ++i) byte(seg, off + i, v);
    }

private:
    Machine& m_;
};

}  // namespace

bool parse_program(const std::vector<std::uint8_t>& file, ProgramFile& out, std::string& error) {
    out = ProgramFile{};
    bool mz = file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
    if (!mz) {
        if (file.size() > kComMaxSize) {
            error = "a .COM program of " + std::to_string(file.size()) + " bytes does not fit in its 64 KB segment";
            return false;
        }
        out.image = file;
        return true;
    }
    if (file.size() < 0x1C) {
        error = "the MZ header is cut short";
        return false;
    }
    std::uint16_t last_page = word_at(file, 0x02), pages = word_at(file, 0x04);
    std::uint16_t relocation_count = word_at(file, 0x06), header_paras = word_at(file, 0x08);
    out.exe = true;
    out.min_paras = word_at(file, 0x0A);
    out.max_paras = word_at(file, 0x0C);
    out.ss = word_at(file, 0x0E);
    out.sp = word_at(file, 0x10);
    out.ip = word_at(file, 0x14);
    out.cs = word_at(file, 0x16);
    std::uint16_t relocation_table = word_at(file, 0x18);

    std::size_t size = pages == 0 ? 0 : (std::size_t{pages} - 1) * 512 + (last_page == 0 ? 512 : last_page);
    std::size_t header = std::size_t{header_paras} * 16;
    if (pages == 0 || last_page >= 512 || size > file.size() || header < 0x1C || header > size) {
        error = "the MZ header does not describe the file (" + std::to_string(file.size()) + " bytes)";
        return false;
    }
    std::size_t table_end = relocation_table + std::size_t{relocation_count} * 4;
    if (relocation_count > 0 && (relocation_table < 0x1C || table_end > header)) {
        error = "the relocation table lies outside the MZ header";
        return false;
    }
    out.image.assign(file.begin() + static_cast<std::ptrdiff_t>(header),
                     file.begin() + static_cast<std::ptrdiff_t>(size));
    for (std::size_t i = 0; i < relocation_count; ++i) {
        std::size_t at = relocation_table + i * 4;
        out.relocations.emplace_back(word_at(file, at), word_at(file, at + 2));
    }
    return true;
}

bool command_tail(const std::vector<std::string>& args, std::string& tail, std::string& error) {
    tail.clear();
    for (const std::string& arg : args) {
        tail += ' ';
        for (std::size_t i = 0; i < arg.size();) {
            std::optional<std::uint8_t> b = hostcon::next_utf8_as_cp437(arg, i);
            if (!b || *b == '\r' || *b == '\0') {
                error = "the argument \"" + arg + "\" has a character DOS cannot be given";
                return false;
            }
            tail += static_cast<char>(*b);
        }
    }
    if (tail.size() > 126) {
        error = "the command line is " + std::to_string(tail.size()) + " characters long; DOS passes at most 126";
        return false;
    }
    return true;
}

bool load_program(Machine& m, const ProgramFile& program, std::string_view dos_name, std::string_view tail,
                  std::uint64_t low_bytes, LoadedProgram& out, std::string& error) {
    out = LoadedProgram{};
    // The environment's 20h paragraphs end where the PSP starts; both move
    // up by the paragraphs kept low.
    const std::uint64_t psp_at = kPspSegment + low_paragraphs(low_bytes);
    const std::uint32_t available = psp_at < kMemoryTop ? static_cast<std::uint32_t>(kMemoryTop - psp_at) : 0;
    const std::uint32_t image_paras = static_cast<std::uint32_t>((program.image.size() + 15) / 16);
    // An MZ executable: the PSP, its image and its minimum allocation; a
    // .COM image: the PSP, the image and the two bytes of its return
    // address on the stack.
    const std::uint32_t needed =
        program.exe ? 0x10 + image_paras + program.min_paras
                    : static_cast<std::uint32_t>((0x100 + program.image.size() + 2 + 15) / 16);
    if (needed > available) {
        error = "the program needs " + std::to_string(needed * 16) + " bytes of memory; " +
                std::to_string(available * 16) + " are free";
        if (low_bytes != 0)
            error += " above the " + std::to_string(low_bytes) + (low_bytes == 1 ? " byte" : " bytes") + " kept low";
        return false;
    }
    std::uint32_t block;
    if (program.exe)
        block = std::min(available, std::max(needed, 0x10 + image_paras + program.max_paras));
    else
        block = available;  // a .COM program is given all memory
    out.block_paras = static_cast<std::uint16_t>(block);
    out.psp = static_cast<std::uint16_t>(psp_at);
    out.env = static_cast<std::uint16_t>(psp_at - (kPspSegment - kEnvSegment));

    MemoryWriter w(m);

    // Environment: no variables (an empty string ends the list), then a
    // count of 1 and the program's path.
    std::string path = "C:\\";
    path += dos_name;
    w.fill(out.env, 0, 0x200, 0);
    w.word(out.env, 2, 1);
    w.bytes(out.env, 4, path);

    // Program segment prefix.
    const std::uint16_t psp = out.psp;
    w.fill(psp, 0, 0x100, 0);
    w.bytes(psp, 0x00, "\xCD\x20");  // INT 20h: a return to offset 0 ends the program
    w.word(psp, 0x02, static_cast<std::uint16_t>(psp + block));  // the segment after the block
    w.word(psp, 0x16, psp);  // parent: none, as for the command interpreter
    // Job file table: handles 0-2 the console, 3 AUX, 4 PRN, the rest free.
    static const std::uint8_t kJft[20] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (unsigned i = 0; i < 20; ++i) w.byte(psp, 0x18 + i, kJft[i]);
    w.word(psp, 0x2C, out.env);
    w.word(psp, 0x32, 20);
    w.word(psp, 0x34, 0x18);
    w.word(psp, 0x36, psp);
    w.bytes(psp, 0x50, "\xCD\x21\xCB");  // INT 21h, RETF
    w.fill(psp, 0x5D, 11, ' ');          // two empty FCBs
    w.fill(psp, 0x6D, 11, ' ');
    w.byte(psp, 0x80, static_cast<std::uint8_t>(tail.size()));
    w.bytes(psp, 0x81, tail);
    w.byte(psp, 0x81 + static_cast<std::uint32_t>(tail.size()), '\r');

    // BIOS data area: colour text mode 3, 80 columns, 25 rows.
    m.write(kBdaVideoMode, 1, 0x03, Access::Data);
    m.write(kBdaColumns, 2, 80, Access::Data);
    m.write(kBdaRowsLess1, 1, 24, Access::Data);

    if (!program.exe) {
        for (std::size_t i = 0; i < program.image.size(); ++i)
            w.byte(psp, 0x100 + static_cast<std::uint32_t>(i), program.image[i]);
        // The return address 0000h on the stack: RET ends the program
        // through the INT 20h at PSP:0000.
        std::uint32_t top = std::min<std::uint32_t>(0x10000, block * 16);
        out.cs = out.ss = psp;
        out.ip = 0x100;
        out.sp = static_cast<std::uint16_t>(top - 2);
        w.word(psp, out.sp, 0);
        return true;
    }

    const std::uint16_t load = static_cast<std::uint16_t>(psp + 0x10);
    for (std::size_t i = 0; i < program.image.size(); ++i)
        m.write((std::uint32_t{load} << 4) + static_cast<std::uint32_t>(i), 1, program.image[i], Access::Data);
    for (const auto& [off, seg] : program.relocations) {
        std::uint32_t at = (std::uint32_t{static_cast<std::uint16_t>(load + seg)} << 4) + off;
        auto v = static_cast<std::uint16_t>(m.read(at, 2, Access::Data) + load);
        m.write(at, 2, v, Access::Data);
    }
    out.cs = static_cast<std::uint16_t>(load + program.cs);
    out.ip = program.ip;
    out.ss = static_cast<std::uint16_t>(load + program.ss);
    out.sp = program.sp;
    return true;
}

}  // namespace ulmak::dos
