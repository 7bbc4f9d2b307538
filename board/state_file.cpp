#include "board/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "board/fd.h"
#include "board/shown.h"

namespace ulmak {

// --- where the file lives ---------------------------------------------------------

std::filesystem::path state_path_from_env() {
    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v != nullptr ? std::string_view(v) : std::string_view{};
    };
    if (auto p = env("ULMAK_MACHINE"); !p.empty()) return std::filesystem::path(p);
    // A relative XDG_STATE_HOME is invalid and ignored, as for every XDG
    // base directory variable.
    if (auto p = env("XDG_STATE_HOME"); !p.empty() && p.front() == '/')
        return std::filesystem::path(p) / "ulmak" / "machine.state";
    if (auto p = env("HOME"); !p.empty())
        return std::filesystem::path(p) / ".local" / "state" / "ulmak" / "machine.state";
    return {};
}

// --- the locked file ----------------------------------------------------------------

namespace {

std::string errno_text(int err) {
    return std::strerror(err);
}

// Creates every missing folder of dir, private to the user.
bool make_folders(const std::filesystem::path& dir, int& err, std::filesystem::path& failed) {
    if (dir.empty()) return true;
    // The folder is there on every start but the first: one look, and no
    // mkdir on each of its parents (each takes the parent's lock).
    if (struct stat st {}; ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    std::filesystem::path p;
    for (const auto& part : dir) {
        p /= part;
        if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) continue;
        err = errno;
        failed = p;
        return false;
    }
    return true;
}

// Reads to the end of the file, or until out holds `most` bytes.
bool read_all(int fd, std::string& out, std::uint64_t most, int& err) {
    char buf[65536];
    while (out.size() < most) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, most - out.size()));
        ssize_t n = ::read(fd, buf, want);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// The file's identity and its last change of any kind (contents, name,
// links, mode): a save may be left out only while none of them moved.
template <class OnDisk>
void note_identity(const struct ::stat& st, OnDisk& d) {
    d.device = st.st_dev;
    d.inode = st.st_ino;
    d.size = static_cast<std::uint64_t>(st.st_size);
    d.changed_sec = st.st_ctim.tv_sec;
    d.changed_nsec = st.st_ctim.tv_nsec;
}

bool write_all(int fd, std::string_view data, int& err) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows at most

