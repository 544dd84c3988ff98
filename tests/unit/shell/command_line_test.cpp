#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/command_line.hpp"

namespace tw::shell {
namespace {

TEST(CommandLine, SplitsCommandArgumentsAndRedirection) {
    struct Case {
        std::string line;
        std::string command;
        std::string arguments;
        Redirect redirect;
        std::string target;
    } cases[] = {
        {"copy TABWENDE.TMP TABWENDE.OUT >nul", "copy", "TABWENDE.TMP TABWENDE.OUT", Redirect::replace, "nul"},
        {"copy a b>>log.txt", "copy", "a b", Redirect::append, "log.txt"},
        {"copy a b >  out.txt", "copy", "a b", Redirect::replace, "out.txt"},
        {">nul copy a b", "copy", "a b", Redirect::replace, "nul"},
        {"copy a >x b", "copy", "a   b", Redirect::replace, "x"},
        {"copy a b >one >>two", "copy", "a b", Redirect::append, "two"},
        {"  EXIT  ", "EXIT", "", Redirect::none, ""},
        {"\tcopy\ta\tb", "copy", "a\tb", Redirect::none, ""},
        {"copy/b a b", "copy", "/b a b", Redirect::none, ""},
        {"copy,a,b", "copy", ",a,b", Redirect::none, ""},
        {"exit>nul", "exit", "", Redirect::replace, "nul"},
        {"", "", "", Redirect::none, ""},
        {"   ", "", "", Redirect::none, ""},
    };
    for (const Case& c : cases) {
        CommandLine parsed = parse_command_line(c.line);
        EXPECT_EQ(parsed.command, c.command) << c.line;
        EXPECT_EQ(parsed.arguments, c.arguments) << c.line;
        EXPECT_EQ(parsed.redirect, c.redirect) << c.line;
        EXPECT_EQ(parsed.target, c.target) << c.line;
        EXPECT_FALSE(parsed.syntax_error) << c.line;
    }
}

TEST(CommandLine, ARedirectionWithoutANameIsASyntaxError) {
    for (const char* line : {"copy a b >", "copy a b >>  ", ">", "copy a >>>b"})
        EXPECT_TRUE(parse_command_line(line).syntax_error) << line;
}

TEST(CopyArguments, NamesAndSwitches) {
    struct Case {
        std::string arguments;
        std::vector<std::string> names;
        std::string bad_switch;
    } cases[] = {
        {"TABWENDE.TMP TABWENDE.OUT", {"TABWENDE.TMP", "TABWENDE.OUT"}, ""},
        {"a,b", {"a", "b"}, ""},
        {"a;b=c", {"a", "b", "c"}, ""},
        {"  a  ", {"a"}, ""},
        {"", {}, ""},
        {"/b a b", {"a", "b"}, ""},
        {"a/B b/v", {"a", "b"}, ""},
        {"/V /Y /-Y a b", {"a", "b"}, ""},
        {"a b /a", {"a", "b"}, "/a"},
        {"/Q/B a", {"a"}, "/Q"},
        {"C:\\DATEN\\A.CSV ..\\B.CSV", {"C:\\DATEN\\A.CSV", "..\\B.CSV"}, ""},
        {"a b c", {"a", "b", "c"}, ""},
    };
    for (const Case& c : cases) {
        CopyArguments parsed = parse_copy_arguments(c.arguments);
        EXPECT_EQ(parsed.names, c.names) << c.arguments;
        EXPECT_EQ(parsed.bad_switch, c.bad_switch) << c.arguments;
    }
}

TEST(Invocation, SlashCTakesTheRestAsTheCommand) {
    struct Case {
        std::vector<std::string> words;
        bool interactive;
        std::string command;
    } cases[] = {
        {{}, true, ""},
        {{"/C", "copy TABWENDE.TMP TABWENDE.OUT >nul"}, false, "copy TABWENDE.TMP TABWENDE.OUT >nul"},
        {{"/c", "copy", "a", "b"}, false, "copy a b"},
        {{"/Ccopy", "a", "b"}, false, "copy a b"},
        {{"/C"}, false, ""},
        {{"/E:2048", "/C", "exit"}, false, "exit"},
        {{"copy", "a", "b"}, true, ""},
    };
    for (const Case& c : cases) {
        Invocation invocation = parse_invocation(c.words);
        EXPECT_EQ(invocation.interactive, c.interactive);
        EXPECT_EQ(invocation.command, c.command);
    }
}

// The program's tail, split into the words a host starts the interpreter with, reads
// back as the command the program gave.
TEST(Invocation, ATailReadsBackAsItsCommand) {
    for (std::string command : {std::string(), std::string("copy TABWENDE.TMP A.OUT >NUL"), std::string(" x "),
                                std::string(platform::max_command_length, 'c')}) {
        platform::CommandTail tail =
            platform::make_command_tail({reinterpret_cast<const std::uint8_t*>(command.data()), command.size()});
        std::span<const std::uint8_t> bytes = tail.used();
        ASSERT_EQ(bytes.size(), command.empty() ? 2u : command.size() + 5) << command;
        EXPECT_EQ(bytes[0], command.empty() ? 0u : command.size() + 3) << command;
        EXPECT_EQ(bytes.back(), '\r') << command;
        std::vector<std::string> words = platform::tail_words(bytes);
        Invocation invocation = parse_invocation(words);
        EXPECT_EQ(invocation.interactive, command.empty()) << command;
        EXPECT_EQ(invocation.command, command);
    }
}

}  // namespace
}  // namespace tw::shell
