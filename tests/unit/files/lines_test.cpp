// Reading lines: the CR / LF rules, 1Ah and 00h, the end of the data, long lines
// and the string pool's room for their pieces.

#include <span>
#include <string>
#include <vector>

#include "files_harness.hpp"
#include "services/run/poll.hpp"

namespace tw::testing {
namespace {

using namespace std::string_literals;

constexpr Cp437String input{"I"};
constexpr Cp437String name{"t.txt"};

class LineReading : public FilesTest {
protected:
    // Every line of a file with those bytes, read as the survey reads them.
    std::vector<std::string> lines_of(const std::string& bytes) {
        dos.put_file("C:\\T.TXT", bytes);
        std::vector<std::string> lines;
        EXPECT_EQ(run([&] {
                      open_channel(input, 1, name);
                      Text line;
                      while (!channel_at_end(1)) {
                          assign(line, read_line(1));
                          lines.push_back(as_string(line));
                      }
                  }),
                  0);
        return lines;
    }
};

using Lines = std::vector<std::string>;

TEST_F(LineReading, LineEndRules) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    for (const Case& c : std::vector<Case>{
             {"a\r\nb", {"a", "b"}},
             {"a\r\r\nb", {"a", "", "b"}},
             {"a\nb\r\n", {"a\nb"}},
             {"a\n\rb\r\n", {"a\n\rb"}},
             {"a\r\n\x1A" "b", {"a"}},
             {"a\rb\r", {"a", "b"}},
             {"a\nb\n", {"a\nb\n"}},
             {"a\n\n\rb\rc", {"a\n\n\rb", "c"}},
             {"a\n\r\rb", {"a\n\r", "b"}},
             {"a\n\0\rb"s, {"a\n", "b"}},
             {"a\0b\r\n"s, {"ab"}},
             {"\r\n\r\n", {"", ""}},
             {"x;y\x80\xFF\r\n", {"x;y\x80\xFF"}},
             // Control bytes other than the four are text, wherever they stand.
             {"a\tb\x01;\x1B\x19\x1C\x0B" "cdefgh\x0Cij\r\n", {"a\tb\x01;\x1B\x19\x1C\x0B" "cdefgh\x0Cij"}},
             {"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\r\n", {"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"}},
             // The CR after the LF is text, so the LF after it is too.
             {"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n", {"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\r\n"}},
             {"a\r\nb\x1A\r\nc", {"a", "b"}},
             {"\x1A" "abc", {}},
         })
        EXPECT_EQ(lines_of(c.bytes), c.lines) << c.bytes;
}

TEST_F(LineReading, LongLinesAcrossBuffers) {
    for (std::size_t length : {255u, 256u, 510u, 511u, 512u, 1000u, 5000u}) {
        std::string line(length, 'x');
        line[length / 2] = ';';
        EXPECT_EQ(lines_of(line + "\r\nz"), (Lines{line, "z"})) << length;
    }
    // A CR as the last byte of one buffer, its LF the first of the next.
    EXPECT_EQ(lines_of(std::string(511, 'x') + "\r\nb"), (Lines{std::string(511, 'x'), "b"}));
    // An LF ending one buffer makes the CR that begins the next part of the text.
    EXPECT_EQ(lines_of(std::string(511, 'x') + "\n\rb"), (Lines{std::string(511, 'x') + "\n\rb"}));
    // 1Ah as the first byte of a later buffer.
    EXPECT_EQ(lines_of(std::string(512, 'x') + "\x1A" "b"), (Lines{std::string(512, 'x')}));
}

TEST_F(LineReading, EndOfDataIsFinal) {
    dos.put_file("C:\\T.TXT", "a\r\nb");
    EXPECT_EQ(run([&] {
                  open_channel(input, 1, name);
                  Text line;
                  assign(line, read_line(1));
                  assign(line, read_line(1));
                  EXPECT_EQ(as_string(line), "b");
                  EXPECT_EQ(channel_at_end(1), -1);
                  // The file grows, but the channel has ended for good.
                  dos.put_file("C:\\T.TXT", "a\r\nbc\r\nd");
                  EXPECT_EQ(channel_at_end(1), -1);
                  assign(line, read_line(1));
              }),
              62);
}

TEST_F(LineReading, EndOfFileTestTakesNoByte) {
    dos.put_file("C:\\T.TXT", "\x1A" "abc");
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"R"}, 2, name);
                  EXPECT_EQ(files::channel_length(2), 4);
                  open_channel(input, 1, name);
                  EXPECT_EQ(channel_at_end(1), -1);
                  read_line(1);
              }),
              62);
    dos.put_file("C:\\T.TXT", "ab");
    EXPECT_EQ(run([&] {
                  open_channel(input, 1, name);
                  EXPECT_EQ(channel_at_end(1), 0);
                  EXPECT_EQ(channel_at_end(1), 0);
                  Text line;
                  assign(line, read_line(1));
                  EXPECT_EQ(as_string(line), "ab");
              }),
              0);
}

