#include <algorithm>
#include <cstddef>

#include "front/front.hpp"
#include "services/console/console.hpp"
#include "services/run/poll.hpp"
#include "services/run/run.hpp"
#include "version.hpp"

namespace tw::front {

namespace {

constexpr Cp437String title{"TabWende - CSV-Tabelle um 90 Grad drehen."};
constexpr Cp437String version_lead_in{"Version "};

// The version line's date suffix is one fixed text, made when the program is built
// from the release's date.
template <std::size_t Lead, std::size_t Date>
struct FixedText {
    char text[Lead + Date - 1]{};
};

template <std::size_t Lead, std::size_t Date>
consteval FixedText<Lead, Date> fixed_text(const char (&lead)[Lead], const char (&date)[Date]) {
    FixedText<Lead, Date> joined;
    std::copy_n(lead, Lead - 1, joined.text);
    std::copy_n(date, Date, joined.text + Lead - 1);
    return joined;
}

constexpr auto version_date_text = fixed_text(" vom ", build::release_date);
constexpr Cp437String version_date{version_date_text.text};
constexpr Cp437String see_also{"Siehe auch https://tabwende.example.org/"};
constexpr Cp437String program_version{build::version};
constexpr Cp437String field_separator{";"};
constexpr Cp437String result_file{"TABWENDE.OUT"};
constexpr Cp437String work_file{"TABWENDE.TMP"};
constexpr Cp437String no_name_given{"Datei ist nicht übergeben."};
constexpr Cp437String usage{"Syntax: tabwende dateiname"};
constexpr Literal empty_text;

}  // namespace

void start_screen(RunSettings& settings) {
    using console::print_text;
    using run::statement_poll;

    statement_poll();
    console::clear_screen();
    statement_poll();
    print_text(title, true);
    statement_poll();
    print_text(join(join(version_lead_in, program_version), version_date), true);
    statement_poll();
    print_text(see_also, true);
    statement_poll();
    assign(settings.version, program_version);
    statement_poll();
    assign(settings.separator, field_separator);
    statement_poll();
    assign(settings.result_name, result_file);
    statement_poll();
    assign(settings.work_name, work_file);
    statement_poll();
    assign(settings.input_name, to_lower(command_tail()));
    statement_poll();
    if (compare(settings.input_name, empty_text) == 0) {
        statement_poll();
        print_text(no_name_given, true);
        statement_poll();
        print_text(usage, true);
        statement_poll();
        run::stop_run();
    }
}

}  // namespace tw::front
