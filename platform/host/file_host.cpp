// Files on the host: POSIX descriptors, with the same results as the DOS
// handle functions. A read or write returns fewer bytes than asked for
// only at the end of the file or when the disk is full, as on DOS, so the
// calls are repeated until everything has been moved.
//
// A name DOS would refuse opens nothing here either: host folders may lead
// it ("cfg/tav.cfg"), but the file's own name must not be empty, blank,
// "." or "..", hold a second dot, or hold a character DOS does not allow in
// names (control characters, blanks and " * + , / : ; < = > ? [ \ ] |).
// A folder given as a file does not open. Unlike DOS, the host keeps
// longer names whole and tells tav.cfg from TAV.CFG.
//
// Only regular files are read: a FIFO, a device such as /dev/zero or a
// socket given as a configuration file opens nothing, and no open waits
// for a writer. A file is written when it is a regular file or a
// character device, the host's counterpart of DOS's devices (NUL; /dev/full
// stands for a full disk); a FIFO, a socket or a block device is not
// written. Every read and write first acts on a pending SIGINT, SIGTERM or
// SIGHUP, so no loop over a file outlives a request to stop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "platform/file.h"
#include "platform/host/seam.h"

namespace {

bool allowed_in_dos_name(char c) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    static constexpr std::string_view kForbidden = " \"*+,/:;<=>?[\\]|";
    return kForbidden.find(c) == std::string_view::npos;
}

// Whether DOS would take the last part of name (after the host folders)
// as a file name.
bool dos_accepts(std::string_view name) {
    std::size_t slash = name.rfind('/');
    std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::size_t dot = file.find('.');
    std::string_view base = file.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : file.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string_view::npos) return false;
    for (char c : file)
        if (c != '.' && !allowed_in_dos_name(c)) return false;
    return true;
}

// A descriptor as a handle; one that does not fit in a handle is closed
// and reported as a failure.
int16_t to_handle(int fd) {
    if (fd < 0) return -1;
    if (fd > INT16_MAX) {
        close(fd);
        return -1;
    }
    return static_cast<int16_t>(fd);
}

bool readable_kind(mode_t mode) {
    return S_ISREG(mode);
}

bool writable_kind(mode_t mode) {
    return S_ISREG(mode) || S_ISCHR(mode);
}

int16_t open_file(const char* name, int flags, bool (*kind_ok)(mode_t)) {
    if (!dos_accepts(name)) return -1;
    int fd;
    // Not blocking in the open: a FIFO would wait there for its other end.
    do {
        fd = open(name, flags | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !kind_ok(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    return to_handle(fd);
}

// Bytes moved, or -1 when the first call already failed; an error after
// some bytes have been moved shows as a short count.
template <typename Buf, typename Op>
int16_t transfer(int16_t handle, Buf buf, uint16_t len, Op op) {
    if (handle < 0) return -1;
    uint16_t done = 0;
    while (done < len) {
        ulmak::host::poll_signals();
        ssize_t n = op(handle, buf + done, static_cast<std::size_t>(len - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done == 0 ? static_cast<int16_t>(-1) : static_cast<int16_t>(done);
        }
        if (n == 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return static_cast<int16_t>(done);
}

}  // namespace

int16_t file_create(const char* name) {
    return open_file(name, O_CREAT | O_TRUNC | O_WRONLY, writable_kind);
}

int16_t file_open_read(const char* name) {
    return open_file(name, O_RDONLY, readable_kind);
}

int16_t file_read(int16_t handle, void* buf, uint16_t len) {
    return transfer(handle, static_cast<char*>(buf), len,
                    [](int fd, char* p, std::size_t n) { return ::read(fd, p, n); });
}

int16_t file_write(int16_t handle, const void* buf, uint16_t len) {
    return transfer(handle, static_cast<const char*>(buf), len,
                    [](int fd, const char* p, std::size_t n) { return ::write(fd, p, n); });
}

// A failed close is reported (a delayed write error of the file system
// shows here); it is not retried on EINTR, as Linux has released the
// descriptor by then.
int16_t file_close(int16_t handle) {
    if (handle < 0) return -1;
    return close(handle) == 0 ? 0 : -1;
}

const char* file_name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/') name = p + 1;
    return name;
}
