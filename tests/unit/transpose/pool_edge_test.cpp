// The main routine's texts at the string pool's edge: the survey's last line is
// still held when the transpose pass reads its first line into that variable, with
// the table, result and work files open beside it.

#include <string>

#include "files/files_harness.hpp"
#include "front/front.hpp"
#include "platform/fake/child.hpp"
#include "platform/fake/keyboard.hpp"
#include "platform/fake/terminal.hpp"
#include "services/files/channel.hpp"
#include "services/run/poll.hpp"
#include "transpose/transpose.hpp"

namespace tw::testing {
namespace {

constexpr char table_path[] = "C:\\T.CSV";
constexpr char result_path[] = "C:\\TABWENDE.OUT";
constexpr char work_path[] = "C:\\TABWENDE.TMP";

// The room of an open sequential channel on that path.
std::uint32_t channel_room(std::string_view path) {
    return files::channel_record_bytes + files::sequential_buffer_bytes + ((path.size() + 1u) & ~1u);
}

class PoolEdge : public FilesTest {
protected:
    void SetUp() override {
        // Standard output redirected: its bytes are what a file would hold, and no
        // report waits for a key.
        screen.input = {false, false};
        screen.output = {false, false};
        run::detail::reset_poll();
        process.set_words({"t.csv"});
        process.environment_entries = {"COMSPEC=C:\\COMMAND.COM"};
        interpreter.while_running = [this] { dos.put_file(result_path, dos.content(work_path)); };
    }
    void TearDown() override { run::detail::reset_poll(); }

    struct Turned {
        int status;
        std::string output;
    };

    // The main routine over the table with `room` left for the passes' texts once
    // its three files are open: a held text takes the rest after the front end.
    Turned turn(const std::string& table, std::uint32_t room) {
        dos.put_file(table_path, table);
        dos.remove(result_path);
        dos.remove(work_path);
        screen.output_bytes.clear();
        std::uint32_t channels = channel_room(table_path) + channel_room(result_path) + channel_room(work_path);
        int status = run([&] {
            front::RunSettings settings;
            transpose::PassTexts texts;
            Text padding;
            front::start_screen(settings);
            assign(padding, bytes_text(std::string(string_pool.free_room() - channels - room - 2, 'p')));
            ASSERT_EQ(string_pool.free_room(), channels + room);
            front::check_presence(settings);
            transpose::SurveyCounts counts = transpose::survey_pass(settings, texts);
            transpose::transpose_pass(settings, counts, texts);
        });
        return {status, screen.output_bytes};
    }

    // At exactly the room the first read of the transpose pass needs the whole
    // table is turned; 2 bytes less and that read ends the run before its dot,
    // with the result file as its set-up left it and the work file still empty.
    void expect_edge(const std::string& table, std::uint32_t first_read, const std::string& turned,
                     const std::string& set_up, const std::string& dots) {
        Turned whole = turn(table, first_read);
        EXPECT_EQ(whole.status, 0);
        EXPECT_TRUE(whole.output.ends_with(dots + "Insgesamt " + std::to_string(dots.size()) +
                                           " Zeilen verarbeitet.\r\n"));
        EXPECT_EQ(dos.content(result_path), turned);

        Turned short_by_two = turn(table, first_read - 2);
        EXPECT_EQ(short_by_two.status, error::out_of_string_space);
        const std::string report = "\r\nPlatz f\x81r Zeichenkette nicht ausreichend in ";
        std::size_t survey_end = short_by_two.output.find(" Zeilen.\r\n") + 10;
        EXPECT_EQ(short_by_two.output.substr(survey_end, report.size()), report);
        EXPECT_EQ(dos.content(result_path), set_up);
        EXPECT_TRUE(dos.exists(work_path));
        EXPECT_EQ(dos.content(work_path), "");
    }

    platform::FakeTerminal screen{{80, 25}, false};
    platform::FakeKeyboard keyboard;
    platform::FakeChild interpreter;
    platform::UseFake<platform::Terminal> screen_in_use{screen};
    platform::UseFake<platform::Keyboard> keyboard_in_use{keyboard};
    platform::UseFake<platform::Child> interpreter_in_use{interpreter};
};

// The survey's line is the line read by the first statement, replaced by it.
TEST_F(PoolEdge, OneLineIsHeldTwiceAtTheFirstRead) {
    const std::string line(19489, 'q');
    std::uint32_t first_read = StringPool::cost(19489) + peak_room(19489);
    expect_edge(line, first_read, line + "\r\n", "\r\n", ".");
}

// The second line, the survey's last, is held while the first is read, and the
// first replaces it: kept beside the rest, it would take room from the second
// line's own read. The first line's long part is its second field, so that its
// result line is read back once the second line has left the field empty: no
// later statement needs as much.
TEST_F(PoolEdge, TwoLinesHoldTheLastWhileTheFirstIsRead) {
    const std::string first = "k;" + std::string(19000, 'q');
    const std::string second(15000, 'q');
    std::uint32_t first_read = StringPool::cost(15000) + peak_room(19002);
    expect_edge(first + "\r\n" + second, first_read, "k;" + second + "\r\n" + std::string(19000, 'q') + ";\r\n",
                "\r\n\r\n", "..");
}

}  // namespace
}  // namespace tw::testing
