#include "services/console/console.hpp"
#include "services/files/files.hpp"
#include "services/run/poll.hpp"
#include "services/run/run.hpp"
#include "services/run/shell.hpp"
#include "transpose/messages.hpp"
#include "transpose/transpose.hpp"

namespace tw::transpose {

namespace {

constexpr Cp437String copy_command{"copy "};
constexpr Cp437String blank{" "};
constexpr Cp437String to_null{" >nul"};
constexpr Cp437String progress_dot{"."};
constexpr Cp437String lines_processed{"Zeilen verarbeitet."};

}  // namespace

void transpose_pass(const front::RunSettings& settings, const SurveyCounts& counts, PassTexts& texts) {
    using console::print_number;
    using console::print_text;
    using files::write_text;
    using run::statement_poll;

    // The rest is the line read, split in its own variable.
    Text& rest = texts.line;
    Text& field = texts.field;
    Text& result_line = texts.result_line;
    float row = 0;
    float position = 0;
    float bound = 0;

    // An input that is the result file itself would be emptied by the set-up.
    statement_poll();
    files::refuse_same_file(settings.input_name, settings.result_name);
    statement_poll();
    files::open_channel(text::output_mode, 2, settings.result_name);
    statement_poll();
    bound = counts.max_separators + 1;
    for (float line = 1; line <= bound; line += 1) {
        statement_poll();
        write_text(2, text::empty, true);
    }
    statement_poll();
    files::close_channels({2});

    statement_poll();
    files::open_channel(text::input_mode, 1, settings.input_name);
    statement_poll();
    row = 0;
    statement_poll();
    while (!files::channel_at_end(1)) {
        statement_poll();
        files::open_channel(text::input_mode, 2, settings.result_name);
        statement_poll();
        files::open_channel(text::output_mode, 3, settings.work_name);
        statement_poll();
        assign(rest, files::read_line(1));
        statement_poll();
        row += 1;
        statement_poll();
        bound = counts.max_separators + 1;
        for (float column = 1; column <= bound; column += 1) {
            statement_poll();
            position = to_real(find(rest, settings.separator));
            statement_poll();
            if (position > 0) {
                statement_poll();
                assign(field, left(rest, to_int16(position - 1)));
                statement_poll();
                assign(rest, mid(rest, to_int16(position + 1), 32767));
            } else {
                statement_poll();
                assign(field, rest);
                statement_poll();
                assign(rest, text::empty);
            }
            statement_poll();
            assign(result_line, files::read_line(2));
            statement_poll();
            write_text(3, result_line, false);
            statement_poll();
            if (row > 1) write_text(3, settings.separator, false);
            statement_poll();
            write_text(3, field, true);
        }
        statement_poll();
        files::close_channels({3, 2});
        statement_poll();
        run::run_shell(join(join(join(join(copy_command, settings.work_name), blank), settings.result_name), to_null));
        // A copy that did not take place must not let the next line merge into a
        // stale result.
        statement_poll();
        files::require_same_length(settings.work_name, settings.result_name);
        statement_poll();
        print_text(progress_dot, false);
    }
    // A table that another program changed since the survey gave no one result.
    statement_poll();
    files::require_table_unchanged(1);
    statement_poll();
    files::commit_file(settings.result_name);
    statement_poll();
    print_text(text::total, false);
    print_number(counts.line_count);
    print_text(lines_processed, true);
    statement_poll();
    files::close_channels();
    statement_poll();
    run::end_run();
}

}  // namespace tw::transpose
