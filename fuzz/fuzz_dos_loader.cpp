// The runner's loader on any file: read as EXEC reads an MZ executable or
// a .COM image, then loaded into a machine above memory kept low (from
// none to most of conventional memory, chosen by the file's last byte).
// Properties: it never goes wrong; a refusal says why, and a .COM image is
// refused only when it does not fit; a loaded program's environment and
// PSP are where the memory kept low puts them, its memory block ends at or
// below A000:0000 and holds its image, its PSP starts with INT 20h, points
// to its environment and its command tail ends in a carriage return.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "machine/machine.h"
#include "runner/dos_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace dos = ulmak::dos;
    static const ulmak::Machine base;

    const std::vector<std::uint8_t> file(data, data + size);
    dos::ProgramFile program;
    std::string error;
    if (!dos::parse_program(file, program, error)) {
        FUZZ_CHECK(!error.empty(), "refused without a message");
        return 0;
    }
    FUZZ_CHECK(program.exe == (size >= 2 && ((data[0] == 'M' && data[1] == 'Z') || (data[0] == 'Z' && data[1] == 'M'))));
    FUZZ_CHECK(program.image.size() <= size);
    if (!program.exe) FUZZ_CHECK(program.image.size() == size && size <= 0xFF00 - 2, ".COM image of %zu bytes", size);

    // 0 to 255 times 901h bytes: the PSP from 1000h up to 9FC0h.
    const std::uint64_t low_bytes = size == 0 ? 0 : std::uint64_t{data[size - 1]} * 0x901;
    const std::uint32_t psp_at = dos::kPspSegment + static_cast<std::uint32_t>(dos::low_paragraphs(low_bytes));
    ulmak::Machine m = base;
    dos::LoadedProgram loaded;
    if (!dos::load_program(m, program, "FUZZ.EXE", "", low_bytes, loaded, error)) {
        FUZZ_CHECK(!error.empty(), "refused without a message");
        FUZZ_CHECK(program.exe || 0x100 + size + 2 > (dos::kMemoryTop - psp_at) * 16u, "refused: %s", error.c_str());
        return 0;
    }
    const std::uint32_t psp = std::uint32_t{loaded.psp} << 4;
    FUZZ_CHECK(loaded.psp == psp_at, "PSP at %04X for %llu bytes kept low", loaded.psp,
               static_cast<unsigned long long>(low_bytes));
    FUZZ_CHECK(loaded.env == loaded.psp - 0x20);
    FUZZ_CHECK(std::uint32_t{loaded.psp} + loaded.block_paras <= dos::kMemoryTop, "block of %04X paragraphs",
               loaded.block_paras);
    // Relocations are applied wherever they point, as EXEC applies them;
    // the PSP is as written when none of them points below the image.
    bool relocations_in_image = true;
    for (const auto& [off, seg] : program.relocations)
        relocations_in_image &= seg < 0x8000 && (std::uint32_t{seg} << 4) + off + 2 <= program.image.size();
    if (relocations_in_image) {
        FUZZ_CHECK(m.memory().read(psp) == 0xCD && m.memory().read(psp + 1) == 0x20);
        FUZZ_CHECK(m.memory().read(psp + 0x80) == 0 && m.memory().read(psp + 0x81) == '\r');
        FUZZ_CHECK(m.memory().read(psp + 0x2C) == (loaded.env & 0xFF) && m.memory().read(psp + 0x2D) == loaded.env >> 8);
    }
    const std::uint32_t image_at = psp + 0x100;  // PSP:0100h, the load segment PSP + 10h for an MZ
    FUZZ_CHECK(image_at + program.image.size() <= (std::uint32_t{loaded.psp} + loaded.block_paras) * 16u,
               "the image runs past its block");
    if (program.exe) {
        FUZZ_CHECK(loaded.block_paras >= 0x10 + (program.image.size() + 15) / 16 + program.min_paras);
    } else {
        FUZZ_CHECK(loaded.cs == loaded.psp && loaded.ss == loaded.psp && loaded.ip == 0x100);
    }
    // Without relocations the image is there byte for byte.
    if (program.relocations.empty())
        for (std::size_t i = 0; i < program.image.size(); ++i)
            FUZZ_CHECK(m.memory().read(image_at + static_cast<std::uint32_t>(i)) == program.image[i],
                       "image byte %zu", i);
    return 0;
}
