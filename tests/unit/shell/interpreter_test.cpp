// The interpreter's commands, messages and statuses, and its prompt loop, on a
// scripted host.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/interpreter.hpp"
#include "platform/fake/use_fake.hpp"
#include "shell/exit_status.hpp"
#include "shell/interpreter.hpp"

namespace tw::shell {
namespace {

using platform::FakeInterpreter;
using Answer = platform::Interpreter::CopyAnswer;
using Signal = FakeInterpreter::Signal;

const std::string copied = "        1 Datei(en) kopiert\r\n";
const std::string not_copied = "        0 Datei(en) kopiert\r\n";

class CommandInterpreter : public ::testing::Test {
protected:
    // The interpreter's run for its words: its status, or the signal it ended by.
    struct Result {
        std::optional<int> status;
        Signal ended_by = Signal::none;
    };
    Result run(std::vector<std::string> words) {
        try {
            return {run_interpreter(words), Signal::none};
        } catch (const FakeInterpreter::Ended& ended) {
            return {std::nullopt, ended.by};
        }
    }

    FakeInterpreter host;
    platform::UseFake<platform::Interpreter> host_in_use{host};
};

// One command line after /C: what it says, and the status the interpreter ends
// with, or the signal it ends by once the command's messages are out.
TEST_F(CommandInterpreter, SaysWhatBecameOfACommandAndAnswersItsStatus) {
    const std::string disk_full = "Nicht gen\x81gend Speicherplatz auf dem Datentr\x84ger\r\n";
    const std::string cannot_create = "Fehler beim Anlegen der Datei\r\n";
    struct Case {
        std::vector<std::string> words;
        std::string output;
        Result result;
        Answer answer = Answer::copied;
        int open_error = 0;
        Signal during_copy = Signal::none;
    } cases[] = {
        {{"/C", "copy A.TXT B.TXT"}, copied, {0}},
        {{"/c", "COPY", "/b /v", "/y", "A.TXT", "B.TXT"}, copied, {0}},
        {{"/C", "copy A.TXT B.TXT"}, "Datei nicht gefunden - A.TXT\r\n" + not_copied, {1}, Answer::source_not_found},
        {{"/C", "copy A.TXT B.TXT"}, "Pfad nicht gefunden\r\n" + not_copied, {1}, Answer::path_not_found},
        {{"/C", "copy A.TXT B.TXT"}, "Zugriff verweigert\r\n" + not_copied, {1}, Answer::access_denied},
        {{"/C", "copy A.TXT"}, "Datei kann nicht auf sich selbst kopiert werden\r\n" + not_copied, {1},
         Answer::onto_itself},
        {{"/C", "copy A.TXT B.TXT"}, disk_full + not_copied, {shell::disk_full_status},
         Answer::disk_full},
        {{"/C", "copy A.TXT B.TXT"}, "^C\r\n" + not_copied, {1}, Answer::interrupted},
        {{"/C", "copy A.TXT B.TXT"}, "Fehler beim Kopieren\r\n" + not_copied, {1}, Answer::failed},
        {{"/C", "copy"}, "Erforderlicher Parameter fehlt\r\n", {1}},
        {{"/C", "copy A.TXT B.TXT C.TXT"}, "Zu viele Parameter - C.TXT\r\n", {1}},
        {{"/C", "copy /A A.TXT B.TXT"}, "Ung\x81ltiger Schalter - /A\r\n", {1}},
        {{"/C", "kopiere A.TXT B.TXT"}, "Unzul\x84ssiger Befehl oder Dateiname\r\n", {1}},
        {{"/C", "copy A.TXT B.TXT >"}, "Syntaxfehler\r\n", {1}},
        {{"/C"}, "", {0}},
        {{"/C", "Exit"}, "", {0}},
        // The redirection is opened before the command is looked at.
        {{"/C", "copy A.TXT B.TXT >NIRGENDS\\LOG"}, cannot_create, {1}, Answer::copied, 3},
        {{"/C", "exit >LOG"}, cannot_create, {1}, Answer::copied, 5},
        // A break or an end request while the command runs.
        {{"/C", "copy A.TXT B.TXT"}, "^C\r\n" + not_copied, {std::nullopt, Signal::break_key}, Answer::interrupted, 0,
         Signal::break_key},
        {{"/C", "copy A.TXT B.TXT"}, "^C\r\n" + not_copied, {std::nullopt, Signal::end_request}, Answer::interrupted,
         0, Signal::end_request},
    };
    for (const Case& c : cases) {
        host = FakeInterpreter{};
        host.copy_answer = c.answer;
        host.open_error = c.open_error;
        host.during_copy = c.during_copy;
        Result result = run(c.words);
        std::string shown = c.words.size() > 1 ? c.words[1] : "/C";
        EXPECT_EQ(host.output(), c.output) << shown;
        EXPECT_EQ(result.status, c.result.status) << shown;
        EXPECT_EQ(result.ended_by, c.result.ended_by) << shown;
        EXPECT_EQ(host.copies.size(), c.output.ends_with("kopiert\r\n") ? 1u : 0u) << shown;
    }
}

TEST_F(CommandInterpreter, CopiesWithTheBreakKeyWatchedFromNameToName) {
    host.directory = "DATEN";
    carry_out("copy A.TXT \\ZIEL\\B.TXT");
    ASSERT_EQ(host.copies.size(), 1u);
    EXPECT_TRUE(host.copies[0].watched);
    EXPECT_EQ(host.copies[0].source.path, "C:\\DATEN\\A.TXT");
    EXPECT_EQ(host.copies[0].destination.path, "C:\\ZIEL\\B.TXT");
    // The destination is about to be written: reached by its name alone.
    ASSERT_EQ(host.lookups.size(), 2u);
    EXPECT_EQ(host.lookups[0].reach, platform::Reach::by_name_or_form);
    EXPECT_EQ(host.lookups[1].reach, platform::Reach::by_name);

    // Without a destination the copy goes into the current directory; a name that
    // DOS refuses is never looked up and is a file that is not there.
    carry_out("copy A.TXT");
    ASSERT_EQ(host.copies.size(), 2u);
    EXPECT_EQ(host.copies[1].destination.path, ".");
    carry_out("copy A*.TXT B.TXT");
    ASSERT_EQ(host.copies.size(), 3u);
    EXPECT_EQ(host.copies[2].source.dos_error, 2);
    EXPECT_EQ(host.lookups.size(), 4u);
}

TEST_F(CommandInterpreter, RedirectsTheMessagesIntoAFileOrNowhere) {
    host.paths["C:\\NUL"] = {0, platform::DosDevice::null, {}};
    struct Case {
        std::string line;
        bool opened;
        bool append;
    } cases[] = {
        {"copy A.TXT B.TXT >LOG", true, false},
        {"copy A.TXT B.TXT >>LOG", true, true},
        {"kopiere >LOG", true, false},
        {"copy A.TXT B.TXT >nul", false, false},
    };
    for (const Case& c : cases) {
        host.opened.clear();
        host.written.clear();
        host.closed.clear();
        carry_out(c.line);
        EXPECT_EQ(host.output(), "") << c.line;
        if (!c.opened) {
            // NUL is never opened, and nothing is written anywhere.
            EXPECT_TRUE(host.opened.empty()) << c.line;
            EXPECT_TRUE(host.written.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(host.opened.size(), 1u) << c.line;
        EXPECT_EQ(host.opened[0].target.path, "C:\\LOG") << c.line;
        EXPECT_EQ(host.opened[0].append, c.append) << c.line;
        EXPECT_EQ(host.lookups.back().reach, platform::Reach::by_name) << c.line;
        int handle = host.opened[0].handle;
        EXPECT_EQ(host.written[handle],
                  c.line.starts_with("kopiere") ? "Unzul\x84ssiger Befehl oder Dateiname\r\n" : copied)
            << c.line;
        EXPECT_EQ(host.closed, std::vector<int>{handle}) << c.line;
    }
}

TEST_F(CommandInterpreter, PromptsForLinesUntilExitOrTheEndOfInput) {
    const std::string bad_command = "Unzul\x84ssiger Befehl oder Dateiname\r\n";
    struct Case {
        const char* what;
        bool terminal;
        std::vector<FakeInterpreter::InputLine> input;
        Answer answer;
        Signal during_copy;
        std::string output;
        Result result;
        std::size_t copies;  // carried out
        std::size_t left;    // lines never read
    } cases[] = {
        {"piped input is echoed", false,
         {{"copy A.TXT B.TXT"}, {""}, {"kopiere"}, {"Exit"}, {"copy A.TXT B.TXT"}}, Answer::copied, Signal::none,
         "C:\\DATEN>copy A.TXT B.TXT\r\n" + copied + "\r\nC:\\DATEN>\r\nC:\\DATEN>kopiere\r\n" + bad_command +
             "\r\nC:\\DATEN>Exit\r\n",
         {0}, 1, 1},
        {"typed input is not", true, {{"copy A.TXT B.TXT"}, {"exit"}}, Answer::copied, Signal::none,
         "C:\\DATEN>" + copied + "\r\nC:\\DATEN>", {0}, 1, 0},
        {"the end of input", false, {}, Answer::copied, Signal::none, "C:\\DATEN>\r\n", {0}, 0, 0},
        {"a break at the prompt drops the line", true, {{"copy A.TXT B.TXT", Signal::break_key}}, Answer::copied,
         Signal::none, "C:\\DATEN>\r\nC:\\DATEN>\r\n", {0}, 0, 0},
        {"an end request at the prompt", true, {{"copy A.TXT B.TXT", Signal::end_request}, {"exit"}},
         Answer::copied, Signal::none, "C:\\DATEN>", {std::nullopt, Signal::end_request}, 0, 1},
        {"a break ends only the command", false, {{"copy A.TXT B.TXT"}}, Answer::interrupted, Signal::break_key,
         "C:\\DATEN>copy A.TXT B.TXT\r\n^C\r\n" + not_copied + "\r\nC:\\DATEN>\r\n", {0}, 1, 0},
        {"an end request ends the interpreter", false, {{"copy A.TXT B.TXT"}, {"exit"}}, Answer::interrupted,
         Signal::end_request, "C:\\DATEN>copy A.TXT B.TXT\r\n^C\r\n" + not_copied,
         {std::nullopt, Signal::end_request}, 1, 1},
    };
    for (const Case& c : cases) {
        host = FakeInterpreter{};
        host.directory = "DATEN";
        host.terminal_input = c.terminal;
        host.input = {c.input.begin(), c.input.end()};
        host.copy_answer = c.answer;
        host.during_copy = c.during_copy;
        Result result = run({});
        EXPECT_EQ(host.output(), c.output) << c.what;
        EXPECT_EQ(result.status, c.result.status) << c.what;
        EXPECT_EQ(result.ended_by, c.result.ended_by) << c.what;
        EXPECT_TRUE(host.watching) << c.what;
        EXPECT_EQ(host.copies.size(), c.copies) << c.what;
        EXPECT_EQ(host.input.size(), c.left) << c.what;
    }
}

}  // namespace
}  // namespace tw::shell
