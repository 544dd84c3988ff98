#include "platform/common/child_rules.hpp"

#include "platform/dos/error.hpp"
#include "platform/keyboard.hpp"

namespace tw::platform {

int start_refusal(const HostPath& resolved) {
    if (resolved.dos_error != 0) return resolved.dos_error;
    if (resolved.device != DosDevice::none) return dos_error::access_denied;
    return 0;
}

bool ended_as_break(bool ended_by_break_signal, bool passed_on, int exit_status) {
    const KeyRequests& requests = keyboard().requests();
    bool asked_to_end = requests.break_requested() || requests.end_requested();
    return ended_by_break_signal || passed_on || (asked_to_end && exit_status != 0);
}

}  // namespace tw::platform
