#pragma once
// What the interpreter leaves behind. DOS ran one program at a time: nothing a child
// started went on after it. On the host a process the interpreter started may leave
// its process group or its session (setsid, a daemon's double fork), where ending the
// group misses it, and hold the run's output open past the run's end. So the program
// takes in every orphaned descendant as its own child (Linux: the child subreaper),
// and ends them all when the interpreter has ended.

#include <sys/types.h>

namespace tw::platform::posix {

// From start-up on, a descendant whose parent ends becomes the program's child.
// After the child signal's handler is in (catch_child_ends): the program reaps
// them itself, so that their numbers stay theirs until it does.
void adopt_descendants();
// Whether the host does so and lists the program's children: else only the
// interpreter's process group can be ended.
bool adopts_descendants();

// The child the program started for itself and waits for at its own time, the
// printer's spooler; -1 for none. The end of what was left behind leaves it alone.
void keep_own_child(pid_t pid);

// Kills and reaps every child of the program but its own, with what each of them
// leaves behind in turn: called once the interpreter has been reaped, whose living
// descendants are then all the program's children or theirs. A process the program
// may not signal (one that took another user's rights) is left running.
void end_left_behind();

// Reaps a child that has been killed outright, also after a request to end the run.
void reap_killed(pid_t pid);

}  // namespace tw::platform::posix
