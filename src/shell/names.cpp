#include "shell/names.hpp"

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.hpp"
#include "services/files/names.hpp"

namespace tw::shell {

namespace {

// C:, or D: when a deep working directory stands as its root.
char current_drive() { return static_cast<char>('A' + platform::files().current_drive()); }

std::string directory_of_drive() {
    platform::ValueAnswer<std::string> directory = platform::files().current_directory(0);
    return directory.ok() ? directory.value : std::string();
}

}  // namespace

platform::HostPath resolve_name(std::string_view dos_name) {
    std::string directory = directory_of_drive();
    files::NameResult name = files::normalise_name(
        std::span(reinterpret_cast<const std::uint8_t*>(dos_name.data()), dos_name.size()), current_drive(), directory);
    // DOS answers a name that its rules refuse as a file it cannot find.
    if (!name.ok()) return {platform::dos_error::file_not_found, platform::HostKind::file, {}};
    return platform::host_path_of(name.path);
}

std::string current_directory() { return std::string{current_drive(), ':', '\\'} + directory_of_drive(); }

}  // namespace tw::shell
