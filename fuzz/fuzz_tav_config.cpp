// TAV's configuration file as the file utilities read it: any bytes as the
// file read into the register image, then the image written and read
// back. Properties: reading never goes wrong; a file without an equals
// sign loads nothing but zeros; the written file reads back to the same
// image; writing that image again gives the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_common.h"
#include "tav/tav_file.h"
#include "tav/tav_regs.h"

namespace {

struct Image {
    int16_t v[CC_FIELDS];
    bool operator==(const Image& o) const {
        for (int i = 0; i < CC_FIELDS; ++i)
            if (v[i] != o.v[i]) return false;
        return true;
    }
};

Image image_now() {
    Image im{};
    for (int i = 0; i < CC_FIELDS; ++i) im.v[i] = CC_data.*CC_FIELD[i];
    return im;
}

void put_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0, "cannot create %s", path.c_str());
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "cannot write %s", path.c_str());
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void garble_image() {
    for (int i = 0; i < CC_FIELDS; ++i) CC_data.*CC_FIELD[i] = static_cast<int16_t>(0x5A5A + i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // TAV reads and writes tav.cfg of the current folder (filename_in and
    // filename_out as it starts).
    static const bool in_scratch = [] {
        FUZZ_CHECK(chdir(ulmak::fuzz::scratch_dir("tav-config").c_str()) == 0);
        return true;
    }();
    (void)in_scratch;
    FUZZ_CHECK(std::string(filename_in) == "tav.cfg" && std::string(filename_out) == "tav.cfg");
    put_file(filename_in, data, size);

    // Garbage in the image first: the read is to set every field.
    garble_image();
    FUZZ_CHECK(chk_files(1) == 0);
    rd_file_to_struct();
    const Image read = image_now();

    bool has_equals = false;
    for (std::size_t i = 0; i < size && !has_equals; ++i) has_equals = data[i] == '=';
    if (!has_equals)
        for (int i = 0; i < CC_FIELDS; ++i)
            FUZZ_CHECK(read.v[i] == 0, "field %d is %04X in a file without an equals sign", i, read.v[i] & 0xFFFF);

    // Written, read back: the same image.
    FUZZ_CHECK(chk_files(2) == 0 && write_file(filename_out) == 0);
    const std::string written = file_text(filename_out);
    garble_image();
    rd_file_to_struct();
    FUZZ_CHECK(image_now() == read, "the written file reads back to another image:\n%s", written.c_str());

    // And written again: the same bytes.
    FUZZ_CHECK(write_file(filename_out) == 0);
    FUZZ_CHECK(file_text(filename_out) == written, "a second write differs");
    return 0;
}
