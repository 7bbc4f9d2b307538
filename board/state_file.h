// The machine's state file: written atomically (temporary file and
// rename), held under an exclusive lock while a program runs, and never
// silently reset: a file that cannot be read or parsed is reported and
// left as it is. Its text is board/state_text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "board/state_text.h"
#include "machine/machine.h"

namespace ulmak {

// ULMAK_MACHINE if set and not empty; else $XDG_STATE_HOME/ulmak/machine.state
// (when it is an absolute path); else $HOME/.local/state/ulmak/machine.state.
// Empty when none of them is set; StateFile::open reports that.
std::filesystem::path state_path_from_env();

// The file a state path stands for: the path itself, or where the chain of
// symbolic links it starts leads (as StateFile::open resolves it). False,
// with the error in err, for a chain that does not end.
bool resolve_state_path(const std::filesystem::path& given, std::filesystem::path& file, int& err);

// The program that holds a state file's lock, as it wrote itself into the
// lock file: its name and process id.
struct LockHolder {
    std::string program;
    long pid = 0;
};

// Who holds the lock of the state file at `file` (a resolved path), or
// nothing when no program holds it (or the holder wrote nothing legible).
std::optional<LockHolder> state_lock_holder(const std::filesystem::path& file);

// A state file opened for one program's run: locked from open to
// destruction. The holder of the lock writes its name and process id into
// the lock file, so that a program refused can say who holds it.
class StateFile {
public:
    // Locks path (creating its folder if needed) and loads it into m; a file
    // that does not exist yet leaves m in its power-on state. A path that
    // is a symbolic link stands for the file the link leads to: that file
    // is locked, read and replaced, the link kept. Stale temporary files of
    // saves that were killed are removed. When the machine is to be saved
    // (for_saving), the temporary file of the save is made now, so that a
    // folder that takes no file refuses the run before anything is done.
    // Returns null and a one-line message naming the file when the lock is
    // held by another program (named with its process id), the file cannot be read or parsed, is not a
    // regular file or is larger than state_file_max_bytes(), or (for
    // saving) its folder takes no new file. A path that is no state file
    // (a folder, a device, a FIFO) is refused before the lock file
    // "<file>.lock" is made beside it.
    static std::unique_ptr<StateFile> open(const std::filesystem::path& path, Machine& m, std::string& error,
                                           bool for_saving = true);
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    // Writes m atomically to the file. Returns false with a message naming
    // the file on failure; the previous file is then left intact. When the
    // file already holds exactly the text of m (as read at open or last
    // written here) and is still that same file, nothing is written.
    bool save(const Machine& m, std::string& error);

    // The file written: the path given, or where its links lead.
    const std::filesystem::path& path() const { return path_; }

private:
    StateFile(std::filesystem::path path, std::string name, int lock_fd, int tmp_fd, std::string tmp_path)
        : path_(std::move(path)), name_(std::move(name)), lock_fd_(lock_fd), tmp_fd_(tmp_fd),
          tmp_path_(std::move(tmp_path)) {}
    void discard_temporary();

    // What the file holds, as far as this object knows: its text and the
    // file's identity and last change, to see that nobody replaced it.
    struct OnDisk {
        std::string text;
        std::uint64_t device, inode, size;
        std::int64_t changed_sec, changed_nsec;  // st_ctim: any change of the file
    };
    bool unchanged_on_disk(const std::string& text) const;
    std::filesystem::path path_;
    std::string name_;  // the path as given, for messages
    int lock_fd_;
    int tmp_fd_;            // the next save's temporary file, or -1
    std::string tmp_path_;  // ... and its name
    std::optional<OnDisk> on_disk_;
};

}  // namespace ulmak
