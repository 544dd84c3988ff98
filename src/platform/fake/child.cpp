#include "platform/fake/child.hpp"

#include <algorithm>

namespace tw::platform {

bool FakeChild::is_own_interpreter(std::string_view program) {
    return std::find(own_interpreters.begin(), own_interpreters.end(), program) != own_interpreters.end();
}

ChildOutcome FakeChild::execute(std::string_view program, std::span<const std::uint8_t> tail,
                                ChildKeyboard keyboard) {
    requests.push_back({std::string(program), {tail.begin(), tail.end()}, break_key_held, keyboard});
    if (outcome.dos_error == 0 && while_running) while_running();
    return outcome;
}

}  // namespace tw::platform
