// The live channel: while a program runs on the machine of a state file,
// it serves the board tool's requests on a local socket beside that file,
// `<state file>.live` (the file the state path resolves to, as StateFile
// resolves it). The socket is the owner's alone (mode 0600), and a
// connection from a process of another user is refused. Requests are
// served one at a time, in the program's own thread, when the program
// calls serve_pending(): while it waits for a key, and under the emulation
// runner between instructions.
//
// A socket path longer than a socket address holds (108 bytes) is reached
// through the folder's descriptor (/proc/self/fd/N/NAME) when bound, and
// through the socket's own (/proc/self/fd/N) when connected.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "board/commands.h"
#include "machine/machine.h"

namespace ulmak {

// The socket of the machine kept in state_file (a resolved path).
std::filesystem::path live_socket_path(const std::filesystem::path& state_file);

// Whether a peer process of user `peer` may reach the machine of user
// `owner`: only the owner's own processes may.
bool live_peer_allowed(uid_t peer, uid_t owner);

class LiveServer {
public:
    // Serves the board requests for m, the machine kept in state_file (the
    // resolved path; it is made absolute), run on by `program`. A socket
    // left by a run that was killed is replaced; anything else in the
    // socket's place is left alone and refuses the serving. Null with a
    // one-line message when the socket cannot be made.
    static std::unique_ptr<LiveServer> open(const std::filesystem::path& state_file, Machine& m,
                                            RunningProgram program, std::string& error);
    // Removes the socket (see close).
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // The listening socket, readable when a request waits; -1 once closed.
    int fd() const { return fd_; }

    // Serves every request that waits now, one after the other; returns at
    // once when none does. A client gets a second to send its request and
    // to take the reply, so that one that stalls cannot hold the program
    // up for long.
    void serve_pending();

    // Stops serving: the socket is removed (if it is still this server's)
    // and closed. The program's end calls it before the machine is saved.
    void close();

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    LiveServer(Machine& m, std::filesystem::path state_file, RunningProgram program)
        : machine_(m), state_file_(std::move(state_file)), program_(std::move(program)) {}
    void serve(int connection);

    Machine& machine_;
    std::filesystem::path state_file_;
    std::filesystem::path socket_path_;
    RunningProgram program_;
    int fd_ = -1;
    int dir_fd_ = -1;  // the folder the socket is in (O_PATH)
    std::string name_;  // the socket's name in it
    dev_t device_ = 0;  // the socket file bound, to remove only that one
    ino_t inode_ = 0;
};

enum class LiveOutcome {
    NoServer,  // no program serves the machine: no socket, or a stale one
    Answered,  // the reply is the serving program's answer
    Failed,    // a server was there but gave no answer: error says why
};

// Sends the request to the program that serves the machine of state_file
// (a resolved path) and waits up to `timeout` for its reply.
LiveOutcome live_request(const std::filesystem::path& state_file, const BoardRequest& request, BoardReply& reply,
                         std::string& error, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace ulmak
