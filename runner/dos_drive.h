// Drive C: of the runner: a flat drive whose root directory is one host
// folder (the runner's working directory). DOS file names are resolved
// here and never reach the host file system as given:
//
// - an optional drive "C:" (any other drive does not exist), then an
//   optional "\" or "/" for the root, then one file name;
// - a name with a folder in it ("SUB\X", "..\X", "/etc/passwd" is
//   \ETC\PASSWD) finds no such folder: "path not found";
// - DOS's 8.3 rules: upper case, the name cut to 8 characters and the
//   extension to 3; characters DOS does not allow in a name, "." and "..",
//   are "path not found" too;
// - an existing host file is found whatever the case of its name (the
//   upper-case spelling first, then the first in byte order); a new file
//   gets the name as DOS stores it, in upper case ("tav.cfg" creates
//   TAV.CFG). Host files whose names are no 8.3 names are not seen.
// - a symbolic link in the folder is followed only to a file inside the
//   folder (or a folder in it); one that leads outside, or nowhere, is
//   "access denied". Resolved::host is then the file the link leads to,
//   to be opened without following links again.
// - DOS's device names (CON, NUL, PRN, AUX, COM1-4, LPT1-3, CLOCK$) are
//   reported as devices, for the caller to refuse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ulmak::dos {

// DOS error codes (AX after a failed call, carry set).
enum DosError : std::uint16_t {
    kErrInvalidFunction = 0x01,
    kErrFileNotFound = 0x02,
    kErrPathNotFound = 0x03,
    kErrTooManyOpenFiles = 0x04,
    kErrAccessDenied = 0x05,
    kErrInvalidHandle = 0x06,
    kErrInsufficientMemory = 0x08,
    kErrInvalidBlock = 0x09,
    kErrInvalidAccessCode = 0x0C,
};

class DosDrive {
public:
    explicit DosDrive(std::filesystem::path root);

    struct Resolved {
        std::uint16_t error = 0;      // a DOS error code, or 0
        bool device = false;          // a DOS device name
        std::string dos_name;         // NAME.EXT as DOS stores it
        std::filesystem::path host;   // the existing file, or the one a create makes
        bool exists = false;
    };
    Resolved resolve(std::string_view dos_path) const;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path follow(const std::filesystem::path& entry) const;

    std::filesystem::path root_;
    std::filesystem::path real_root_;  // root_ with its own links resolved
};

}  // namespace ulmak::dos
