#include "board/live.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "board/fd.h"
#include "board/shown.h"

namespace ulmak {

namespace {

using Clock = std::chrono::steady_clock;

// How long a served client has to send its request, and to take the reply.
constexpr auto kServeTime = std::chrono::seconds(1);
// Requests served at one call, so that a stream of them cannot keep the
// program from going on.
constexpr int kServedAtOnce = 16;

int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits until fd is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        struct pollfd p = {fd, events, 0};
        int rc = ::poll(&p, 1, ms_left(deadline));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Writes all of data to a non-blocking socket (no SIGPIPE when the other
// side has gone).
bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLOUT, deadline)) continue;
        return false;
    }
    return true;
}

// Reads a non-blocking socket to its end; false when it gives more than
// `most` bytes, fails or does not end by the deadline.
bool receive_all(int fd, std::string& out, std::size_t most, Clock::time_point deadline) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            if (out.size() > most) return false;
            continue;
        }
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLIN, deadline)) continue;
        return false;
    }
}

bool fill_address(sockaddr_un& addr, socklen_t& len, const std::string& path) {
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// Connects the non-blocking socket sock to the socket at path: 0, or the
// error. A path too long for a socket address is reached through a
// descriptor of the socket file itself.
int connect_to(int sock, const std::string& path) {
    std::string target = path;
    Fd via;
    sockaddr_un addr;
    socklen_t len;
    if (path.size() >= sizeof addr.sun_path) {
        via.reset(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (via.get() < 0) return errno;
        target = "/proc/self/fd/" + std::to_string(via.get());
    }
    if (!fill_address(addr, len, target)) return ENAMETOOLONG;
    int rc;
    do rc = ::connect(sock, reinterpret_cast<const sockaddr*>(&addr), len);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// The user of the process at the other end of a connected socket.
bool peer_user(int sock, uid_t& uid) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    uid = cred.uid;
    return true;
}

// Whether a process listens on the socket at path.
bool someone_listens(const std::string& path) {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.get() < 0) return false;
    int err = connect_to(s.get(), path);
    return err == 0 || err == EAGAIN;  // EAGAIN: listening, its queue full
}

BoardReply unreadable_request(const RunningProgram& program, const std::string& why) {
    BoardReply r;
    r.status = kBoardStatusFailed;
    r.err = std::string(kBoardProgram) + ": " + shown_text(program.name) + " (process " + std::to_string(program.pid) +
            ") could not read the request: " + why + "\n";
    return r;
}

}  // namespace

std::filesystem::path live_socket_path(const std::filesystem::path& state_file) {
    return std::filesystem::path(state_file.string() + ".live");
}

bool live_peer_allowed(uid_t peer, uid_t owner) {
    return peer == owner;
}

// --- the server -----------------------------------------------------------------------------

std::unique_ptr<LiveServer> LiveServer::open(const std::filesystem::path& state_file, Machine& m,
                                             RunningProgram program, std::string& error) {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(state_file, ec);
    if (ec) {
        error = "cannot serve the board tool: " + ec.message();
        return nullptr;
    }
    std::unique_ptr<LiveServer> s(new LiveServer(m, file, std::move(program)));
    s->socket_path_ = live_socket_path(file);
    const std::string sock = s->socket_path_.string();
    auto fail = [&](const std::string& why) {
        error = "cannot serve the board tool on " + shown_text(sock) + ": " + why;
        return nullptr;
    };
    const std::filesystem::path dir = s->socket_path_.parent_path();
    s->dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (s->dir_fd_ < 0) return fail(std::strerror(errno));
    s->name_ = s->socket_path_.filename().string();

    // A socket in the place is one a killed run left (this program holds
    // the state file's lock), unless somebody still listens on it.
    struct stat st {};
    if (::fstatat(s->dir_fd_, s->name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail("something else than a socket is in its place");
        if (someone_listens(sock)) return fail("another program serves it");
    }

    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0) return fail(std::strerror(errno));
    // Bound under a name of its own, made private, then renamed into
    // place: nobody finds the socket before it is the owner's alone, and a
    // stale one is replaced in one step.
    const std::string tmp = ".ulmak-live-" + std::to_string(::getpid());
    if (::fstatat(s->dir_fd_, tmp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
        ::unlinkat(s->dir_fd_, tmp.c_str(), 0);
    std::string bind_path = (dir / tmp).string();
    sockaddr_un addr;
    socklen_t len;
    if (!fill_address(addr, len, bind_path)) {
        bind_path = "/proc/self/fd/" + std::to_string(s->dir_fd_) + "/" + tmp;
        if (!fill_address(addr, len, bind_path)) return fail(std::strerror(ENAMETOOLONG));
    }
    const mode_t mask = ::umask(0177);
    int rc = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), len);
    int bind_err = errno;
    ::umask(mask);
    if (rc != 0) return fail(std::strerror(bind_err));
    auto fail_bound = [&](int err) {
        ::unlinkat(s->dir_fd_, tmp.c_str(), 0);
        return fail(std::strerror(err));
    };
    if (::fchmodat(s->dir_fd_, tmp.c_str(), 0600, 0) != 0) return fail_bound(errno);
    if (::listen(listener.get(), kServedAtOnce) != 0) return fail_bound(errno);
    if (::fstatat(s->dir_fd_, tmp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_bound(errno);
    if (::renameat(s->dir_fd_, tmp.c_str(), s->dir_fd_, s->name_.c_str()) != 0) return fail_bound(errno);
    s->device_ = st.st_dev;
    s->inode_ = st.st_ino;
    s->fd_ = listener.release();
    return s;
}

LiveServer::~LiveServer() {
    close();
}

void LiveServer::close() {
    if (fd_ >= 0) {
        // Removed only while it is still the socket bound here.
        struct stat st {};
        if (::fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device_ &&
            st.st_ino == inode_)
            ::unlinkat(dir_fd_, name_.c_str(), 0);
        ::close(std::exchange(fd_, -1));
    }
    if (dir_fd_ >= 0) ::close(std::exchange(dir_fd_, -1));
}

void LiveServer::serve_pending() {
    for (int served = 0; fd_ >= 0 && served < kServedAtOnce; ++served) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none waiting
        }
        serve(c);
        ::close(c);
    }
}

