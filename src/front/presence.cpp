#include "front/front.hpp"
#include "services/console/console.hpp"
#include "services/files/files.hpp"
#include "services/run/poll.hpp"
#include "services/run/run.hpp"

namespace tw::front {

namespace {

constexpr Cp437String random_access{"R"};
constexpr Cp437String file_lead_in{"Datei "};
constexpr Cp437String not_created{" ist nicht angelegt."};
constexpr Cp437String stop_line{"STOP"};

}  // namespace

void check_presence(const RunSettings& settings) {
    using console::print_text;
    using run::statement_poll;

    statement_poll();
    files::open_channel(random_access, 1, settings.input_name);
    statement_poll();
    if (files::channel_length(1) == 0) {
        statement_poll();
        print_text(join(join(file_lead_in, settings.input_name), not_created), true);
        statement_poll();
        print_text(stop_line, true);
        statement_poll();
        run::stop_run();
    }
    statement_poll();
    files::close_channels({1});
}

}  // namespace tw::front
