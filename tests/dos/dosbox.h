// Runs DOS command lines in DOSBox through tests/dos/dosbox_run.sh and
// gives back their exit statuses and the files they wrote.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <stdio.h>
#include <sys/wait.h>

namespace ulmak_test {

struct DosboxRun {
    int runner_status = -1;         // 0: every command ran to its end
    std::vector<int> exit_statuses; // one per command, in order
};

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Empties `dir`, copies `files` into it and runs `commands` there as C:.
inline DosboxRun run_in_dosbox(const std::filesystem::path& dir,
                               const std::vector<std::filesystem::path>& files,
                               const std::vector<std::string>& commands, int timeout_s = 60) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string cmd = shell_quote(ULMAK_DOSBOX_RUN) + " -t " + std::to_string(timeout_s);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // " " + std::string&&.
    for (const auto& f : files) {
        cmd += " -f ";
        cmd += shell_quote(f.string());
    }
    cmd += ' ';
    cmd += shell_quote(dir.string());
    for (const auto& c : commands) {
        cmd += ' ';
        cmd += shell_quote(c);
    }

    DosboxRun run;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return run;
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    run.runner_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream lines(out);
    int v;
    while (lines >> v) run.exit_statuses.push_back(v);
    return run;
}

// A file for a test to copy into its DOS folder, made in a folder of its
// own beside it (the test's name and "_input").
inline std::filesystem::path dosbox_input_file(const std::filesystem::path& scratch, const std::string& test,
                                               const std::string& name, const std::string& contents) {
    std::filesystem::path dir = scratch / (test + "_input");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << contents;
    return dir / name;
}

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ulmak_test