void LiveServer::serve(int connection) {
    // Another user's process gets nothing: the connection is closed
    // unanswered.
    uid_t peer = 0;
    if (!peer_user(connection, peer) || !live_peer_allowed(peer, ::geteuid())) return;
    const auto deadline = Clock::now() + kServeTime;
    std::string data;
    BoardReply reply;
    BoardRequest request;
    std::string why;
    if (!receive_all(connection, data, kBoardRequestMaxBytes, deadline))
        reply = unreadable_request(program_, data.size() > kBoardRequestMaxBytes ? "too large" : "cut short");
    else if (!decode_board_request(data, request, why))
        reply = unreadable_request(program_, why);
    else
        reply = run_board_request(request, machine_, state_file_, &program_);
    send_all(connection, encode_board_reply(reply), Clock::now() + kServeTime);
}

// --- the client -----------------------------------------------------------------------------

LiveOutcome live_request(const std::filesystem::path& state_file, const BoardRequest& request, BoardReply& reply,
                         std::string& error, std::chrono::milliseconds timeout) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(state_file, ec);
    if (ec) return LiveOutcome::NoServer;
    const std::string sock = live_socket_path(file).string();
    const auto deadline = Clock::now() + timeout;
    auto failed = [&](const std::string& why) {
        error = why;
        return LiveOutcome::Failed;
    };

    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.get() < 0) return failed(std::string("cannot make a socket: ") + std::strerror(errno));
    for (;;) {
        int err = connect_to(s.get(), sock);
        if (err == 0) break;
        // No socket, or one nobody listens on any more (a killed run's):
        // no program serves the machine.
        if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR) return LiveOutcome::NoServer;
        // Its queue of connections is full: the program is busy.
        if (err == EAGAIN && ms_left(deadline) > 0) {
            ::usleep(10000);
            continue;
        }
        if (err == EAGAIN) return failed("it did not answer in time");
        return failed("cannot connect to " + shown_text(sock) + ": " + std::strerror(err));
    }
    uid_t peer = 0;
    if (!peer_user(s.get(), peer)) return failed(std::string("cannot tell who serves it: ") + std::strerror(errno));
    if (!live_peer_allowed(peer, ::geteuid())) return failed("its socket " + shown_text(sock) + " is another user's");

    if (!send_all(s.get(), encode_board_request(request), deadline) || ::shutdown(s.get(), SHUT_WR) != 0)
        return failed("it did not take the request");
    std::string data;
    if (!receive_all(s.get(), data, kBoardReplyMaxBytes, deadline))
        return failed(ms_left(deadline) == 0 ? "it did not answer in time" : "its answer was cut short");
    if (data.empty()) return failed("it closed the connection without an answer");
    std::string why;
    if (!decode_board_reply(data, reply, why)) return failed(why);
    return LiveOutcome::Answered;
}

}  // namespace ulmak
