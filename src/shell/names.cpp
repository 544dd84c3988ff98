#include "shell/names.hpp"

#include <cstdint>
#include <span>
#include <string>

#include "platform/dos/error.hpp"
#include "platform/interpreter.hpp"
#include "platform/dos/names.hpp"

namespace tw::shell {

platform::HostPath resolve_name(std::string_view dos_name, platform::Reach reach) {
    platform::Interpreter& host = platform::interpreter();
    platform::NameResult name =
        platform::normalise_name(std::span(reinterpret_cast<const std::uint8_t*>(dos_name.data()), dos_name.size()),
                              host.current_drive(), host.current_directory(), host.host_root_drive());
    // DOS answers a name that its rules refuse as a file it cannot find.
    if (!name.ok()) return {platform::dos_error::file_not_found, platform::DosDevice::none, {}};
    return host.host_path(name.path, reach);
}

// The drive and directory as the prompt shows them: "C:\" and the DOS form.
std::string current_directory() {
    platform::Interpreter& host = platform::interpreter();
    std::string shown{host.current_drive(), ':', '\\'};
    shown += host.current_directory();
    return shown;
}

}  // namespace tw::shell
