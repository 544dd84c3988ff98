// FIXME: scaffolding until the shell call lands.
#include "services/run/shell.hpp"

namespace tw::run {

void run_shell(TextArg command, const Site&) { command.release(); }

}  // namespace tw::run
