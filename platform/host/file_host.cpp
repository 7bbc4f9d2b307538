// Files on the host: POSIX descriptors, with the same results as the DOS
// handle functions. A read or write returns fewer bytes than asked for
// only at the end of the file or when the disk is full, as on DOS, so the
// calls are repeated until everything has been moved.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file.h"

namespace {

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

int16_t open_file(const char* name, int flags) {
    int fd;
    do {
        fd = open(name, flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return to_handle(fd);
}

// Bytes moved, or -1 when the first call already failed; an error after
// some bytes have been moved shows as a short count.
template <typename Buf, typename Op>
int16_t transfer(int16_t handle, Buf buf, uint16_t len, Op op) {
    if (handle < 0) return -1;
    uint16_t done = 0;
    while (done < len) {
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
    return open_file(name, O_CREAT | O_TRUNC | O_WRONLY);
}

int16_t file_open_read(const char* name) {
    return open_file(name, O_RDONLY);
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
