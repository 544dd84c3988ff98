#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/child.hpp"
#include "platform/fake/keyboard.hpp"
#include "platform/fake/process.hpp"
#include "platform/fake/terminal.hpp"
#include "platform/fake/use_fake.hpp"
#include "services/run/poll.hpp"
#include "services/run/run.hpp"
#include "services/run/shell.hpp"

namespace tw {
namespace {

class RunShell : public ::testing::Test {
protected:
    void SetUp() override {
        // Reports do not wait for a key: the keyboard is no console.
        screen.input = {false, false};
        run::detail::reset_poll();
    }
    void TearDown() override { run::detail::reset_poll(); }

    // Runs the command text in a whole run, between two statements, and gives the
    // run's exit status.
    int run(const std::string& command) {
        static const std::string* text;
        text = &command;
        return run::run_program([] {
            run::statement_poll();
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
            run::run_shell(Temp::copy_of({bytes, text->size()}));
            run::statement_poll();
        });
    }

    static std::vector<std::uint8_t> tail_of(const std::string& text) {
        std::string tail = std::string(1, static_cast<char>(text.size() + 3)) + "/C " + text + "\r";
        return {tail.begin(), tail.end()};
    }

    platform::FakeProcess host;
    platform::FakeChild child;
    platform::FakeKeyboard keyboard;
    platform::FakeTerminal screen;
    platform::UseFake<platform::Process> host_in_use{host};
    platform::UseFake<platform::Child> child_in_use{child};
    platform::UseFake<platform::Keyboard> keyboard_in_use{keyboard};
    platform::UseFake<platform::Terminal> screen_in_use{screen};
};

TEST_F(RunShell, TheProgramsCopyCommandHasCount38) {
    host.environment_entries = {"PATH=C:\\DOS", "COMSPEC=C:\\DOS\\COMMAND.COM"};
    const std::string copy = "copy TABWENDE.TMP TABWENDE.OUT >nul";
    EXPECT_EQ(run(copy), 0);
    ASSERT_EQ(child.requests.size(), 1u);
    EXPECT_EQ(child.requests[0].program, "C:\\DOS\\COMMAND.COM");
    EXPECT_EQ(child.requests[0].tail.front(), 38);
    EXPECT_EQ(child.requests[0].tail, tail_of(copy));
}

TEST_F(RunShell, TheTailHoldsAtMost124Bytes) {
    EXPECT_EQ(run(std::string(124, 'x')), 0);
    ASSERT_EQ(child.requests.size(), 1u);
    EXPECT_EQ(child.requests[0].tail.front(), 127);
    EXPECT_EQ(child.requests[0].tail, tail_of(std::string(124, 'x')));

    EXPECT_EQ(run(std::string(125, 'x')), error::illegal_function_call);
    EXPECT_EQ(child.requests.size(), 1u) << "a text over 124 bytes starts nothing";
}

TEST_F(RunShell, AnEmptyTextStartsTheInterpreterWithoutSwitch) {
    EXPECT_EQ(run(""), 0);
    ASSERT_EQ(child.requests.size(), 1u);
    EXPECT_EQ(child.requests[0].tail, (std::vector<std::uint8_t>{0, '\r'}));
}

TEST_F(RunShell, OnlyAnUpperCaseComspecAtTheStartOfAnEntryCounts) {
    struct Case {
        std::vector<std::string> environment;
        std::string program;
    } cases[] = {
        {{}, "\\COMMAND.COM"},
        {{"comspec=C:\\LOWER.COM"}, "\\COMMAND.COM"},
        {{"Comspec=C:\\MIXED.COM", " COMSPEC=C:\\BLANK.COM", "XCOMSPEC=C:\\X.COM"}, "\\COMMAND.COM"},
        {{"COMSPEC"}, "\\COMMAND.COM"},
        {{"COMSPEC=", "COMSPEC=C:\\SECOND.COM"}, ""},
        {{"comspec=C:\\LOWER.COM", "COMSPEC=C:\\FIRST.COM", "COMSPEC=C:\\SECOND.COM"}, "C:\\FIRST.COM"},
        {{"COMSPEC=/usr/libexec/tabwende/tabwende-cmd"}, "/usr/libexec/tabwende/tabwende-cmd"},
    };
    for (const Case& c : cases) {
        host.environment_entries = c.environment;
        child.requests.clear();
        EXPECT_EQ(run("copy A B"), 0);
        ASSERT_EQ(child.requests.size(), 1u);
        EXPECT_EQ(child.requests[0].program, c.program);
    }
}

TEST_F(RunShell, AChildThatCannotStartOrFailsEndsTheRun) {
    struct Case {
        platform::ChildOutcome outcome;
        int status;
    } cases[] = {
        {{0, 0}, 0},
        {{platform::dos_error::not_enough_memory, 0}, error::out_of_memory},
        {{platform::dos_error::file_not_found, 0}, error::illegal_function_call},
        {{platform::dos_error::access_denied, 0}, error::illegal_function_call},
        {{platform::dos_error::bad_format, 0}, error::illegal_function_call},
        {{0, 1}, error::path_file_access_error},
        {{0, 130}, error::path_file_access_error},
        {{0, 61}, error::disk_full},
        // Ended by a break or an end request: the next statement takes the break.
        {{0, 130, true}, 130},
        {{0, 1, true}, 130},
        {{0, 61, true}, 130},
    };
    for (const Case& c : cases) {
        child.outcome = c.outcome;
        EXPECT_EQ(run("copy A B"), c.status)
            << c.outcome.dos_error << " " << c.outcome.exit_status << " " << c.outcome.break_request;
    }
}

TEST_F(RunShell, ACommandLeavesTheKeyboardToTheProgramAndTheUsersInterpreterGetsIt) {
    static platform::FakeKeyboard* keys;
    // Whether the keys were kept for the child, and the hook in, while it ran.
    static std::vector<std::pair<bool, bool>> seen;
    keys = &keyboard;
    seen.clear();
    child.while_running = [] { seen.emplace_back(keys->keys_kept_for_child, keys->installed); };
    EXPECT_EQ(run("copy A B >nul"), 0);
    EXPECT_EQ(run(""), 0);
    ASSERT_EQ(child.requests.size(), 2u);
    EXPECT_EQ(child.requests[0].keyboard, platform::ChildKeyboard::program);
    EXPECT_EQ(child.requests[1].keyboard, platform::ChildKeyboard::child);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
    EXPECT_FALSE(keyboard.keys_kept_for_child);

    // The pause key pressed during the copy pauses at the next statement.
    child.while_running = [] { keys->type("\x13"); };
    keyboard.during_waits = {platform::FakeKeyboard::typed("z")};
    EXPECT_EQ(run("copy A B >nul"), 0);
    EXPECT_EQ(keyboard.waits, 1);
    // The break key, the run ends at the next statement, after the copy.
    child.while_running = [] { keys->press_break(); };
    EXPECT_EQ(run("copy A B >nul"), 130);
    EXPECT_EQ(child.requests.size(), 4u);
}

TEST_F(RunShell, TheTerminalIsAskedOnlyWhenTheChildMayHaveWritten) {
    struct Case {
        const char* comspec;
        const char* command;
        int exit_status;
        bool asked;
    } cases[] = {
        {"C:\\OWN.EXE", "copy A B >nul", 0, false},
        {"C:\\OWN.EXE", "copy A B >NUL:", 0, false},
        {"C:\\OWN.EXE", "copy A B >nul", 1, true},
        {"C:\\OWN.EXE", "copy A B", 0, true},
        {"C:\\OWN.EXE", "copy A B >nul >x", 0, true},
        {"C:\\FOREIGN.COM", "copy A B >nul", 0, true},
    };
    child.own_interpreters = {"C:\\OWN.EXE"};
    for (const Case& c : cases) {
        host.environment_entries = {std::string("COMSPEC=") + c.comspec};
        child.outcome = {0, c.exit_status};
        const int before = screen.cursor_questions;
        run(c.command);
        // One question is the console's start-up.
        EXPECT_EQ(screen.cursor_questions - before, c.asked ? 2 : 1) << c.comspec << " " << c.command;
    }
}

// Read as the interpreter reads the command: its last redirection, wherever it stands.
TEST(OutputToNull, TheInterpretersLastRedirectionCounts) {
    struct Case {
        const char* command;
        bool to_null;
    } cases[] = {
        {"copy A B >nul", true},   {"copy A B > NUL  ", true}, {"copy A B >>nul", true},
        {"copy A B >Nul:", true},  {"copy A B", false},        {"copy A B >nul.txt", false},
        {"copy A B >nul >x", false}, {">nul copy A B", true},  {"copy A B >", false},
        {"copy A B >nu", false},   {"copy A B >\tnul", true}, {"copy A B >nul >>", false},
    };
    for (const Case& c : cases) {
        std::string text = c.command;
        EXPECT_EQ(run::output_to_null({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), c.to_null)
            << c.command;
    }
}

TEST_F(RunShell, TheBreakKeyIsHeldBackOnlyAroundTheChild) {
    child.outcome = {platform::dos_error::file_not_found, 0};
    EXPECT_EQ(run("copy A B"), error::illegal_function_call);
    child.outcome = {};
    EXPECT_EQ(run("copy A B"), 0);
    ASSERT_EQ(child.requests.size(), 2u);
    EXPECT_TRUE(child.requests[0].break_key_held);
    EXPECT_TRUE(child.requests[1].break_key_held);
    EXPECT_FALSE(child.break_key_held);
    EXPECT_EQ(run(std::string(125, 'x')), error::illegal_function_call);
    EXPECT_FALSE(child.break_key_held);
}

TEST_F(RunShell, TheChildRunsOncePerCallAndTheCallWaitsForIt) {
    static int ran;
    ran = 0;
    child.while_running = [] { ++ran; };
    EXPECT_EQ(run::run_program([] {
                  run::run_shell(Cp437String{"copy A B >nul"});
                  EXPECT_EQ(ran, 1);
                  run::run_shell(Cp437String{"copy A B >nul"});
                  EXPECT_EQ(ran, 2);
              }),
              0);
}

}  // namespace
}  // namespace tw
