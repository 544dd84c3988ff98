#pragma once
// The DOS path walk of a POSIX host, once for the file services and the bundled
// command interpreter: drive C: at "/" (and D: at a deep working directory), each
// component an exact entry, else the first equal to it without ASCII case, else the
// one entry of that DOS form; DOS device names in every directory. The few host
// calls it makes come from the caller: the C library's in the file services, the
// direct system calls in the interpreter, which is built without a C library. So
// the walk keeps to what that build allows: the standard library's header
// templates, no exceptions of its own, no call into the C library.

#include <sys/stat.h>

#include <cerrno>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/ascii.hpp"
#include "platform/charset.hpp"
#include "platform/dos/error.hpp"
#include "platform/dos/component.hpp"
#include "platform/dos/path.hpp"
#include "platform/posix/host_error.hpp"

namespace tw::platform::posix {

// DOS's read-only attribute: a file without any write permission bit. It refuses
// write access and removal for root too, who the host would let through.
inline bool read_only_attribute(const struct stat& info) { return S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0; }

// The host calls of the walk, as static functions of a type, each giving 0 or the
// negated host error:
//   long link_status(const char* path, struct stat&)   lstat
//   long status(const char* path, struct stat&)        stat
//   long list(const std::string& directory, visit)     visit(std::string_view) for
//                                                      every entry's name
template <class Host>
concept WalkHost = requires(const std::string& path, struct stat& info, void (*visit)(std::string_view)) {
    { Host::link_status(path.c_str(), info) } -> std::same_as<long>;
    { Host::status(path.c_str(), info) } -> std::same_as<long>;
    { Host::list(path, visit) } -> std::same_as<long>;
};

namespace walk_detail {

inline bool is_separator(char c) { return c == '\\' || c == '/'; }


}  // namespace walk_detail

// DOS knows no symbolic links. In a world-writable sticky directory another user
// can put one where a file is about to be written, to have it write over a file of
// their choosing: there a link that neither the user writing nor root owns is not
// written through, whatever the host's protected_symlinks says (which would also
// trust the directory's owner). Another user cannot take away or replace an entry
// there, so the link judged is the one followed.
inline bool is_planted_link(const struct stat& directory, const struct stat& link, uid_t user) {
    bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
    return shared && link.st_uid != user && link.st_uid != 0;
}

struct Resolved {
    std::uint16_t error = 0;
    // The host's error where a call on the way failed for another reason than a
    // missing entry: the name is then neither found nor known to be missing.
    int host_error = 0;
    std::string host_path;
    bool exists = false;
    DosDevice device = DosDevice::none;
    // What stat says of host_path, when the walk learnt it on the way.
    std::optional<struct stat> status;
};

// The walk's answer as the host mapping's callers take it, with what the walk saw
// at the path; a device has no host path.
inline HostPath host_path_of(Resolved name) {
    if (name.host_error) return {dos_error_of(name.host_error, dos_error::access_denied), DosDevice::none, {}};
    if (name.error) return {name.error, DosDevice::none, {}};
    if (name.device != DosDevice::none) return {0, name.device, {}};
    HostPath path{0, DosDevice::none, std::move(name.host_path)};
    if (name.status) path.entry = HostEntry{name.status->st_mode, name.status->st_dev, name.status->st_ino};
    return path;
}

struct WorkingDirectory {
    std::string host;                     // the host path, as the host gave it
    std::string dos_form;                 // without drive and leading backslash
    // The DOS forms of its components from the root, as far as they have one (all
    // of them unless substituted), and the host path each of them ends.
    std::vector<std::string> components;
    std::vector<std::string> ancestors;
    bool substituted = false;             // the root of drive D:, C:'s directory the root
    // No component has a backslash of its own (a host name may have one): the DOS
    // form splits into the components at its backslashes.
    bool form_splits = false;
};

// DOS keeps a current directory of at most 64 characters.
inline constexpr std::size_t max_directory_length = 64;

// The host's working directory where the host cannot tell its path: reached as
// ".", the root of the substitute drive D:.
inline constexpr std::string_view unnamed_working_directory = ".";

// The working directory's DOS form is its components' DOS forms; one without a
// form, or a form too long for DOS, makes it the root of a substitute drive D:, as
// DOS's SUBST did for a deep directory. So does one whose path is not known.
inline WorkingDirectory working_directory_of(std::string host_path) {
    WorkingDirectory working;
    working.host = std::move(host_path);
    if (!working.host.starts_with('/')) {
        working.substituted = true;
        return working;
    }
    std::string_view host = working.host;
    std::string form;
    bool has_form = true;
    bool form_splits = true;
    std::size_t depth = 0;
    for (char c : host) depth += c == '/';
    working.components.reserve(depth);
    working.ancestors.reserve(depth);
    while (!host.empty()) {
        std::size_t begin = host.find_first_not_of('/');
        if (begin == std::string_view::npos) break;
        host.remove_prefix(begin);
        std::string_view name = host.substr(0, host.find('/'));
        host.remove_prefix(name.size());
        std::optional<std::string> component = dos_form_of_host_name(name);
        if (!component || component->empty()) {
            has_form = false;
            break;
        }
        if (!form.empty()) form += '\\';
        form += *component;
        if (component->find('\\') != std::string::npos) form_splits = false;
        working.components.push_back(std::move(*component));
        working.ancestors.emplace_back(working.host.data(), static_cast<std::size_t>(host.data() - working.host.data()));
    }
    if (!has_form || form.size() > max_directory_length) {
        working.substituted = true;
        form.clear();
    }
    working.form_splits = !working.substituted && form_splits;
    working.dos_form = std::move(form);
    return working;
}

// A host path: `name` in `directory`.
inline std::string joined(const std::string& directory, std::string_view name) {
    bool slash = !directory.ends_with('/');
    std::string path;
    path.reserve(directory.size() + slash + name.size());
    path += directory;
    if (slash) path += '/';
    path += name;
    return path;
}

namespace walk_detail {

// Whether a host name can have the DOS form `dos_name`, judged by the ASCII head
// of its base, which the form keeps in upper case: most entries of a large
// directory are passed over without converting their names.
inline bool may_have_form(std::string_view host_name, std::string_view dos_name) {
    for (std::size_t i = 0; i < 8 && i < host_name.size() && i < dos_name.size(); ++i) {
        auto typed = static_cast<unsigned char>(dos_name[i]);
        auto host = static_cast<unsigned char>(host_name[i]);
        if (typed >= 0x80 || typed == '.' || host == '.') return true;
        // A character beyond ASCII never becomes an ASCII byte of code page 437.
        if (host >= 0x80 || ascii_upper(static_cast<char>(host)) != static_cast<char>(typed)) return false;
    }
    return true;
}

// Whether a failed lookup of a name says that it is not there: any other failure
// (no rights to search, a failing disk, no memory) leaves that open.
inline bool is_missing(long result) { return result == -ENOENT || result == -ENOTDIR; }

// The host path of the entry of exactly that name, found by one lookup, else of the
// first in byte order that equals it without regard to the case of ASCII letters,
// else of the one entry whose DOS form it is: a long host name, reached as DOS
// spells it; when several share that form, none. An exact entry that is no
// symbolic link gives its status too. A directory that cannot be listed is the
// host's error, never an entry not there. Where none is there, `spelled` takes
// the host path of exactly that name, for a file to be made.
template <WalkHost Host>
std::optional<std::string> find_entry(const std::string& directory, std::string_view dos_name, Resolved& result,
                                      std::optional<struct stat>& found, Reach reach,
                                      std::string* spelled = nullptr) {
    found.reset();
    // ASCII reads the same in both character sets.
    std::optional<std::string> converted;
    std::string_view name = dos_name;
    if (!is_ascii(dos_name)) {
        converted = from_cp437(dos_name);
        if (!converted) {
            result.error = dos_error::name_not_representable;
            return std::nullopt;
        }
        name = *converted;
    }
    struct stat status;
    std::string exact = joined(directory, name);
    long looked = Host::link_status(exact.c_str(), status);
    if (looked == 0) {
        if (!S_ISLNK(status.st_mode)) found = status;
        return exact;
    }
    if (!is_missing(looked)) {
        result.host_error = static_cast<int>(-looked);
        return std::nullopt;
    }
    std::optional<std::string> best;
    std::optional<std::string> by_form;
    int sharing_form = 0;
    long listed = Host::list(directory, [&](std::string_view candidate) {
        if (equal_without_case(candidate, name)) {
            if (!best || candidate < std::string_view(*best)) best = std::string(candidate);
            return;
        }
        if (best || reach == Reach::by_name || candidate == "." || candidate == ".." ||
            !may_have_form(candidate, dos_name))
            return;
        std::optional<std::string> form = dos_form_of_host_name(candidate);
        if (form && *form == dos_name) {
            ++sharing_form;
            by_form = std::string(candidate);
        }
    });
    if (listed != 0) {
        // The directory itself has gone (a working directory removed): the path
        // is not there.
        if (is_missing(listed)) result.error = dos_error::path_not_found;
        else result.host_error = static_cast<int>(-listed);
        return std::nullopt;
    }
    if (best) return joined(directory, *best);
    if (sharing_form == 1) return joined(directory, *by_form);
    if (spelled) *spelled = std::move(exact);
    return std::nullopt;
}

inline Resolved refused(std::uint16_t dos) {
    Resolved result;
    result.error = dos;
    return result;
}

}  // namespace walk_detail

namespace walk_detail {

// A DOS path taken apart: its drive, whether it begins at the drive's root, and
// its components, an empty extension dropped (DOS reaches X through "X.").
struct Parsed {
    char drive = 'C';
    bool absolute = false;
    std::vector<std::string_view> components;
};

inline Parsed parsed(const WorkingDirectory& cwd, std::string_view rest) {
    Parsed path;
    // A DOS path names its drive; only the host's own values come without one
    // (COMSPEC), and a host path that begins with "/" begins at the host's root.
    path.absolute = !rest.empty() && is_separator(rest.front());
    path.drive = cwd.substituted && !path.absolute ? 'D' : 'C';
    if (rest.size() >= 2 && rest[1] == ':') {
        path.drive = ascii_upper(rest[0]);
        rest.remove_prefix(2);
        path.absolute = !rest.empty() && is_separator(rest.front());
    }
    for (std::size_t begin = path.absolute ? 1 : 0; begin <= rest.size();) {
        std::size_t end = begin;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string_view component = rest.substr(begin, end - begin);
        if (component.size() > 1 && component.back() == '.' && component != "..") component.remove_suffix(1);
        path.components.push_back(component);
        begin = end + 1;
    }
    return path;
}

// The host directory the walk starts from and the first component still to walk.
struct Start {
    std::string host;
    std::size_t first = 0;
};

inline Start start_of(const WorkingDirectory& cwd, const Parsed& path) {
    if (path.drive == 'D' || (!path.absolute && !cwd.substituted)) return {cwd.host, 0};
    // The working directory and its parents are the host directories its DOS form
    // came from, also where another entry shares a component's form; so are those
    // of a deep one on C:, which a host path reaches.
    Start start{"/", 0};
    while (start.first < path.components.size() && start.first < cwd.components.size() &&
           equal_without_case(path.components[start.first], cwd.components[start.first]))
        ++start.first;
    if (start.first > 0) start.host = cwd.ancestors[start.first - 1];
    return start;
}

// The directory `component` names in `host`, or the refusal; `result` takes a host
// error met on the way.
template <WalkHost Host>
std::optional<std::string> directory_entry(const std::string& host, std::string_view component, Resolved& result) {
    if (component.empty()) {
        result.error = dos_error::path_not_found;
        return std::nullopt;
    }
    std::optional<struct stat> status;
    std::optional<std::string> entry = find_entry<Host>(host, component, result, status, Reach::by_name_or_form);
    if (result.error || result.host_error) return std::nullopt;
    if (!entry) {
        result.error = dos_error::path_not_found;
        return std::nullopt;
    }
    std::string next = std::move(*entry);
    if (!status) {
        status.emplace();
        if (long looked = Host::status(next.c_str(), *status); looked != 0) {
            if (is_missing(looked)) result.error = dos_error::path_not_found;
            else result.host_error = static_cast<int>(-looked);
            return std::nullopt;
        }
    }
    if (!S_ISDIR(status->st_mode)) {
        result.error = dos_error::path_not_found;
        return std::nullopt;
    }
    return next;
}

// The name that follows the working directory's own DOS path ("C:\\", its form
// and a backslash) where that is all of a path but one component: a name in it as
// the name rules make one. The walk then starts at the working directory without
// taking its path apart; every other path, also one whose components are spelled
// in another case, is taken apart. A component with a backslash of its own splits
// where the path is taken apart, so then none is taken this way.
inline std::optional<std::string_view> name_in_working_directory(const WorkingDirectory& cwd,
                                                                  std::string_view dos_path) {
    // The root, with no ancestor to start from, takes the long way.
    if (!cwd.form_splits || cwd.ancestors.empty() || dos_path.size() < 3 || dos_path[0] != 'C' || dos_path[1] != ':' ||
        dos_path[2] != '\\')
        return std::nullopt;
    std::string_view rest = dos_path.substr(3);
    const std::string& form = cwd.dos_form;
    if (rest.size() <= form.size() || rest[form.size()] != '\\' || rest.compare(0, form.size(), form) != 0)
        return std::nullopt;
    rest.remove_prefix(form.size() + 1);
    if (rest.empty()) return std::nullopt;
    for (char c : rest)
        if (is_separator(c)) return std::nullopt;
    // An empty extension dropped, as where a path is taken apart.
    if (rest.size() > 1 && rest.back() == '.' && rest != "..") rest.remove_suffix(1);
    return rest;
}

// The last component `last` in the host directory `host`, where the walk got to.
template <WalkHost Host>
Resolved resolve_last(const std::string& host, std::string_view last, Reach reach, Resolved&& result) {
    result.device = dos_device_named(last);
    if (result.device != DosDevice::none) return std::move(result);
    std::string spelled;
    std::optional<std::string> entry = find_entry<Host>(host, last, result, result.status, reach, &spelled);
    if (result.error || result.host_error) return std::move(result);
    result.exists = entry.has_value();
    // A new file gets the name as DOS spells it.
    result.host_path = entry ? std::move(*entry) : std::move(spelled);
    return std::move(result);
}

}  // namespace walk_detail

// Where a full DOS path (CP437) leads from the working directory `cwd`.
template <WalkHost Host>
Resolved resolve(const WorkingDirectory& cwd, std::string_view dos_path, Reach reach = Reach::by_name_or_form) {
    using namespace walk_detail;
    if (std::optional<std::string_view> name = name_in_working_directory(cwd, dos_path))
        return resolve_last<Host>(cwd.ancestors.back(), *name, reach, Resolved{});
    Parsed path = parsed(cwd, dos_path);
    // The host has drive C:, and D: while the working directory stands as its root.
    if (path.drive != 'C' && !(path.drive == 'D' && cwd.substituted)) return refused(dos_error::path_not_found);
    const std::vector<std::string_view>& components = path.components;
    Start start = start_of(cwd, path);
    std::string host = std::move(start.host);
    Resolved result;
    for (std::size_t i = start.first; i + 1 < components.size(); ++i) {
        std::optional<std::string> next = directory_entry<Host>(host, components[i], result);
        if (!next) return result;
        host = std::move(*next);
    }
    // A directory: the working directory itself, or one that ends in a separator.
    if (start.first == components.size() || components.back().empty()) {
        result.host_path = host;
        result.exists = true;
        return result;
    }
    return resolve_last<Host>(host, components.back(), reach, std::move(result));
}

}  // namespace tw::platform::posix
