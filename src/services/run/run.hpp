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

// A service's own steps at the end of the run, attached by the service as the run
// first uses it; the run knows no service by name. Each kind of step runs in the
// order the services attached them.
struct EndSteps {
    // After the report of a run that ran out of string space (error 14), before
    // anything is closed: what the service knows of why.
    void (*out_of_string_space)() = nullptr;
    // The service's part of the end-of-run sequence. When it raises, that report
    // is printed and the step is called again, so what failed must not repeat.
    void (*close)() = nullptr;
};
// The same steps attached again in a run are attached once. A run starts with none.
void attach_to_end(const EndSteps& steps);

}  // namespace tw::run
