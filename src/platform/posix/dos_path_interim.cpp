// FIXME: interim DOS path mapping for the interpreter and the child start, until
// the file channels' mapping lands (see platform/dos_path.hpp).

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/charset.hpp"
#include "platform/dos_path.hpp"

namespace tw::platform {

namespace {

// Maps between DOS paths in code page 437 and host paths, with drive C: standing for the host's
// root. `dos_current_directory` turns the working directory into its DOS form, and `host_path_of`
// uses that same form to recognise a path below it and start from the real host directory. What
// remains is split into components, the last is checked for a device name, and then each is looked
// up on disk, first as spelled and then without ASCII case. Nothing is cached, so a result
// reflects the directories at the time of the call.
bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// ASCII is the same in CP437 and the host's character set: no conversion needed.
std::optional<std::string> host_form(std::string_view cp437) {
    return is_ascii(cp437) ? std::optional<std::string>(std::string(cp437)) : from_cp437(cp437);
}
std::optional<std::string> dos_form(std::string_view host) {
    return is_ascii(host) ? std::optional<std::string>(std::string(host)) : to_cp437(host);
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Only ASCII letters change; bytes from 0x80 up pass through, so accented letters must match
// exactly.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_without_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upper(x) == upper(y);
           });
}

// DOS devices answer under their name in every directory and with any extension.
HostKind device_kind(std::string_view component, bool& is_device) {
    // Without a dot `find` gives npos and the whole component is the base; "nul.txt" gives "nul",
    // which matches NUL.
    std::string_view base = component.substr(0, component.find('.'));
    static constexpr std::array<std::string_view, 12> nothing_attached{
        "NUL", "PRN", "AUX", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CON"};
    is_device = false;
    for (std::string_view name : nothing_attached) {
        if (equal_without_case(base, name)) {
            is_device = true;
            return equal_without_case(base, "CON") ? HostKind::console : HostKind::null_device;
        }
    }
    return HostKind::file;
}

bool exists(const std::string& path) {
    struct stat info;
    // `lstat` does not follow a link, so a dangling symbolic link still counts as an existing
    // entry.
    return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that matches `component` without ASCII case, the first
// in byte order when several do; empty when none does.
std::string entry_without_case(const std::string& directory, std::string_view component) {
    DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
    if (!stream) return {};
    std::string best;
    while (dirent* entry = readdir(stream)) {
        std::string_view name(entry->d_name);
        // Keeping the smallest name makes the answer independent of the order `readdir` delivers:
        // for "readme", README wins over Readme.
        if (equal_without_case(name, component) && (best.empty() || name < best)) best = name;
    }
    closedir(stream);
    return best;
}

std::string host_working_directory() {
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        // ERANGE means the buffer is too short, so it doubles and tries again; any other error
        // gives an empty string.
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

}  // namespace

std::string dos_current_directory() {
    std::string host = host_working_directory();
    std::optional<std::string> cp437 = dos_form(host);
    std::string dos = "C:\\";
    std::string_view rest = cp437 ? std::string_view(*cp437) : std::string_view(host);
    // "C:\\" already supplies the root's separator, so /home/ann becomes C:\HOME\ANN.
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    for (char c : rest) dos += c == '/' ? '\\' : upper(c);
    return dos;
}

// A non-zero first field of the result is an error, and the path is then empty. A path without a
// leading separator, "C:foo" included, stays relative to the working directory.
HostPath host_path_of(std::string_view dos_path) {
    HostPath result;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        if (upper(dos_path[0]) != 'C') return {15, HostKind::file, {}};
        dos_path.remove_prefix(2);
    }
    // The current directory's DOS form maps straight back to the working directory.
    std::string prefix;
    bool absolute = !dos_path.empty() && is_separator(dos_path.front());
    std::string current = absolute ? dos_current_directory().substr(2) : std::string();
    // The match must end at a separator or the path's end: with \HOME\ANN current, \home\ann\x
    // leaves \x, while \home\anna does not match. At the root `current` is a single backslash, and
    // the branch below handles it.
    if (current.size() > 1 && dos_path.size() >= current.size() &&
        equal_without_case(dos_path.substr(0, current.size()), current) &&
        (dos_path.size() == current.size() || is_separator(dos_path[current.size()]))) {
        prefix = host_working_directory();
        dos_path.remove_prefix(current.size());
    } else if (!dos_path.empty() && is_separator(dos_path.front())) {
        prefix = "/";
    }

    std::vector<std::string_view> components;
    for (std::size_t start = 0; start <= dos_path.size();) {
        std::size_t end = start;
        while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
        // Repeated and trailing separators give empty pieces, which are dropped.
        if (end > start) components.push_back(dos_path.substr(start, end - start));
        start = end + 1;
    }
    if (components.empty()) {
        result.path = prefix.empty() ? "." : prefix;
        return result;
    }
    bool is_device = false;
    // This comes before any lookup, so C:\NODIR\NUL reaches the null device even when NODIR does
    // not exist.
    HostKind kind = device_kind(components.back(), is_device);
    if (is_device) {
        result.kind = kind;
        result.path = kind == HostKind::console ? "/dev/tty" : "/dev/null";
        return result;
    }

    std::string path = prefix;
    for (std::size_t i = 0; i < components.size(); ++i) {
        std::optional<std::string> host = host_form(components[i]);
        if (!host) return {5, HostKind::file, {}};
        // Taken before the slash is added; it is empty for the first component of a relative path,
        // which `entry_without_case` lists as ".".
        std::string directory = path;
        if (!path.empty() && path.back() != '/') path += '/';
        std::string candidate = path + *host;
        if (!exists(candidate) && *host != "." && *host != "..") {
            std::string match = entry_without_case(directory, *host);
            if (!match.empty()) {
                // The entry's own spelling replaces the typed one, so later components are
                // searched in the real directory.
                candidate = path + match;
            } else if (i + 1 < components.size()) {
                // Only a missing parent is an error. A missing last component keeps its converted
                // spelling, so the caller gets a path for a file that does not exist yet.
                return {3, HostKind::file, {}};
            }
        }
        path = std::move(candidate);
    }
    result.path = std::move(path);
    return result;
}

}  // namespace tw::platform
