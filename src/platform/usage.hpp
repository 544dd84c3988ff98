#pragma once
// The usage text that `--help` prints, in the terms of the host the build is for:
// each host folder gives its own (its shells' commands, how its users look at code
// page 437 and reach a long name, where the manual is).

#include <string_view>

namespace tw::platform {

// UTF-8, each line ended by LF.
std::string_view usage_text();

}  // namespace tw::platform
