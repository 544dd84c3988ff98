#include "shell/names.hpp"

namespace tw::shell {

platform::HostPath resolve_name(std::string_view dos_name) { return platform::host_path_of(dos_name); }

}  // namespace tw::shell
