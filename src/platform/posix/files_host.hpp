#pragma once
// What the host's file services owe the rest of the POSIX platform.

namespace tw::platform::posix {

// Brings the host files up to what DOS has done to them (a cut the file services
// keep pending), before another program looks at them.
void settle_files();

}  // namespace tw::platform::posix
