// Runs a program as a user runs it, for tests of whole programs: its own
// environment and working folder, standard output and error on pipes, in
// files, or on a pseudo-terminal of a given size.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulmak_test {

struct ProcessOptions {
    std::vector<std::pair<std::string, std::string>> env;  // set in the child
    std::vector<std::string> unset_env;                     // removed in the child
    std::filesystem::path cwd;                              // empty: the test's own
    std::filesystem::path stdout_file;                      // empty: a pipe, or the terminal
    std::filesystem::path stderr_file;                      // empty: a pipe, or the terminal
    bool terminal = false;  // on a pseudo-terminal of cols x rows (stdin too)
    unsigned short cols = 80;
    unsigned short rows = 25;
    bool stdout_broken_pipe = false;  // standard output a pipe whose reader has gone
    std::optional<uid_t> user;        // run as this user (and its group id), from root
    // When not zero: a program still running after this long is killed
    // (a hang then shows as the status 128 + SIGKILL).
    std::chrono::milliseconds timeout{0};
};

// Exit status, or 128 + the signal that ended the program.
struct ProcessResult {
    int status = -1;
    std::string out;  // standard output; on a terminal, all the terminal received
    std::string err;  // standard error when it is a pipe
};

inline int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& opt = {}) {
        int out[2] = {-1, -1}, err[2] = {-1, -1};
        if (!opt.terminal && opt.stdout_file.empty() && pipe(out) != 0) std::abort();
        if (!opt.terminal && opt.stderr_file.empty() && pipe(err) != 0) std::abort();
        if (opt.terminal) {
            winsize ws{};
            ws.ws_col = opt.cols;
            ws.ws_row = opt.rows;
            pid_ = forkpty(&out_, nullptr, nullptr, &ws);
        } else {
            pid_ = fork();
        }
        if (pid_ < 0) std::abort();
        if (pid_ == 0) start_child(argv, opt, out, err);
        terminal_ = opt.terminal;
        timeout_ = opt.timeout;
        if (!opt.terminal) {
            if (out[1] >= 0) close(out[1]);
            if (err[1] >= 0) close(err[1]);
            out_ = out[0];
            err_ = err[0];
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0 && result_.status < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_fd(out_);
        close_fd(err_);
    }

    // Reads standard output (or the terminal) until it holds text; false
    // when the program ends or the time runs out first.
    bool wait_for_output(const std::string& text,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (result_.out.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
        }
        return true;
    }

    // Types bytes at the terminal.
    void type(const std::string& bytes) {
        if (write(out_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    }

    void signal(int sig) { kill(pid_, sig); }
    const std::string& output_so_far() const { return result_.out; }
    // The master side of the terminal, open until the object goes (its
    // modes show what the program left the terminal in).
    int terminal() const { return terminal_ ? out_ : -1; }

    // Reads to the end of the program's output and waits for it to end.
    ProcessResult finish() {
        if (timeout_.count() > 0) {
            // The output is read until the program ends or the time is up.
            auto deadline = std::chrono::steady_clock::now() + timeout_;
            for (;;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    kill(pid_, SIGKILL);
                    break;
                }
                if (!read_some(static_cast<int>(left.count())) && (out_ended_ || out_ < 0) && err_ < 0) break;
            }
        }
        while (read_some(-1)) {
        }
        int st = 0;
        waitpid(pid_, &st, 0);
        result_.status = exit_status(st);
        return result_;
    }

private:
    [[noreturn]] static void start_child(const std::vector<std::string>& argv, const ProcessOptions& opt,
                                         int out[2], int err[2]) {
        auto redirect = [](const std::filesystem::path& file, int fd) {
            int f = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (f < 0 || dup2(f, fd) < 0) _exit(126);
            close(f);
        };
        if (out[1] >= 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
        }
        if (err[1] >= 0) {
            dup2(err[1], 2);
            close(err[0]);
            close(err[1]);
        }
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        if (!opt.stdout_file.empty()) redirect(opt.stdout_file, 1);
        if (!opt.stderr_file.empty()) redirect(opt.stderr_file, 2);
        if (opt.stdout_broken_pipe) {
            int p[2];
            if (pipe(p) != 0 || dup2(p[1], 1) < 0) _exit(126);
            close(p[0]);
            close(p[1]);
        }
        if (opt.user && (setgroups(0, nullptr) != 0 || setgid(*opt.user) != 0 || setuid(*opt.user) != 0))
            _exit(126);
        for (const auto& name : opt.unset_env) unsetenv(name.c_str());
        for (const auto& [name, value] : opt.env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }

    static void close_fd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    // Reads what is there on either channel, waiting up to timeout_ms
    // (-1: as long as it takes); false once both have ended or on time-out.
    bool read_some(int timeout_ms) {
        pollfd fds[2];
        int n = 0;
        if (out_ >= 0 && !out_ended_) fds[n++] = {out_, POLLIN, 0};
        if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
        if (n == 0) return false;
        if (poll(fds, static_cast<nfds_t>(n), timeout_ms) <= 0) return false;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            bool is_out = fds[i].fd == out_;
            std::string& into = is_out ? result_.out : result_.err;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0)
                into.append(buf, static_cast<std::size_t>(got));
            else if (is_out && terminal_)
                out_ended_ = true;  // EIO: the program has gone; the terminal stays open
            else
                close_fd(is_out ? out_ : err_);  // end of file
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;  // the pipe of standard output, or the terminal's master side
    int err_ = -1;
    bool terminal_ = false;
    bool out_ended_ = false;
    std::chrono::milliseconds timeout_{0};
    ProcessResult result_;
};

inline ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opt = {}) {
    return ChildProcess(argv, opt).finish();
}

}  // namespace ulmak_test
