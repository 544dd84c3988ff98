#include "platform/dos/names.hpp"

#include <array>

#include "platform/dos/ascii.hpp"
#include "platform/dos/component.hpp"

namespace tw::platform {

namespace {

constexpr std::size_t max_path_length = 128;

bool is_separator(std::uint8_t c) { return c == '\\' || c == '/'; }

// The path is made in place: the drive, then each component with the separator
// typed before it (a backslash for those of the current directory). ".." takes the
// last component back: one typed ends at the last separator, as typed components
// hold none; one of the current directory, whose components are split at
// backslashes alone, at its last backslash. `directory_of` gives the drive's
// current directory as something that reads as a string_view, or nothing.
template <class DirectoryOfDrive>
NameResult normalised(std::span<const std::uint8_t> name, char current_drive, const DirectoryOfDrive& directory_of,
                      char slash_drive) {
    if (name.empty()) return {{}, NameError::empty, {}};
    char drive = current_drive;
    std::span<const std::uint8_t> rest = name;
    if (name.size() >= 2 && name[1] == ':') {
        drive = static_cast<char>(ascii_upper(name[0]));
        rest = name.subspan(2);
    } else if (slash_drive != 0 && name[0] == '/') {
        drive = slash_drive;
    }
    std::string path;
    path.reserve(max_path_length + 1);
    path += drive;
    path += ':';
    char separator = '\\';
    std::size_t begin = 0;
    if (!rest.empty() && is_separator(rest[0])) {
        separator = static_cast<char>(rest[0]);
        begin = 1;
    } else {
        auto directory = directory_of(drive);
        if (!directory) return {{}, NameError::drive_refused, {}};
        std::string_view text = *directory;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\\', start);
            if (end == std::string_view::npos) end = text.size();
            if (end > start) {
                path += '\\';
                path.append(text, start, end - start);
            }
            start = end + 1;
        }
    }
    // Where what is left of the current directory's components ends.
    std::size_t directory_end = path.size();
    constexpr std::size_t drive_only = 2;

    NameRefusal refusal;
    auto finish = [&](std::span<const std::uint8_t> raw) -> bool {
        std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
        if (text == ".") return true;
        if (text == "..") {
            if (path.size() == drive_only) {
                refusal = {NameRule::above_root, '.', std::string(text)};
                return false;
            }
            if (path.size() > directory_end) {
                path.resize(path.find_last_of("\\/"));
            } else {
                path.resize(path.rfind('\\'));
                directory_end = path.size();
            }
            return true;
        }
        std::size_t before = path.size();
        path += separator;
        ComponentCheck check = append_dos_component(text, path);
        if (check.broken != NameRule::kept) {
            path.resize(before);
            refusal = {check.broken, check.character, std::string(text)};
            return false;
        }
        return true;
    };

    std::size_t start = begin;
    for (std::size_t i = begin; i <= rest.size(); ++i) {
        if (i < rest.size() && !is_separator(rest[i])) continue;
        if (!finish(rest.subspan(start, i - start))) {
            refusal.in_directory = i < rest.size();
            return {{}, NameError::rule_broken, std::move(refusal)};
        }
        if (i < rest.size()) separator = static_cast<char>(rest[i]);
        start = i + 1;
    }

    if (path.size() == drive_only) path += '\\';
    if (path.size() > max_path_length) return {{}, NameError::rule_broken, {NameRule::path_too_long, 0, {}}};
    return {std::move(path), NameError::none, {}};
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
