#include "services/files/names.hpp"

#include <array>
#include <vector>

#include "platform/ascii.hpp"
#include "platform/dos_name.hpp"
#include "services/run/raise.hpp"

namespace tw::files {

namespace {

constexpr std::size_t max_path_length = 128;

bool is_separator(std::uint8_t c) { return c == '\\' || c == '/'; }


struct Component {
    char separator;  // the one typed before it
    std::string name;
};

}  // namespace

NameResult normalise_name(std::span<const std::uint8_t> name, char current_drive, const DirectoryOf& directory_of,
                          char slash_drive) {
    if (name.empty()) return {{}, error::bad_file_name_or_number, {}};
    char drive = current_drive;
    std::span<const std::uint8_t> rest = name;
    if (name.size() >= 2 && name[1] == ':') {
        drive = static_cast<char>(platform::ascii_upper(name[0]));
        rest = name.subspan(2);
    } else if (slash_drive != 0 && name[0] == '/') {
        drive = slash_drive;
    }
    std::vector<Component> components;
    char separator = '\\';
    std::size_t begin = 0;
    if (!rest.empty() && is_separator(rest[0])) {
        separator = static_cast<char>(rest[0]);
        begin = 1;
    } else {
        std::optional<std::string> directory = directory_of(drive);
        if (!directory) return {{}, error::device_unavailable, {}};
        std::size_t start = 0;
        while (start < directory->size()) {
            std::size_t end = directory->find('\\', start);
            if (end == std::string::npos) end = directory->size();
            if (end > start) components.push_back({'\\', directory->substr(start, end - start)});
            start = end + 1;
        }
    }

    NameRefusal refusal;
    auto finish = [&](std::span<const std::uint8_t> raw) -> bool {
        std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
        if (text == ".") return true;
        if (text == "..") {
            if (components.empty()) {
                refusal = {platform::NameRule::above_root, '.', std::string(text)};
                return false;
            }
            components.pop_back();
            return true;
        }
        platform::DosComponent component = platform::checked_dos_component(text);
        if (component.broken != platform::NameRule::kept) {
            refusal = {component.broken, component.character, std::string(text)};
            return false;
        }
        components.push_back({separator, std::move(component.form)});
        return true;
    };

    std::size_t start = begin;
    for (std::size_t i = begin; i <= rest.size(); ++i) {
        if (i < rest.size() && !is_separator(rest[i])) continue;
        if (!finish(rest.subspan(start, i - start))) {
            refusal.in_directory = i < rest.size();
            return {{}, error::bad_file_name, std::move(refusal)};
        }
        if (i < rest.size()) separator = static_cast<char>(rest[i]);
        start = i + 1;
    }

    std::string path{drive, ':'};
    if (components.empty()) path += '\\';
    for (const Component& component : components) {
        path += component.separator;
        path += component.name;
    }
    if (path.size() > max_path_length) return {{}, error::bad_file_name, {platform::NameRule::path_too_long, 0, {}}};
    return {std::move(path), 0, {}};
}

NameResult normalise_name(std::span<const std::uint8_t> name, char current_drive,
                          std::string_view current_directory, char slash_drive) {
    return normalise_name(
        name, current_drive,
        [&](char drive) -> std::optional<std::string> {
            if (drive != current_drive) return std::nullopt;
            return std::string(current_directory);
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
    for (int i = 0; i < 4; ++i) head[i] = static_cast<char>(platform::ascii_upper(name[i]));
    for (auto [text, device] : devices)
        if (std::string_view(head, 4) == text) return NamedDeviceName{device, name.subspan(5)};
    return std::nullopt;
}

}  // namespace tw::files