// With the common buffer, and with one that brings many pieces at once.
TEST_F(LineReading, RoomForThePieces) {
    for (std::uint32_t length : {1u, 255u, 600u, 765u, 1000u, 7650u, 19000u}) {
        dos.put_file("C:\\T.TXT", std::string(length, 'x'));
        for (auto [short_by, buffer] : {std::pair{0u, -1}, {2u, -1}, {0u, 8192}, {2u, 8192}}) {
            int status = run([&] {
                open_channel(input, 1, name, static_cast<std::int16_t>(buffer));
                // Hold a text that leaves exactly the room asked for, or 2 bytes less.
                std::uint32_t padding = string_pool.free_room() - peak_room(length) + short_by - 2;
                Text held;
                assign(held, bytes_text(std::string(padding, 'p')));
                ASSERT_EQ(string_pool.free_room(), peak_room(length) - short_by);
                Text line;
                assign(line, read_line(1));
                EXPECT_EQ(line.length(), length);
                EXPECT_EQ(string_pool.pending(), 0);
            });
            EXPECT_EQ(status, short_by ? 14 : 0) << length << ", buffer " << buffer;
        }
    }
}

// A line of several pieces needs two pending texts beside its part joined so far:
// with 17 held by the statement it is read, with 18 it is error 16. The pool then
// holds the line alone, as if it had been joined piece by piece. Read with the
// common buffer, and with one that brings many pieces at once.
TEST_F(LineReading, PendingTextsBesideThePieces) {
    // 765 and 7650 are whole pieces: no last short piece that needs the same room.
    for (std::uint32_t length : {600u, 765u, 1000u, 7650u, 19000u}) {
        dos.put_file("C:\\T.TXT", std::string(length, 'x'));
        for (auto [held_by_statement, buffer] : {std::pair{17, -1}, {18, -1}, {17, 8192}, {18, 8192}}) {
            int status = run([&] {
                open_channel(input, 1, name, static_cast<std::int16_t>(buffer));
                std::vector<Temp> held;
                for (int i = 0; i < held_by_statement; ++i) held.push_back(bytes_text("ab"));
                std::uint32_t before = string_pool.held();
                Text line;
                assign(line, read_line(1));
                EXPECT_EQ(line.length(), length);
                EXPECT_EQ(string_pool.held(), before + StringPool::cost(length));
                EXPECT_EQ(string_pool.pending(), held_by_statement);
            });
            EXPECT_EQ(status, held_by_statement == 17 ? 0 : 16) << length << ", buffer " << buffer;
        }
    }
}

// What a survey of the table sees with the pool's free room set to `room` after the
// separator is held: the lines, their counts, the status and the pool at the end.
struct Survey {
    int status = 0;
    std::vector<std::string> lines;
    std::vector<int> counts;
    std::uint32_t held = 0;
    int pending = 0;
    bool operator==(const Survey&) const = default;
};

// Each line in two steps, or in one.
enum class Way { two_steps, one_step };

class OneStep : public LineReading {
protected:
    Survey survey(const std::string& table, std::string_view separator_bytes, std::uint32_t room, Way way) {
        dos.put_file("C:\\T.TXT", table);
        Survey seen;
        seen.status = run([&] {
            open_channel(input, 1, name);
            Text separator;
            assign(separator, bytes_text(separator_bytes));
            Text padding;
            std::uint32_t spare = string_pool.free_room() - room;
            if (spare) assign(padding, bytes_text(std::string(spare - 2, 'p')));
            ASSERT_EQ(string_pool.free_room(), room);
            Text line;
            run::statement_poll();
            while (!channel_at_end(1)) {
                int count;
                if (way == Way::two_steps) {
                    assign(line, read_line(1));
                    count = count_matching_bytes(line, separator);
                } else {
                    count = files::read_line_counting(1, line, separator);
                }
                seen.lines.push_back(as_string(line));
                seen.counts.push_back(count);
            }
            seen.held = string_pool.held();
            seen.pending = string_pool.pending();
        });
        return seen;
    }