// The file a state path stands for: itself, or where the chain of symbolic
// links it starts leads. That file is locked, read and replaced; the links
// are left as they are. False (ELOOP in err) for a chain that does not end.
bool follow_links(const std::filesystem::path& given, std::filesystem::path& file, int& err) {
    file = given;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(file, ec);
        if (ec || hops == kMaxLinks) {
            err = ec ? ec.value() : ELOOP;
            return false;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
}

// The lock file's text: "PID NAME" and a line feed, written by the holder.
void write_holder(int lock_fd) {
    std::string text = std::to_string(::getpid()) + " " + program_invocation_short_name + "\n";
    // Written over what the last holder left, and cut only where that was
    // longer: cutting a file is a change the file system journals, and
    // could keep the start waiting for the disk.
    if (::pwrite(lock_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return;
    struct stat st {};
    if (::fstat(lock_fd, &st) == 0 && st.st_size > static_cast<off_t>(text.size()))
        (void)!::ftruncate(lock_fd, static_cast<off_t>(text.size()));
}

std::optional<LockHolder> read_holder(int lock_fd) {
    char buf[256];
    ssize_t n = ::pread(lock_fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return std::nullopt;
    std::string_view text(buf, static_cast<std::size_t>(n));
    std::size_t blank = text.find(' '), end = text.find('\n');
    if (blank == std::string_view::npos || end == std::string_view::npos || blank > end) return std::nullopt;
    LockHolder h;
    auto [p, ec] = std::from_chars(text.data(), text.data() + blank, h.pid);
    if (ec != std::errc{} || p != text.data() + blank || h.pid <= 0) return std::nullopt;
    h.program = std::string(text.substr(blank + 1, end - blank - 1));
    if (h.program.empty()) return std::nullopt;
    return h;
}

std::string holder_text(const std::optional<LockHolder>& h) {
    return h ? shown_text(h->program) + " (process " + std::to_string(h->pid) + ")" : std::string("another program");
}

// The temporary files a save writes for file: a fixed, small set of names
// beside it, "." file ".save" and a digit, so that one look at each finds
// them without reading the folder (which may hold any number of other
// files). Only a holder of the lock saves, and it keeps one temporary file
// at a time: the first name is the one used, the others serve when a name
// is taken by something that is no temporary file of ours.
constexpr int kTemporaryNames = 4;
std::string temporary_name(const std::filesystem::path& file, int i) {
    return (file.parent_path() / ("." + file.filename().string() + ".save" + std::to_string(i))).string();
}

// A temporary file of ours, as create_temporary makes it: a regular file of
// this user with the mode 0600.
bool is_our_temporary(const struct ::stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600;
}

// Removes the temporary files of saves of file that never finished (the
// program was killed while it saved). Only a holder of the lock saves,
// so with the lock held none of them is in use. Whatever else bears one
// of the names (a folder, a link, a file of another mode or owner) is
// left alone.
void remove_stale_temporaries(const std::filesystem::path& file) {
    for (int i = 0; i < kTemporaryNames; ++i) {
        const std::string name = temporary_name(file, i);
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && is_our_temporary(st)) ::unlink(name.c_str());
    }
}

// A new temporary file beside file, private to the user, under the first
// of the names that is free; -1 (errno set) when the folder takes none.
// The lock is held, and stale temporaries were removed when it was taken.
int create_temporary(const std::filesystem::path& file, std::string& tmp) {
    for (int i = 0; i < kTemporaryNames; ++i) {
        tmp = temporary_name(file, i);
        int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // The mode the removal knows it by, whatever the umask.
        if (::fchmod(fd, 0600) != 0) {
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = err;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool resolve_state_path(const std::filesystem::path& given, std::filesystem::path& file, int& err) {
    return follow_links(given, file, err);
}

std::optional<LockHolder> state_lock_holder(const std::filesystem::path& file) {
    const std::string lock_name = file.string() + ".lock";
    Fd lock(::open(lock_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (lock.get() < 0) return std::nullopt;
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) return std::nullopt;  // nobody holds it
    if (errno != EWOULDBLOCK) return std::nullopt;
    return read_holder(lock.get());
}

std::unique_ptr<StateFile> StateFile::open(const std::filesystem::path& path, Machine& m, std::string& error,
                                           bool for_saving) {
    if (path.empty()) {
        error = "no machine state file: set ULMAK_MACHINE, or HOME for the default place";
        return nullptr;
    }
    const std::string name = path.string();

    int err = 0;
    std::filesystem::path failed;
    if (!make_folders(path.parent_path(), err, failed)) {
        error = "cannot create folder " + failed.string() + " for machine state file " + name + ": " + errno_text(err);
        return nullptr;
    }
    std::filesystem::path file;
    if (!follow_links(path, file, err)) {
        error = "cannot read machine state file " + name + ": " + errno_text(err);
        return nullptr;
    }

    auto not_a_state_file = [&](const struct stat& st) {
        error = "cannot read machine state file " + name + ": " +
                (S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string("not a regular file"));
        return nullptr;
    };
    // Something that is no state file (a device, a FIFO, a folder) is
    // refused before a lock file is made beside it; the open below asks
    // again of what it opens.
    if (struct stat st {}; ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_a_state_file(st);

    // The state file is replaced by rename on every save, so the lock is
    // held on a file of its own beside it.
    std::string lock_name = file.string() + ".lock";
    Fd lock(::open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        error = "cannot lock machine state file " + name + ": " + lock_name + ": " + errno_text(errno);
        return nullptr;
    }
    int rc;
    do rc = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK)
            error = "machine state file " + name + " is in use by " + holder_text(read_holder(lock.get()));
        else
            error = "cannot lock machine state file " + name + ": " + errno_text(errno);
        return nullptr;
    }
    write_holder(lock.get());
    remove_stale_temporaries(file);

    std::optional<OnDisk> on_disk;
    // Not waiting on the open: a FIFO put in the file's place is refused
    // below like every other file that is not a regular one.
    Fd in(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    auto cannot_read = [&](const std::string& why) {
        error = "cannot read machine state file " + name + ": " + why;
        return nullptr;
    };
    if (in.get() < 0) {
        if (errno != ENOENT) return cannot_read(errno_text(errno));
        m.power_on();  // no file yet: a machine just switched on
    } else {
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return cannot_read(errno_text(errno));
        if (!S_ISREG(st.st_mode)) return not_a_state_file(st);
        const std::uint64_t most = state_file_max_bytes();
        std::string text;
        if (static_cast<std::uint64_t>(st.st_size) <= most && !read_all(in.get(), text, most + 1, err))
            return cannot_read(errno_text(err));
        if (static_cast<std::uint64_t>(st.st_size) > most || text.size() > most)
            return cannot_read(std::to_string(std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size),
                                                                      text.size())) +
                               " bytes, more than any machine's state takes (at most " + std::to_string(most) +
                               " bytes)");
        std::string why;
        if (!parse_state(text, m, why)) return cannot_read(why);
        on_disk.emplace();
        on_disk->text = std::move(text);
        note_identity(st, *on_disk);
    }

    // The temporary file of the save is made now: a folder that cannot
    // take it refuses the run before the program changes anything that
    // would then be lost.
    std::string tmp;
    Fd tmp_fd(for_saving ? create_temporary(file, tmp) : -1);
    if (for_saving && tmp_fd.get() < 0) {
        error = "cannot write machine state file " + name + ": " + errno_text(errno);
        return nullptr;
    }
    std::unique_ptr<StateFile> state(new StateFile(file, name, lock.release(), tmp_fd.release(), std::move(tmp)));
    state->on_disk_ = std::move(on_disk);
    return state;
}

bool StateFile::unchanged_on_disk(const std::string& text) const {
    if (!on_disk_ || on_disk_->text != text) return false;
    struct ::stat st {};
    if (::stat(path_.c_str(), &st) != 0) return false;
    OnDisk now;
    note_identity(st, now);
    return now.device == on_disk_->device && now.inode == on_disk_->inode && now.size == on_disk_->size &&
           now.changed_sec == on_disk_->changed_sec && now.changed_nsec == on_disk_->changed_nsec;
}

StateFile::~StateFile() {
    discard_temporary();
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

void StateFile::discard_temporary() {
    if (tmp_fd_ < 0) return;
    ::close(tmp_fd_);
    ::unlink(tmp_path_.c_str());
    tmp_fd_ = -1;
}

bool StateFile::save(const Machine& m, std::string& error) {
    // A machine that did not change is not written again: the file holds
    // it already, durably.
    std::string text = format_state(m);
    if (unchanged_on_disk(text)) {
        discard_temporary();
        return true;
    }

    auto fail = [&](int err) {
        error = "cannot write machine state file " + name_ + ": " + errno_text(err);
        return false;
    };
    // The temporary file made at open, or a new one for a save after it.
    if (tmp_fd_ < 0) {
        tmp_fd_ = create_temporary(path_, tmp_path_);
        if (tmp_fd_ < 0) return fail(errno);
    }

    int err = 0;
    bool ok = write_all(tmp_fd_, text, err);
    if (ok) {
        int rc;
        do rc = ::fsync(tmp_fd_);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) ok = false, err = errno;
    }
    if (ok) {
        int rc = ::close(std::exchange(tmp_fd_, -1));
        if (rc != 0) ok = false, err = errno;
    }
    if (ok && ::rename(tmp_path_.c_str(), path_.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        if (tmp_fd_ >= 0) ::close(std::exchange(tmp_fd_, -1));
        ::unlink(tmp_path_.c_str());
        return fail(err);
    }

    // Make the rename itself durable; the new file is in place either way.
    std::filesystem::path dir = path_.parent_path();
    Fd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());
    // What the file now holds, for the next save (a rename changes the
    // file's ctime, so it is looked at in its place).
    on_disk_.reset();
    struct ::stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        on_disk_.emplace();
        on_disk_->text = std::move(text);
        note_identity(st, *on_disk_);
    }
    return true;
}

}  // namespace ulmak

