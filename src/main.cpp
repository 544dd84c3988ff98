// TabWende: turns a semicolon-separated text table by 90 degrees.

#include "front/front.hpp"
#include "platform/process.hpp"
#include "services/run/run.hpp"
#include "transpose/transpose.hpp"

namespace {

// The main routine: the front end, then the two passes over the table.
void main_routine() {
    tw::front::RunSettings settings;
    tw::front::start_screen(settings);
    tw::front::check_presence(settings);
    tw::transpose::SurveyCounts counts = tw::transpose::survey_pass(settings);
    tw::transpose::transpose_pass(settings, counts);
}

}  // namespace

int main(int argc, char** argv) {
    tw::platform::set_arguments(argc, argv);
    tw::platform::answer_host_request();
    tw::platform::process().terminate(tw::run::run_program(main_routine));
}
