#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/child.hpp"
#include "platform/fake/process.hpp"
#include "services/run/run.hpp"
#include "services/run/shell.hpp"

namespace tw {
namespace {

class RunShell : public ::testing::Test {
protected:
    void SetUp() override {
        platform::use_process(host);
        platform::use_child(child);
    }

    // Runs the command text in a whole run and gives the run's exit status.
    int run(const std::string& command) {
        static const std::string* text;
        text = &command;
        return run::run_program([] {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
            run::run_shell(Temp::copy_of({bytes, text->size()}));
        });
    }

    static std::vector<std::uint8_t> tail_of(const std::string& text) {
        std::string tail = std::string(1, static_cast<char>(text.size() + 3)) + "/C " + text + "\r";
        return {tail.begin(), tail.end()};
    }

    platform::FakeProcess host;
    platform::FakeChild child;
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
    };
    for (const Case& c : cases) {
        child.outcome = c.outcome;
        EXPECT_EQ(run("copy A B"), c.status) << c.outcome.dos_error << " " << c.outcome.exit_status;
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
