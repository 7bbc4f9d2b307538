// ulmak-bench-live ULMAK-DOS LOOP.EXE TAV [COUNT]: how long a running
// program takes to answer the board tool.
//
//   busy loop  ulmak-dos running LOOP.EXE (the runner benchmark's loop,
//              given rounds enough never to end): the request is answered
//              between instructions
//   key wait   TAV waiting in a key script (<wait:PATH>): answered where
//              it waits for its key
//
// Each of COUNT requests (200 unless told) is `show`, sent as ulmak-board
// sends it (board/live), a few milliseconds after the last, and timed from
// the connection to the whole reply.
// Prints the fastest, the median and the slowest; the programs run on a
// machine of their own in a scratch folder, which is removed afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/live.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        ::unsetenv("ULMAK_SCREEN");
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

bool wait_for(const fs::path& path) {
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(path)) return true;
        ::usleep(5000);
    }
    return false;
}

// Times count requests; false when one is not answered.
bool measure(const char* what, const fs::path& state, unsigned count) {
    std::vector<double> ms;
    for (unsigned i = 0; i < count; ++i) {
        // A pause between requests, of varied length, so that each one
        // comes at its own point of the program's loop rather than just
        // after the last was served.
        ::usleep(1000 + (i * 7919u) % 9000u);
        ulmak::BoardReply reply;
        std::string error;
        auto t0 = Clock::now();
        ulmak::LiveOutcome o = ulmak::live_request(state, {{"show"}}, reply, error);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (o != ulmak::LiveOutcome::Answered || reply.status != 0) {
            std::fprintf(stderr, "%s: request %u not answered: %s%s\n", what, i + 1, error.c_str(), reply.err.c_str());
            return false;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-10s %5u requests   fastest %7.3f ms   median %7.3f ms   slowest %7.3f ms\n", what, count,
                ms.front(), ms[ms.size() / 2], ms.back());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ULMAK-DOS LOOP.EXE TAV [COUNT]\n", argv[0]);
        return 2;
    }
    const unsigned count = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 200;
    std::string tmpl = (fs::temp_directory_path() / "ulmak-bench-live-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl, state = dir / "machine.state", go = dir / "go";
    const fs::path socket = ulmak::live_socket_path(state);
    const std::string machine = "ULMAK_MACHINE=" + state.string();
    bool ok = true;

    pid_t loop = start({argv[1], fs::absolute(argv[2]).string(), "4000000000"},
                       {machine, "ULMAK_KEYS="});  // keys from a script, none: no terminal
    ok = wait_for(socket) && measure("busy loop", state, count);
    ::kill(loop, SIGTERM);
    ::waitpid(loop, nullptr, 0);

    if (ok) {
        pid_t tav = start({argv[3]}, {machine, "ULMAK_KEYS=<wait:" + go.string() + "> q"});
        ok = wait_for(socket) && measure("key wait", state, count);
        std::ofstream(go).close();
        ::waitpid(tav, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
