#include "platform/fake/child.hpp"

namespace tw::platform {

ChildOutcome FakeChild::execute(std::string_view program, std::span<const std::uint8_t> tail) {
    requests.push_back({std::string(program), {tail.begin(), tail.end()}, break_key_held});
    if (outcome.dos_error == 0 && while_running) while_running();
    return outcome;
}

}  // namespace tw::platform
