// TabWende: turns a semicolon-separated text table by 90 degrees.

#include "front/front.hpp"
#include "platform/process.hpp"
#include "services/run/run.hpp"
#include "transpose/transpose.hpp"

namespace {

// The main routine's variables are program-wide: a text stays held from its first
// assignment to the end of the run, whichever way the run ends, and counts against
// every text made after it.
tw::front::RunSettings settings;
tw::transpose::SurveyCounts counts;
tw::transpose::PassTexts texts;

// The main routine: the front end, then the two passes over the table.
void main_routine() {
    tw::front::start_screen(settings);
    tw::front::check_presence(settings);
    counts = tw::transpose::survey_pass(settings, texts);
    tw::transpose::transpose_pass(settings, counts, texts);
}

}  // namespace

int main(int argc, char** argv) {
    tw::platform::set_arguments(argc, argv);
    tw::platform::answer_host_request();
    tw::platform::process().terminate(tw::run::run_program(main_routine));
}