    // Every way answers as the two steps do.
    void expect_same_ways(const std::string& table, std::string_view separator, std::uint32_t room,
                          const std::string& what) {
        Survey two = survey(table, separator, room, Way::two_steps);
        ASSERT_EQ(survey(table, separator, room, Way::one_step), two) << what;
    }
};

// Reading a line and counting its separators in one step answers as the two steps
// do and fails where they fail: lines around the inline room and the 255-byte
// piece, with the pool's room swept across the edges of the first line, of a line
// read while the last is held, and of the count.
TEST_F(OneStep, FailsWhereTheTwoStepsFail) {
    for (std::uint32_t length : {1u, 2u, 22u, 23u, 62u, 63u, 64u, 65u, 127u, 254u, 255u, 256u}) {
        std::string line;
        for (std::uint32_t i = 0; i < length; ++i) line += i % 3 == 1 ? ';' : 'x';
        std::string table = line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n";
        std::uint32_t cost = StringPool::cost(length);
        std::vector<std::uint32_t> rooms;
        for (std::uint32_t room = cost; room <= 3 * cost + 8; room += 2) rooms.push_back(room);
        for (std::uint32_t room = 760; room <= 780; room += 2) rooms.push_back(room);
        for (std::uint32_t room : rooms) {
            if (room + 2 > 60000) continue;
            expect_same_ways(table, ";", room, "length " + std::to_string(length) + ", room " + std::to_string(room));
        }
    }
}

TEST_F(OneStep, CountsAsTheTwoSteps) {
    std::string table = "a;b;;c\r\n\r\n;\r\nx\ty;\t\r\nno\nline;end\r\n\n\r;\r\na\0;b\r\n" +
                        std::string(70, ';') + "\r\n" + std::string(300, ';') + "\r\n\t;\t\r\nlast;";
    // Short lines across many 512-byte blocks, the line ends' bytes too as separators.
    for (int i = 0; i < 300; ++i) table += std::string(i % 7, ';') + "\r\n" + std::string(i % 5, 'x') + ";\r;\n\r\n";
    table += "a;b\r";
    for (std::string_view separator : {";", "\t", "\n", "\r", ";;", ""}) {
        expect_same_ways(table, separator, 20000, std::string(separator));
        EXPECT_EQ(survey(table, separator, 20000, Way::two_steps).status, 0);
    }
    // Past the table's 1Ah nothing is read, and a file with nothing before it has no line.
    EXPECT_EQ(survey("a;b\r\n\x1A;;\r\n", ";", 20000, Way::one_step).counts, (std::vector<int>{1}));
    EXPECT_EQ(survey("a;b\r\nc\r\n\x1A;;\r\n", ";", 20000, Way::one_step).counts, (std::vector<int>{1, 0}));
    EXPECT_EQ(survey("\x1A" "a;b\r\n", ";", 20000, Way::one_step).lines, (std::vector<std::string>{}));
}

TEST_F(LineReading, LongestText) {
    dos.put_file("C:\\T.TXT", std::string(32767, 'x') + "\r\n" + std::string(32768, 'y'));
    EXPECT_EQ(run([&] {
                  string_pool.reset(200000);
                  open_channel(input, 1, name);
                  Text line;
                  assign(line, read_line(1));
                  EXPECT_EQ(line.length(), 32767);
                  assign(line, read_line(1));
              }),
              5);
}

TEST_F(LineReading, FromOutputOrClosedChannel) {
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"O"}, 1, name);
                  read_line(1);
              }),
              62);
    EXPECT_EQ(run([&] { read_line(1); }), 52);
    EXPECT_EQ(run([&] { read_line(256); }), 52);
    EXPECT_EQ(run([&] { channel_at_end(1); }), 52);
}

}  // namespace
}  // namespace tw::testing
