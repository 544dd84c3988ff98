#pragma once
// Start-up, the ends of a run and their reports.

#include "services/run/raise.hpp"

namespace tw::run {

// The stop statement.
[[noreturn]] void stop_run(const Site& site = Site::current());
// The end statement: the normal end of the main routine.
[[noreturn]] void end_run(const Site& site = Site::current());
// The break report, entered from the statement poll.
[[noreturn]] void take_break();

// Start-up, then the main routine, then exactly one end of the run. Returns the
// exit status for the host.
int run_program(void (*main_routine)());

// What a run ended with, for the host's exit status.
int exit_status_of(ReportCode code);

}  // namespace tw::run
