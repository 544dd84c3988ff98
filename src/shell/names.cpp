#include "shell/names.hpp"

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.hpp"
#include "services/files/names.hpp"

namespace tw::shell {

namespace {

std::string directory_of_drive() {
    platform::ValueAnswer<std::string> directory = platform::files().current_directory(0);
    return directory.ok() ? directory.value : std::string();
}

}  // namespace

platform::HostPath resolve_name(std::string_view dos_name) {
    std::string directory = directory_of_drive();
    files::NameResult name = files::normalise_name(
        std::span(reinterpret_cast<const std::uint8_t*>(dos_name.data()), dos_name.size()), 'C', directory);
    // DOS answers a name that its rules refuse as a file it cannot find.
    if (!name.ok()) return {platform::dos_error::file_not_found, platform::HostKind::file, {}};
    return platform::host_path_of(name.path);
}

std::string current_directory() { return "C:\\" + directory_of_drive(); }

}  // namespace tw::shell
