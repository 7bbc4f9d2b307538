// Runs a program as a process of its own and times it, for the benchmarks
// that compare whole runs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ulmak::bench {

// Wall time of argv (argv[0] a path) run in dir with env added and
// ULMAK_SCREEN unset; its standard output goes to /dev/null when quiet.
// Negative, after a message, when it did not end with status 0.
inline double timed_process(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                            const std::vector<std::pair<std::string, std::string>>& env, bool quiet) {
    std::fflush(stdout);  // the child's copy of the buffer is never written
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        unsetenv("ULMAK_SCREEN");
        if (quiet && std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: ended with status %d\n", argv.back().c_str(),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return -1;
    }
    return seconds;
}

}  // namespace ulmak::bench
