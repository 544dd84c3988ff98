#pragma once
// The project's own command interpreter on this host.

#include <string>

namespace tw::platform::posix {

// Its host path, beside the program or in its libexec folder; empty when it is not
// installed. Looked up once.
std::string bundled_interpreter();

}  // namespace tw::platform::posix
