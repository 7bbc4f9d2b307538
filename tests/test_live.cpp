// The live channel in-process: a LiveServer on a Machine in this thread,
// the board tool's client in another (or in a child process of another
// user), and the encoding of requests and replies.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board/commands.h"
#include "board/live.h"
#include "state_test_util.h"

namespace ulmak {
namespace {

namespace fs = std::filesystem;

// --- the encoding -------------------------------------------------------------------

TEST(BoardEncoding, RequestsAndRepliesGoAndComeBack) {
    const BoardRequest requests[] = {
        {{"show"}},
        {{"insert", "a", std::string("/x/with blank\nand\0zero.img", 26)}},
        {{"set", "reg", "c0", "10"}},
        {{}},
    };
    for (const BoardRequest& r : requests) {
        BoardRequest back;
        std::string error;
        ASSERT_TRUE(decode_board_request(encode_board_request(r), back, error)) << error;
        EXPECT_EQ(back, r);
    }
    const BoardReply reply{1, "line 1\nline 2\n", "ulmak-board: x\n"};
    BoardReply back;
    std::string error;
    ASSERT_TRUE(decode_board_reply(encode_board_reply(reply), back, error)) << error;
    EXPECT_EQ(back, reply);
}

TEST(BoardEncoding, MalformedMessagesAreRefused) {
    const std::string head = "ulmak-board-request 1\n";
    const std::string bad_requests[] = {
        "",
        "ulmak-board-request 2\n4:show\n",
        head + "4:sho\n",          // cut short
        head + "4:showx",          // no line feed after the word
        head + "x:show\n",         // no length
        head + ":show\n",
        head + "-4:show\n",
        head + "99999999:show\n",  // longer than the message
        head + [] {
            std::string many;
            for (std::size_t i = 0; i <= kBoardRequestMaxWords; ++i) many += "1:a\n";  // more words than any command has
            return many;
        }(),
        head + "70000:" + std::string(70000, 'a') + "\n",  // larger than a request may be
    };
    for (const std::string& data : bad_requests) {
        BoardRequest r{{"keep"}};
        std::string error;
        EXPECT_FALSE(decode_board_request(data, r, error)) << data.substr(0, 40);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(r.words, std::vector<std::string>{"keep"});
    }
    const std::string reply_head = "ulmak-board-reply 1\n";
    const std::string bad_replies[] = {
        "",
        reply_head + "0\n0:\n",            // standard error missing
        reply_head + "0\n0:\n0:\nextra",   // something after it
        reply_head + "x\n0:\n0:\n",
        reply_head + "256\n0:\n0:\n",
        reply_head + "\n0:\n0:\n",
    };
    for (const std::string& data : bad_replies) {
        BoardReply r;
        std::string error;
        EXPECT_FALSE(decode_board_reply(data, r, error)) << data;
    }
}

// --- peers -----------------------------------------------------------------------------

TEST(LivePeers, OnlyTheOwnersProcessesAreServed) {
    const struct {
        uid_t peer, owner;
        bool allowed;
    } cases[] = {
        {1000, 1000, true},
        {0, 0, true},
        {1001, 1000, false},
        {0, 1000, false},  // not even the superuser's: the machine is the owner's alone
        {1000, 0, false},
        {65534, 1000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(live_peer_allowed(c.peer, c.owner), c.allowed) << c.peer << " on " << c.owner << "'s machine";
}

// --- a server and its clients ------------------------------------------------------------

class LiveTest : public test::ScratchDir {
protected:
    // Runs request against the server on a thread of its own while this
    // thread serves, as the program's thread does.
    LiveOutcome ask(LiveServer& server, const fs::path& state, const BoardRequest& request, BoardReply& reply,
                    std::string& error) {
        std::atomic<bool> done = false;
        LiveOutcome outcome = LiveOutcome::Failed;
        std::thread client([&] {
            outcome = live_request(state, request, reply, error);
            done = true;
        });
        while (!done) {
            server.serve_pending();
            ::usleep(1000);
        }
        client.join();
        return outcome;
    }

    Machine m;
    const RunningProgram program{"prog", 4242};
};

TEST_F(LiveTest, AnswersOnAPrivateSocketAndRemovesIt) {
    const fs::path state = dir_ / "machine.state";
    m.wiring().flsh = FlshWiring::Dma;
    std::string error;
    auto server = LiveServer::open(state, m, program, error);
    ASSERT_NE(server, nullptr) << error;
    const fs::path sock = dir_ / "machine.state.live";
    EXPECT_EQ(server->socket_path(), sock);
    struct stat st {};
    ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(listing(), (std::set<std::string>{"machine.state.live"}));

    BoardReply reply;
    ASSERT_EQ(ask(*server, state, {{"show"}}, reply, error), LiveOutcome::Answered) << error;
    EXPECT_EQ(reply.status, 0);
    EXPECT_NE(reply.out.find("\nWiring             FLSH# dma,"), std::string::npos) << reply.out;
    EXPECT_NE(reply.out.find("State file         " + state.string() + "\n"), std::string::npos) << reply.out;
    // What a person could do at the board changes the machine here.
    ASSERT_EQ(ask(*server, state, {{"set", "kbc-delay", "7"}}, reply, error), LiveOutcome::Answered) << error;
    EXPECT_EQ(reply.status, 0) << reply.err;
    EXPECT_EQ(m.kbc().ready_delay(), 7u);

    server.reset();
    EXPECT_EQ(listing(), std::set<std::string>{});
    EXPECT_EQ(live_request(state, {{"show"}}, reply, error), LiveOutcome::NoServer);
}

// A socket path longer than a socket address holds: bound and reached
// through descriptors of the folder and of the socket.
TEST_F(LiveTest, LongPaths) {
    fs::path deep = dir_;
    for (int i = 0; i < 3; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const fs::path state = deep / "machine.state";
    ASSERT_GT(live_socket_path(state).string().size(), sizeof(sockaddr_un::sun_path));
    std::string error;
    auto server = LiveServer::open(state, m, program, error);
    ASSERT_NE(server, nullptr) << error;
    BoardReply reply;
    ASSERT_EQ(ask(*server, state, {{"mem", "0", "4"}}, reply, error), LiveOutcome::Answered) << error;
    EXPECT_EQ(reply.out, "00000000: 00 00 00 00\n");
    server.reset();
    EXPECT_FALSE(fs::exists(live_socket_path(state)));
}

// A socket left by a killed run is nobody's: the client falls back to the
// file, the next server replaces it. Anything else in its place is left
// alone, and nothing is served.
TEST_F(LiveTest, StaleSocketsAreReplacedAndOtherFilesLeftAlone) {
    const fs::path state = dir_ / "machine.state";
    const fs::path sock = live_socket_path(state);
    {
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(s);  // bound, never listened on, its process gone
    }
    BoardReply reply;
    std::string error;
    EXPECT_EQ(live_request(state, {{"show"}}, reply, error), LiveOutcome::NoServer);
    auto server = LiveServer::open(state, m, program, error);
    ASSERT_NE(server, nullptr) << error;
    EXPECT_EQ(ask(*server, state, {{"cache"}}, reply, error), LiveOutcome::Answered) << error;
    server.reset();
    EXPECT_FALSE(fs::exists(sock));

    test::write_file(sock, "mine");
    EXPECT_EQ(LiveServer::open(state, m, program, error), nullptr);
    EXPECT_NE(error.find("something else than a socket is in its place"), std::string::npos) << error;
    EXPECT_EQ(test::read_file(sock), "mine");
}

// The running program's processor is not to be switched off or set under
// it; a malformed request gets a message, not a crash.
TEST_F(LiveTest, RefusesWhatTheRunningProgramOwns) {
    const fs::path state = dir_ / "machine.state";
    std::string error;
    auto server = LiveServer::open(state, m, program, error);
    ASSERT_NE(server, nullptr) << error;
    const std::string refused =
        " is refused while prog (process 4242) runs on the machine: the processor is running it; give the "
        "command again once it has ended\n";
    const struct {
        BoardRequest request;
        int status;
        std::string err;
    } cases[] = {
        {{{"reset"}}, 1, "ulmak-board: reset" + refused},
        {{{"set", "cpu", "486"}}, 1, "ulmak-board: set cpu" + refused},
        {{{"set", "reg", "c0", "10"}}, 1, "ulmak-board: set reg" + refused},
        {{{"set", "cr0", "60000010"}}, 1, "ulmak-board: set cr0" + refused},
        {{{"insert", "a", "relative.img"}}, 2,
         "ulmak-board: insert: \"relative.img\" is not an absolute path (see ulmak-board --help)\n"},
        {{{"frob"}}, 2, "ulmak-board: unknown command \"frob\" (see ulmak-board --help)\n"},
        {{{"set", "flsh", "dma", "x"}}, 2, "ulmak-board: set flsh: takes 1 argument (see ulmak-board --help)\n"},
    };
    const Machine before = m;
    for (const auto& c : cases) {
        BoardReply reply;
        ASSERT_EQ(ask(*server, state, c.request, reply, error), LiveOutcome::Answered) << error;
        EXPECT_EQ(reply.status, c.status) << c.request.words[0];
        EXPECT_EQ(reply.err, c.err);
        EXPECT_EQ(reply.out, "");
    }
    test::expect_same_state(before, m);
}

// Another user's process: the socket's mode keeps it out, and should it
// reach the socket all the same (here the mode is opened for the test),
// the server closes the connection unanswered and the machine is not
// touched.
TEST_F(LiveTest, AnotherUsersConnectionIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const uid_t nobody = 65534;
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const fs::path state = dir_ / "machine.state";
    std::string error;
    auto server = LiveServer::open(state, m, program, error);
    ASSERT_NE(server, nullptr) << error;

    // The child connects as nobody and sends a request as the board tool
    // would. Its status: 20 when the file's mode refused the connection, 30
    // when the server closed it unanswered, 31 otherwise.
    auto as_nobody = [&]() {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(1);
            int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", server->socket_path().c_str());
            if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(errno == EACCES ? 20 : 21);
            // Closed unanswered, before the request was sent or with it
            // unread: a broken pipe, an end, or a reset.
            const std::string request = encode_board_request({{"set", "flsh", "dma"}});
            if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
                ::_exit(errno == EPIPE || errno == ECONNRESET ? 30 : 22);
            ::shutdown(s, SHUT_WR);
            char buf[256];
            ssize_t got = ::read(s, buf, sizeof buf);
            ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 30 : 31);
        }
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            server->serve_pending();
            ::usleep(1000);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(as_nobody(), 20);
    ASSERT_EQ(::chmod(server->socket_path().c_str(), 0666), 0);
    EXPECT_EQ(as_nobody(), 30);
    EXPECT_EQ(m.wiring().flsh, FlshWiring::None);
}

}  // namespace
}  // namespace ulmak
