// Any bytes as a table on the in-memory DOS, read line by line as the survey reads
// it: the run either reads it whole or ends with the error of a line too long, and
// every line keeps the rules of a text file. Reading and counting in one step reads
// the same lines, counts their separators and ends as reading them alone does.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/files.hpp"
#include "platform/fake/process.hpp"
#include "platform/fake/terminal.hpp"
#include "platform/fake/use_fake.hpp"
#include "services/files/files.hpp"
#include "services/run/poll.hpp"
#include "services/run/run.hpp"
#include "services/text/text.hpp"
#include "../unit/files/reference_lines.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr tw::Cp437String input_mode{"I"};
constexpr tw::Cp437String table_name{"t.csv"};

constexpr tw::Cp437String separator{";"};

std::vector<std::string> lines;
std::vector<int> counts;

// Each line in two steps, or in one.
enum class Way { two_steps, one_step };

void read_every_line(Way way) {
    tw::Text line;
    tw::Text separator_text;
    tw::assign(separator_text, separator);
    tw::run::statement_poll();
    while (!tw::files::channel_at_end(1)) {
        if (way == Way::two_steps)
            tw::assign(line, tw::files::read_line(1));
        else
            counts.push_back(tw::files::read_line_counting(1, line, separator_text));
        lines.emplace_back(reinterpret_cast<const char*>(line.data()), line.length());
    }
    tw::files::close_channels();
}

Way way = Way::two_steps;

int read_table(Way chosen) {
    lines.clear();
    counts.clear();
    way = chosen;
    return tw::run::run_program([] {
        tw::files::open_channel(input_mode, 1, table_name);
        read_every_line(way);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tw::platform::FakeTerminal terminal({80, 25}, false);
    static tw::platform::FakeProcess process;
    terminal.output = {false, false};
    tw::platform::use_terminal(terminal);
    tw::platform::use_process(process);
    tw::platform::FakeFiles dos;
    tw::platform::UseFake dos_in_use(dos);

    std::string_view table(reinterpret_cast<const char*>(data), size);
    dos.put_file("C:\\T.CSV", table);
    int counted_status = read_table(Way::one_step);
    std::vector<std::string> counted_lines = lines;
    std::vector<int> line_counts = counts;
    int status = read_table(Way::two_steps);
    require(status == 0 || status == 14);
    require(counted_status == status && counted_lines == lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        require(line_counts[i] == std::count(lines[i].begin(), lines[i].end(), ';'));

    std::string_view data_part = table.substr(0, table.find('\x1a'));
    std::size_t total = 0;
    for (const std::string& line : lines) {
        total += line.size();
        require(line.find('\0') == std::string::npos && line.find('\x1a') == std::string::npos);
        // A CR stays in a line only right behind an LF.
        for (std::size_t at = line.find('\r'); at != std::string::npos; at = line.find('\r', at + 1))
            require(at > 0 && line[at - 1] == '\n');
    }
    require(total <= data_part.size());
    // The lines read are those of the rules applied one byte at a time; a run that
    // ran out of room read the first of them.
    std::vector<std::string> expected = tw::testing::reference_lines(table);
    require(lines.size() <= expected.size());
    require(status == 14 || lines.size() == expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) require(lines[i] == expected[i]);
    if (status == 0) {
        // Every byte but the line ends and the dropped NULs is in some line.
        std::size_t kept = 0;
        for (char byte : data_part) kept += byte != '\0';
        require(total <= kept);
        require(lines.empty() == data_part.empty());
    }
    return 0;
}
