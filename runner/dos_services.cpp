// DOS: interrupts 20h and 21h, as far as the programs use them.
//
//   02h, 09h       character and $-string to standard output
//   06h, 07h, 08h  keys (06h with DL = FFh: without waiting), no echo
//   30h            version: 5.00
//   3Ch-3Fh, 40h   create, open, close, read, write (a write of 0 bytes
//                  cuts the file at the current position)
//   42h            move the file pointer
//   44h            device information (AL = 00h), input status (AL = 06h)
//   46h            force a duplicate of a handle
//   4Ah            resize the program's memory block
//   4Ch            end with an exit status (and interrupt 20h: status 0)
// Anything else stops the run and names the function.
//
// Handles 0, 1 and 2 are the keys, standard output and standard error;
// 3 and 4 stand for AUX and PRN, which the runner does not have.
// Standard output goes where the host build sends it; standard error to
// the runner's standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runner/dos_runner.h"

#include <x86emu.h>  // last: it defines macros such as u8 and u32

namespace ulmak::dos {

namespace {

// Device information words (function 44h, AL = 00h).
constexpr std::uint16_t kInfoConsole = 0x80D3;  // character device: console in and out
constexpr std::uint16_t kInfoFileOnC = 0x0002;  // a file on drive C:

std::uint16_t dos_error_of(int err) {
    switch (err) {
        case ENOENT: return kErrFileNotFound;
        case ENOTDIR: return kErrPathNotFound;
        case EMFILE: case ENFILE: return kErrTooManyOpenFiles;
        default: return kErrAccessDenied;
    }
}

}  // namespace

void DosRunner::int20() {
    exit_program(0);
}

void DosRunner::exit_program(std::uint8_t status) {
    stop(status, "");
}

void DosRunner::dos_return(std::uint16_t error) {
    x86emu_t* e = live_;
    if (error == 0) {
        e->x86.R_EFLG &= ~FB_CF;
    } else {
        e->x86.R_EFLG |= FB_CF;
        e->x86.R_AX = error;
    }
}

void DosRunner::dos_unsupported() {
    x86emu_t* e = live_;
    std::string what = "unsupported DOS function 21h AH=" + hex(e->x86.R_AH, 2) + "h";
    if (e->x86.R_AH == 0x44 || e->x86.R_AH == 0x33) what += " AL=" + hex(e->x86.R_AL, 2) + "h";
    stop(kStatusStopped, what + at_cs_ip());
}

void DosRunner::int21() {
    x86emu_t* e = live_;
    auto& x = e->x86;
    switch (x.R_AH) {
        case 0x02: {  // character output
            char c = static_cast<char>(x.R_DL);
            write_stdout(&c, 1);
            break;
        }
        case 0x06:  // direct console I/O
            if (x.R_DL != 0xFF) {
                char c = static_cast<char>(x.R_DL);
                write_stdout(&c, 1);
                break;
            }
            if (!key_ready()) {
                x.R_AL = 0;
                x.R_EFLG |= FB_ZF;
                break;
            }
            [[fallthrough]];
        case 0x07:  // key without echo
        case 0x08: {
            int b = key_byte();
            if (b < 0) {
                keys_run_out();
                break;
            }
            x.R_AL = static_cast<std::uint8_t>(b);
            if (x.R_AH == 0x06) x.R_EFLG &= ~FB_ZF;
            break;
        }
        case 0x09: {  // $-terminated string
            std::string text;
            std::uint32_t at = x.R_DS_BASE + x.R_DX;
            for (std::uint32_t i = 0;; ++i) {
                if (i == 0x10000) {
                    stop(kStatusStopped, "function 09h of interrupt 21h finds no $ in 64 KB" + at_cs_ip());
                    return;
                }
                char c = static_cast<char>(bus_read(at + i));
                if (c == '$') break;
                text += c;
            }
            write_stdout(text.data(), text.size());
            break;
        }
        case 0x30:  // version 5.00
            x.R_AX = 0x0005;
            x.R_BX = 0xFF00;
            x.R_CX = 0;
            break;
        case 0x33:  // 3306h, the true version: 5.00, not in ROM, not in the HMA
            if (x.R_AL != 0x06) return dos_unsupported();
            x.R_BX = 0x0005;
            x.R_DX = 0x0000;
            break;
        case 0x3C: dos_open(true); break;
        case 0x3D: dos_open(false); break;
        case 0x3E: dos_close(); break;
        case 0x3F: dos_read(); break;
        case 0x40: dos_write(); break;
        case 0x42: dos_seek(); break;
        case 0x44: dos_ioctl(); break;
        case 0x46: dos_force_duplicate(); break;
        case 0x4A: dos_resize_block(); break;
        case 0x4C: exit_program(x.R_AL); break;
        default: dos_unsupported(); break;
    }
}

// The ASCIIZ name at DS:DX (DOS takes at most 128 bytes).
bool DosRunner::read_dos_name(std::string& name) {
    x86emu_t* e = live_;
    name.clear();
    std::uint32_t at = e->x86.R_DS_BASE + e->x86.R_DX;
    for (std::uint32_t i = 0; i < 128; ++i) {
        char c = static_cast<char>(bus_read(at + i));
        if (c == '\0') return true;
        name += c;
    }
    return false;
}

std::shared_ptr<DosRunner::Handle>* DosRunner::handle_slot(std::uint16_t h) {
    if (h >= kHandles || !handles_[h]) return nullptr;
    return &handles_[h];
}

int DosRunner::free_handle() const {
    for (unsigned i = 0; i < kHandles; ++i)
        if (!handles_[i]) return static_cast<int>(i);
    return -1;
}

// 3Ch (create: CX attributes) and 3Dh (open: AL access mode).
void DosRunner::dos_open(bool create) {
    x86emu_t* e = live_;
    std::string name;
    if (!read_dos_name(name)) return dos_return(kErrPathNotFound);
    int flags;
    bool readable = true, writable = true;
    if (create) {
        // Volume label and folder attributes make no file.
        if ((e->x86.R_CX & 0x18) != 0) return dos_return(kErrAccessDenied);
        flags = O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (e->x86.R_AL & 7) {
            case 0: flags = O_RDONLY; writable = false; break;
            case 1: flags = O_WRONLY; readable = false; break;
            case 2: flags = O_RDWR; break;
            default: return dos_return(kErrInvalidAccessCode);
        }
    }
    DosDrive::Resolved r = drive_.resolve(name);
    if (r.device) {
        stop(kStatusStopped, "unsupported: the DOS device " + r.dos_name + " opened by function 21h AH=" +
                                 hex(e->x86.R_AH, 2) + "h" + at_cs_ip());
        return;
    }
    if (r.error != 0) return dos_return(r.error);
    if (!create && !r.exists) return dos_return(kErrFileNotFound);
    int slot = free_handle();
    if (slot < 0) return dos_return(kErrTooManyOpenFiles);
    // No link is followed here (resolve has followed them, within the
    // drive), and a pipe or device is not waited for: only a regular file
    // is kept.
    int fd;
    do {
        fd = ::open(r.host.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR && !stop_requested());
    if (stopped_) return;
    if (fd < 0) return dos_return(create && errno == ENOENT ? std::uint16_t{kErrPathNotFound} : dos_error_of(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return dos_return(kErrAccessDenied);
    }
    auto h = std::make_shared<Handle>();
    h->kind = Handle::Kind::File;
    h->fd = fd;
    h->readable = readable;
    h->writable = writable;
    h->name = r.dos_name;
    handles_[static_cast<unsigned>(slot)] = std::move(h);
    e->x86.R_AX = static_cast<std::uint16_t>(slot);
    dos_return(0);
}

void DosRunner::dos_close() {
    auto* slot = handle_slot(live_->x86.R_BX);
    if (slot == nullptr) return dos_return(kErrInvalidHandle);
    slot->reset();
    dos_return(0);
}

// 3Fh: CX bytes to DS:DX.
void DosRunner::dos_read() {
    x86emu_t* e = live_;
    auto* slot = handle_slot(e->x86.R_BX);
    if (slot == nullptr) return dos_return(kErrInvalidHandle);
    Handle& h = **slot;
    if (!h.readable) return dos_return(kErrAccessDenied);
    const std::uint32_t at = e->x86.R_DS_BASE + e->x86.R_DX;
    const std::uint16_t want = e->x86.R_CX;
    std::uint16_t done = 0;
    if (h.kind == Handle::Kind::Keys) {
        if (!console_.keys_redirected()) {
            // From the console DOS would read a line with echo and editing.
            stop(kStatusStopped, "unsupported: reading the console through handle " + std::to_string(e->x86.R_BX) +
                                     " (function 21h AH=3Fh)" + at_cs_ip());
            return;
        }
        while (done < want) {
            int b = console_.read_key();
            if (b < 0) break;
            bus_write(at + done++, static_cast<std::uint8_t>(b));
        }
    } else if (h.kind == Handle::Kind::File) {
        std::vector<char> buf(want);
        while (done < want) {
            ssize_t n = ::read(h.fd, buf.data() + done, want - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && done == 0) return dos_return(kErrAccessDenied);
            if (n <= 0) break;
            done = static_cast<std::uint16_t>(done + n);
        }
        for (std::uint16_t i = 0; i < done; ++i) bus_write(at + i, static_cast<std::uint8_t>(buf[i]));
    } else {
        return dos_return(kErrAccessDenied);
    }
    e->x86.R_AX = done;
    dos_return(0);
}

// 40h: CX bytes from DS:DX.
void DosRunner::dos_write() {
    x86emu_t* e = live_;
    auto* slot = handle_slot(e->x86.R_BX);
    if (slot == nullptr) return dos_return(kErrInvalidHandle);
    Handle& h = **slot;
    if (h.kind == Handle::Kind::Reserved) {
        stop(kStatusStopped, "unsupported: writing to " + h.name + " (function 21h AH=40h)" + at_cs_ip());
        return;
    }
    if (!h.writable) return dos_return(kErrAccessDenied);
    const std::uint32_t at = e->x86.R_DS_BASE + e->x86.R_DX;
    std::string data(e->x86.R_CX, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(bus_read(at + static_cast<std::uint32_t>(i)));
    if (h.kind != Handle::Kind::File) {
        write_output(h, data.data(), data.size());
        e->x86.R_AX = static_cast<std::uint16_t>(data.size());
        return dos_return(0);
    }
    if (data.empty()) {
        // A write of nothing cuts the file at the current position.
        off_t pos = lseek(h.fd, 0, SEEK_CUR);
        if (pos < 0 || ftruncate(h.fd, pos) != 0) return dos_return(kErrAccessDenied);
        e->x86.R_AX = 0;
        return dos_return(0);
    }
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(h.fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0 && errno != ENOSPC) return dos_return(kErrAccessDenied);
        if (n <= 0) break;  // a full disk: fewer bytes written, no error
        done += static_cast<std::size_t>(n);
    }
    e->x86.R_AX = static_cast<std::uint16_t>(done);
    dos_return(0);
}

// 42h: AL origin (0 start, 1 current, 2 end), CX:DX signed distance; the
// new position in DX:AX.
void DosRunner::dos_seek() {
    x86emu_t* e = live_;
    auto* slot = handle_slot(e->x86.R_BX);
    if (slot == nullptr) return dos_return(kErrInvalidHandle);
    Handle& h = **slot;
    if (e->x86.R_AL > 2) return dos_return(kErrInvalidFunction);
    if (h.kind != Handle::Kind::File) {
        // Devices have no position.
        e->x86.R_AX = 0;
        e->x86.R_DX = 0;
        return dos_return(0);
    }
    auto distance = static_cast<std::int32_t>(std::uint32_t{e->x86.R_CX} << 16 | e->x86.R_DX);
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t pos = lseek(h.fd, distance, kWhence[e->x86.R_AL]);
    if (pos < 0 || pos > 0xFFFFFFFFll) return dos_return(kErrInvalidFunction);
    e->x86.R_AX = static_cast<std::uint16_t>(pos);
    e->x86.R_DX = static_cast<std::uint16_t>(pos >> 16);
    dos_return(0);
}

// 44h: AL = 00h device information in DX; AL = 06h input status in AL
// (FFh: a byte can be read; 00h: the end of a file, or no key waiting).
void DosRunner::dos_ioctl() {
    x86emu_t* e = live_;
    std::uint8_t sub = e->x86.R_AL;
    if (sub != 0x00 && sub != 0x06) return dos_unsupported();
    auto* slot = handle_slot(e->x86.R_BX);
    if (slot == nullptr) return dos_return(kErrInvalidHandle);
    Handle& h = **slot;
    bool redirected_keys = h.kind == Handle::Kind::Keys && console_.keys_redirected();
    if (sub == 0x00) {
        bool file = h.kind == Handle::Kind::File || redirected_keys ||
                    (h.kind == Handle::Kind::Output && isatty(STDOUT_FILENO) != 1) ||
                    (h.kind == Handle::Kind::Error && isatty(STDERR_FILENO) != 1);
        e->x86.R_DX = file ? kInfoFileOnC : kInfoConsole;
        return dos_return(0);
    }
    bool ready;
    switch (h.kind) {
        case Handle::Kind::Keys:
            ready = redirected_keys ? console_.key_waiting() : key_ready();
            break;
        case Handle::Kind::File: {
            struct stat st {};
            off_t pos = lseek(h.fd, 0, SEEK_CUR);
            ready = h.readable && fstat(h.fd, &st) == 0 && pos >= 0 && pos < st.st_size;
            break;
        }
        default:
            return dos_unsupported();
    }
    e->x86.R_AL = ready ? 0xFF : 0x00;
    dos_return(0);
}

// 46h: handle CX becomes a duplicate of handle BX (closed first if open).
void DosRunner::dos_force_duplicate() {
    x86emu_t* e = live_;
    auto* from = handle_slot(e->x86.R_BX);
    if (from == nullptr || e->x86.R_CX >= kHandles) return dos_return(kErrInvalidHandle);
    handles_[e->x86.R_CX] = *from;
    dos_return(0);
}

// 4Ah: ES the block (the PSP), BX the paragraphs wanted; on failure BX is
// the most there is.
void DosRunner::dos_resize_block() {
    x86emu_t* e = live_;
    if (e->x86.R_ES != program_.psp) return dos_return(kErrInvalidBlock);
    std::uint16_t most = static_cast<std::uint16_t>(kMemoryTop - program_.psp);
    if (e->x86.R_BX > most) {
        e->x86.R_BX = most;
        return dos_return(kErrInsufficientMemory);
    }
    program_.block_paras = e->x86.R_BX;
    dos_return(0);
}

void DosRunner::write_stdout(const char* data, std::size_t len) {
    if (handles_[1]) write_output(*handles_[1], data, len);
}

void DosRunner::write_output(const Handle& h, const char* data, std::size_t len) {
    switch (h.kind) {
        case Handle::Kind::Output:
            // The console device puts it on the screen where the host build
            // would; else the bytes go to the runner's standard output as
            // they are.
            if (console_.stdout_on_screen())
                video_stores([&] { console_.write_stdout(data, len); });
            else
                console_.write_stdout(data, len);
            break;
        case Handle::Kind::Error:
            std::fwrite(data, 1, len, options_.error_out);
            std::fflush(options_.error_out);
            break;
        case Handle::Kind::File: {
            std::size_t done = 0;
            while (done < len) {
                ssize_t n = ::write(h.fd, data + done, len - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace ulmak::dos
