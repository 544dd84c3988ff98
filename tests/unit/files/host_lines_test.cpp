// Lines read through a channel on the real host, where the reader takes whole
// lines straight from large read-ahead blocks, against the text file rules applied
// one byte at a time: random tables with every kind of line end, 00h bytes, tabs
// and other control bytes, lines across the blocks' and the 255-byte pieces'
// borders, and long runs of separators. Each is read as a line and then counted,
// and in the one step that does both.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "services/files/files.hpp"
#include "services/run/poll.hpp"
#include "services/run/run.hpp"
#include "services/text/text.hpp"
#include "files/reference_lines.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

std::string random_table(std::mt19937& random, std::size_t size) {
    static const char* const line_ends[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\r", "\n", "\n\r", "\n\n\r", "\r\r\n"};
    std::string table;
    while (table.size() < size) {
        std::size_t length = random() % 8 == 0 ? random() % 1200 : random() % 90;
        for (std::size_t i = 0; i < length; ++i) {
            unsigned kind = random() % 16;
            if (kind == 4 && random() % 4 == 0)
                table += "\t\x01\x19\x1b"[random() % 4];
            else
                table += kind < 3 ? ';' : kind == 3 && random() % 8 == 0 ? '\0' : static_cast<char>('a' + random() % 26);
        }
        if (random() % 50 == 0) table.append(5000 + random() % 100, ';');
        table += line_ends[random() % std::size(line_ends)];
    }
    return table;
}

std::function<void()> routine;

TEST(HostLines, RandomTablesReadAsTheRulesSay) {
    std::random_device seed;
    fs::path root = fs::temp_directory_path() / ("tw" + std::to_string(seed() % 1000000));
    fs::create_directories(root);
    std::string name = "C:" + (root / "table.csv").string();
    std::replace(name.begin(), name.end(), '/', '\\');
    auto text = [](const std::string& bytes) {
        return Temp::copy_of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    };
    constexpr Cp437String separator{";"};
    for (unsigned round = 0; round < 8; ++round) {
        unsigned way = round % 2;  // two steps, one step
        std::mt19937 random(round / 2);
        std::string table = random_table(random, 300000 + round / 2 * 7777);
        if (round / 2 == 3) table += "tail;without;line;end";
        std::ofstream(root / "table.csv", std::ios::binary) << table;

        std::vector<std::string> lines;
        std::vector<int> counts;
        routine = [&] {
            files::open_channel(text("I"), 1, text(name));
            Text line;
            Text separator_text;
            assign(separator_text, separator);
            run::statement_poll();
            while (!files::channel_at_end(1)) {
                if (way == 0) {
                    assign(line, files::read_line(1));
                    counts.push_back(count_matching_bytes(line, separator));
                } else {
                    counts.push_back(files::read_line_counting(1, line, separator_text));
                }
                lines.emplace_back(reinterpret_cast<const char*>(line.data()), line.length());
            }
            files::close_channels();
        };
        ASSERT_EQ(run::run_program([] { routine(); }), 0) << "round " << round;
        std::vector<std::string> expected = testing::reference_lines(table);
        ASSERT_EQ(lines.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i], expected[i]) << "round " << round << ", line " << i;
            ASSERT_EQ(counts[i], std::count(expected[i].begin(), expected[i].end(), ';')) << "line " << i;
        }
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace tw
