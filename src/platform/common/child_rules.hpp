#pragma once
// What a child's start and end mean for DOS, the same on every host: which program
// can be started at all, and when its end is the run's break rather than a failed
// command.

#include "platform/dos/path.hpp"

namespace tw::platform {

// The DOS error that keeps the program at `resolved` from starting, or 0: a path
// the name rules refused, or anything but a file (a directory, a device).
int start_refusal(const HostPath& resolved);

// Whether a child's end is a break request of the run's (ChildOutcome's
// break_request): the host's break or end signals ended it, the wait passed it
// one, or a break or end request of the run's came while it ran and it did not
// end well.
bool ended_as_break(bool ended_by_break_signal, bool passed_on, int exit_status);

}  // namespace tw::platform
