// The README's commands, run as a reader pastes them: every line of its sh
// blocks but ./go (which builds and starts a program in the terminal), in
// order, in a scratch folder whose build/ is this build, on a scratch
// machine, each expected to end with status 0. Programs that wait for keys
// get "q" unless the line gives keys of its own; HOME is the scratch folder
// (an install goes there).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> readme_commands() {
    std::ifstream f(fs::path(ULMAK_SOURCE_DIR) / "README.md");
    std::vector<std::string> lines;
    bool in_block = false;
    for (std::string line; std::getline(f, line);) {
        if (line.starts_with("```")) {
            in_block = !in_block && line == "```sh";
            continue;
        }
        if (!in_block || line.empty() || line.starts_with("./go ") || line == "./go") continue;
        lines.push_back(line);
    }
    return lines;
}

class Readme : public ulmak_test::ScratchTest {};

TEST_F(Readme, EveryCommandRunsAsPasted) {
    const std::vector<std::string> commands = readme_commands();
    ASSERT_GT(commands.size(), 10u);
    std::size_t built = 0;
    for (const std::string& c : commands)
        if (c.find("build/bin/") != std::string::npos) ++built;
    EXPECT_GT(built, 10u);
    fs::create_directory_symlink(ULMAK_BUILD_DIR, dir / "build");
    ulmak_test::ProcessOptions opt;
    opt.cwd = dir;
    opt.env = {{"ULMAK_MACHINE", (dir / "machine.state").string()},
               {"ULMAK_KEYS", "q"},
               {"HOME", dir.string()},
               {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}};
    opt.timeout = std::chrono::seconds(60);
    for (std::string command : commands) {
#ifdef ULMAK_DOS_OUT
        // A tree that takes its DOS executables from another one (the
        // sanitizer build) runs that one's.
        for (std::size_t at; (at = command.find(" build/dos/")) != std::string::npos;)
            command.replace(at + 1, 10, std::string(ULMAK_DOS_OUT) + "/");
#else
        if (command.find("build/dos/") != std::string::npos) continue;  // no DOS build in this tree
#endif
        auto r = ulmak_test::run_process({"/bin/sh", "-c", command}, opt);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
    }
}

}  // namespace
