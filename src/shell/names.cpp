#include "shell/names.hpp"

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.hpp"
#include "services/files/names.hpp"

namespace tw::shell {

namespace {

// DOS's answer for a name that its rules refuse.
constexpr int invalid_name = 2;

std::string directory_of_drive() {
    platform::ValueAnswer<std::string> directory = platform::files().current_directory(0);
    return directory.ok() ? directory.value : std::string();
}

}  // namespace

platform::HostPath resolve_name(std::string_view dos_name) {
    std::string directory = directory_of_drive();
    files::NameResult name = files::normalise_name(
        std::span(reinterpret_cast<const std::uint8_t*>(dos_name.data()), dos_name.size()), 'C', directory);
    if (!name.ok()) return {invalid_name, platform::HostKind::file, {}};
    return platform::host_path_of(name.path);
}

std::string current_directory() { return "C:\\" + directory_of_drive(); }

}  // namespace tw::shell
