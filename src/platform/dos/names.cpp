#include "platform/dos/names.hpp"

#include <array>

#include "platform/dos/ascii.hpp"
#include "platform/dos/component.hpp"

namespace tw::platform {

namespace {

constexpr std::size_t max_path_length = 128;
constexpr std::size_t drive_only = 2;  // "C:"

bool is_separator(std::uint8_t c) { return c == '\\' || c == '/'; }

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The drive a name names, and what follows it: a drive letter typed before a colon,
// the drive of a leading slash where one is given, or else the current drive.
struct DriveAndRest {
    char drive;
    std::span<const std::uint8_t> rest;
};

DriveAndRest split_drive(std::span<const std::uint8_t> name, char current_drive, char slash_drive) {
    if (name.size() >= 2 && name[1] == ':') return {static_cast<char>(ascii_upper(name[0])), name.subspan(2)};
    if (slash_drive != 0 && name[0] == '/') return {slash_drive, name};
    return {current_drive, name};
}

// The full path, made in place: the drive, then each component with the separator
// typed before it (a backslash for those of the current directory). ".." takes the
// last component back: one typed ends at the last separator, as typed components
// hold none; one of the current directory, whose components are split at
// backslashes alone, at its last backslash.
class FullPath {
public:
    explicit FullPath(char drive) {
        path_.reserve(max_path_length + 1);
        path_ += drive;
        path_ += ':';
        directory_end_ = path_.size();
    }

    // The drive's current directory as DOS keeps it: components split at backslashes,
    // empty ones skipped.
    void enter(std::string_view directory) {
        std::size_t start = 0;
        while (start < directory.size()) {
            std::size_t end = directory.find('\\', start);
            if (end == std::string_view::npos) end = directory.size();
            if (end > start) {
                path_ += '\\';
                path_.append(directory, start, end - start);
            }
            start = end + 1;
        }
        directory_end_ = path_.size();
    }

    // The separator typed before the next component.
    void separate_with(std::uint8_t separator) { separator_ = static_cast<char>(separator); }

    // One typed component; the rule it breaks, when it breaks one, and the path as
    // it was.
    std::optional<NameRefusal> take(std::string_view component) {
        if (component == ".") return std::nullopt;
        if (component == "..") return go_up();
        std::size_t before = path_.size();
        path_ += separator_;
        ComponentCheck check = append_dos_component(component, path_);
        if (check.broken == NameRule::kept) return std::nullopt;
        path_.resize(before);
        return NameRefusal{check.broken, check.character, std::string(component)};
    }

    // A drive alone is its root.
    std::string finish() && {
        if (path_.size() == drive_only) path_ += '\\';
        return std::move(path_);
    }

private:
    std::optional<NameRefusal> go_up() {
        if (path_.size() == drive_only) return NameRefusal{NameRule::above_root, '.', ".."};
        if (path_.size() > directory_end_) {
            path_.resize(path_.find_last_of("\\/"));
        } else {
            path_.resize(path_.rfind('\\'));
            directory_end_ = path_.size();
        }
        return std::nullopt;
    }

    std::string path_;
    char separator_ = '\\';
    // Where what is left of the current directory's components ends.
    std::size_t directory_end_ = 0;
};

// `directory_of` gives the drive's current directory as something that reads as a
// string_view, or nothing. A name that begins with a separator begins at the root;
// any other in the drive's current directory.
template <class DirectoryOfDrive>
NameResult normalised(std::span<const std::uint8_t> name, char current_drive, const DirectoryOfDrive& directory_of,
                      char slash_drive) {
    if (name.empty()) return {{}, NameError::empty, {}};
    auto [drive, rest] = split_drive(name, current_drive, slash_drive);
    FullPath path(drive);
    std::size_t begin = 0;
    if (!rest.empty() && is_separator(rest[0])) {
        path.separate_with(rest[0]);
        begin = 1;
    } else {
        auto directory = directory_of(drive);
        if (!directory) return {{}, NameError::drive_refused, {}};
        path.enter(*directory);
    }
    std::size_t start = begin;
    for (std::size_t i = begin; i <= rest.size(); ++i) {
        if (i < rest.size() && !is_separator(rest[i])) continue;
        if (auto refusal = path.take(as_text(rest.subspan(start, i - start)))) {
            refusal->in_directory = i < rest.size();
            return {{}, NameError::rule_broken, std::move(*refusal)};
        }
        if (i < rest.size()) path.separate_with(rest[i]);
        start = i + 1;
    }
    std::string full = std::move(path).finish();
    if (full.size() > max_path_length) return {{}, NameError::rule_broken, {NameRule::path_too_long, 0, {}}};
    return {std::move(full), NameError::none, {}};
}

}  // namespace

NameResult normalise_name(std::span<const std::uint8_t> name, char current_drive, const DirectoryOf& directory_of,
                          char slash_drive) {
    return normalised(name, current_drive, directory_of, slash_drive);
}

NameResult normalise_name(std::span<const std::uint8_t> name, char current_drive,
                          std::string_view current_directory, char slash_drive) {
    return normalised(
        name, current_drive,
        [&](char drive) -> std::optional<std::string_view> {
            if (drive != current_drive) return std::nullopt;
            return current_directory;
        },
        slash_drive);
}

std::optional<NamedDeviceName> named_device(std::span<const std::uint8_t> name) {
    static constexpr std::array<std::pair<std::string_view, NamedDevice>, 9> devices{{
        {"KYBD", NamedDevice::keyboard},
        {"SCRN", NamedDevice::screen},
        {"CONS", NamedDevice::console},
        {"COM1", NamedDevice::com1},
        {"COM2", NamedDevice::com2},
        {"LPT1", NamedDevice::lpt1},
        {"LPT2", NamedDevice::lpt2},
        {"LPT3", NamedDevice::lpt3},
        {"PIPE", NamedDevice::pipe},
    }};
    if (name.size() < 5 || name[4] != ':') return std::nullopt;
    char head[4];
    for (int i = 0; i < 4; ++i) head[i] = static_cast<char>(ascii_upper(name[i]));
    for (auto [text, device] : devices)
        if (std::string_view(head, 4) == text) return NamedDeviceName{device, name.subspan(5)};
    return std::nullopt;
}

}  // namespace tw::platform
