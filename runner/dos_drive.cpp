#include "runner/dos_drive.h"

#include <algorithm>
#include <system_error>

#include "hostcon/cp437.h"

namespace ulmak::dos {

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool allowed_in_name(char c) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20) return false;
    static constexpr std::string_view kForbidden = " \"*+,/:;<=>?[\\]|";
    return kForbidden.find(c) == std::string_view::npos;
}

bool is_device(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    static constexpr std::string_view kDevices[] = {"CON",  "NUL",  "PRN",  "AUX",  "COM1", "COM2",
                                                    "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    return std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices);
}

// The host spelling of a DOS name: its code page 437 bytes as UTF-8.
std::string host_spelling(std::string_view dos_name) {
    std::string s;
    for (char c : dos_name) hostcon::append_utf8(s, hostcon::cp437_to_unicode(static_cast<std::uint8_t>(c)));
    return s;
}

std::string upper_ascii(std::string s) {
    for (char& c : s) c = upper(c);
    return s;
}

// Whether path lies inside folder (both without links or "..").
bool inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end() && p != path.end();
}

}  // namespace

DosDrive::DosDrive(std::filesystem::path root) {
    std::error_code ec;
    root_ = std::filesystem::absolute(root, ec);
    if (ec) root_ = std::move(root);
    real_root_ = std::filesystem::weakly_canonical(root_, ec);
    if (ec) real_root_ = root_.lexically_normal();
}

// Where an entry of the folder leads: through its chain of symbolic links
// (relative ones from the link's own folder, folders on the way resolved
// too) to a path with no link in it, the last part of which may not exist
// yet. Empty for a chain that cannot be read or runs round in circles.
std::filesystem::path DosDrive::follow(const std::filesystem::path& entry) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = entry;
    for (int links = 0; fs::is_symlink(p, ec); ++links) {
        if (links == 40) return {};  // as the kernel gives up (ELOOP)
        fs::path target = fs::read_symlink(p, ec);
        if (ec) return {};
        p = target.is_absolute() ? target : p.parent_path() / target;
        fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
        if (ec) return {};
        p = folder / p.filename();
    }
    if (ec) return {};
    p = fs::weakly_canonical(p, ec);
    return ec ? fs::path{} : p;
}

DosDrive::Resolved DosDrive::resolve(std::string_view path) const {
    Resolved r;
    if (path.size() >= 2 && path[1] == ':') {
        if (upper(path[0]) != 'C') {
            r.error = kErrPathNotFound;  // no such drive
            return r;
        }
        path.remove_prefix(2);
    }
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) path.remove_prefix(1);
    if (path.find_first_of("\\/") != std::string_view::npos) {
        r.error = kErrPathNotFound;  // the drive has no folders
        return r;
    }

    // NAME.EXT, cut to 8 and 3 characters, in upper case.
    std::size_t dot = path.find('.');
    std::string_view name = path.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    bool valid = !name.empty() && ext.find('.') == std::string_view::npos &&
                 std::all_of(name.begin(), name.end(), allowed_in_name) &&
                 std::all_of(ext.begin(), ext.end(), allowed_in_name);
    if (!valid) {
        r.error = kErrPathNotFound;
        return r;
    }
    std::string dos_name = upper_ascii(std::string(name.substr(0, 8)));
    if (!ext.empty()) dos_name += "." + upper_ascii(std::string(ext.substr(0, 3)));
    r.dos_name = dos_name;
    if (is_device(dos_name)) {
        r.device = true;
        return r;
    }

    const std::string wanted = host_spelling(dos_name);
    std::string found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (upper_ascii(entry) != wanted) continue;
        if (entry == wanted) {
            found = entry;
            break;
        }
        if (found.empty() || entry < found) found = entry;
    }
    r.exists = !found.empty();
    r.host = root_ / (r.exists ? found : wanted);
    if (r.exists && std::filesystem::is_symlink(r.host, ec)) {
        // A link is followed only as far as the folder reaches.
        std::filesystem::path target = follow(r.host);
        if (target.empty() || !inside(real_root_, target)) {
            r.error = kErrAccessDenied;
            return r;
        }
        r.host = target;
    }
    return r;
}

}  // namespace ulmak::dos
