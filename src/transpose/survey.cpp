#include "services/console/console.hpp"
#include "services/files/files.hpp"
#include "services/run/poll.hpp"
#include "transpose/messages.hpp"
#include "transpose/transpose.hpp"

namespace tw::transpose {

namespace {

constexpr Cp437String checking_lead_in{"Die Datei "};
constexpr Cp437String checking{" wird geprueft."};
constexpr Cp437String maximum{"Es gibt ein Maximum von"};
constexpr Cp437String minimum{"Es gibt ein Minimum von"};
constexpr Cp437String columns{"Spalten."};
constexpr Cp437String lines{"Zeilen."};

}  // namespace

SurveyCounts survey_pass(const front::RunSettings& settings, PassTexts& texts) {
    using console::print_number;
    using console::print_text;
    using run::statement_poll;

    SurveyCounts counts;
    Text& line = texts.line;
    float separators = 0;

    statement_poll();
    files::open_channel(text::input_mode, 1, settings.input_name);
    // What the table is as the survey opens it, for the transpose pass to find the
    // same; nothing of it is read yet.
    statement_poll();
    files::remember_table(1);
    statement_poll();
    counts.max_separators = 0;
    statement_poll();
    counts.line_count = 0;
    statement_poll();
    counts.min_separators = 9999;
    statement_poll();
    print_text(join(join(checking_lead_in, settings.input_name), checking), true);
    statement_poll();
    while (!files::channel_at_end(1)) {
        statement_poll();
        // The line read and its separators counted as one statement.
        separators = to_real(files::read_line_counting(1, line, settings.separator));
        statement_poll();
        if (separators > counts.max_separators) counts.max_separators = separators;
        statement_poll();
        if (separators < counts.min_separators) counts.min_separators = separators;
        statement_poll();
        counts.line_count += 1;
    }
    statement_poll();
    print_text(maximum, false);
    print_number(counts.max_separators + 1);
    print_text(columns, true);
    statement_poll();
    print_text(minimum, false);
    print_number(counts.min_separators + 1);
    print_text(columns, true);
    statement_poll();
    print_text(text::total, false);
    print_number(counts.line_count);
    print_text(lines, true);
    statement_poll();
    files::close_channels();
    return counts;
}

}  // namespace tw::transpose
