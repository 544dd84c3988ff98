#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/fake/keyboard.hpp"
#include "platform/fake/process.hpp"
#include "platform/fake/use_fake.hpp"
#include "services/run/poll.hpp"
#include "services/run/run.hpp"

namespace tw {
namespace {

using platform::FakeKeyboard;

constexpr int interrupted_status = 130;

class Poll : public ::testing::Test {
protected:
    void SetUp() override {
        keys = &fake;
        run::detail::reset_poll();
        trace.clear();
        statements_run = 0;
    }
    void TearDown() override { run::detail::reset_poll(); }

    // A main routine of numbered statements, each with the poll before it; the
    // test's keys are pressed by `before_statement` ahead of the statement's poll.
    int run_statements(int count, void (*before_statement)(int number)) {
        statements = count;
        press = before_statement;
        return run::run_program([] {
            for (int number = 1; number <= statements; ++number) {
                press(number);
                run::statement_poll();
                trace += std::to_string(number) + ";";
                ++statements_run;
            }
        });
    }

    platform::FakeProcess host;
    FakeKeyboard fake;
    platform::UseFake<platform::Process> host_in_use{host};
    platform::UseFake<platform::Keyboard> keyboard_in_use{fake};
    inline static FakeKeyboard* keys = nullptr;
    inline static std::string trace;
    inline static int statements = 0;
    inline static int statements_run = 0;
    inline static void (*press)(int) = nullptr;
};

TEST_F(Poll, NoKeyChangesNothing) {
    EXPECT_EQ(run_statements(100, [](int) {}), 0);
    EXPECT_EQ(statements_run, 100);
    EXPECT_EQ(keys->installs, 1);
    EXPECT_EQ(keys->waits, 0);
    EXPECT_EQ(keys->discards, 0);
    // The end of the run takes the hook out.
    EXPECT_EQ(keys->removals, 1);
    EXPECT_FALSE(keys->installed);
}

TEST_F(Poll, BreakIsTakenBeforeTheNextStatement) {
    EXPECT_EQ(run_statements(5,
                             [](int number) {
                                 if (number == 2) keys->type("abc");
                                 if (number == 3) keys->press_break();
                             }),
              interrupted_status);
    EXPECT_EQ(trace, "1;2;");
    // The break report discards the keys typed ahead first.
    EXPECT_EQ(keys->discards, 1);
    EXPECT_EQ(keys->requests().type_ahead_count(), 0u);
    EXPECT_EQ(keys->removals, 1);
}

TEST_F(Poll, AnyKeyEndsAPauseAndIsSwallowed) {
    keys->during_waits = {FakeKeyboard::typed("x")};
    EXPECT_EQ(run_statements(3, [](int number) {
                  if (number == 2) keys->type("\x13");
              }),
              0);
    EXPECT_EQ(trace, "1;2;3;");
    EXPECT_EQ(keys->waits, 1);
    EXPECT_EQ(keys->requests().type_ahead_count(), 0u);
}

TEST_F(Poll, KeysThatDoNotEndAPause) {
    // A second pause key and the echo key leave the pause in force.
    keys->during_waits = {FakeKeyboard::typed("\x13"), FakeKeyboard::typed("\x10"), FakeKeyboard::typed("y")};
    EXPECT_EQ(run_statements(2, [](int number) {
                  if (number == 1) keys->type("\x13");
              }),
              0);
    EXPECT_EQ(keys->waits, 3);
    EXPECT_FALSE(keys->requests().take_echo_toggle());
}

TEST_F(Poll, BreakWhilePausedEndsThePauseOnlyASecondBreaks) {
    keys->during_waits = {FakeKeyboard::break_key()};
    EXPECT_EQ(run_statements(6,
                             [](int number) {
                                 if (number == 2) keys->type("\x13");
                                 if (number == 4) keys->press_break();
                             }),
              interrupted_status);
    EXPECT_EQ(trace, "1;2;3;");
    EXPECT_EQ(keys->waits, 1);
}

TEST_F(Poll, HostEndRequestEndsAPauseWithABreak) {
    keys->during_waits = {FakeKeyboard::end_request()};
    EXPECT_EQ(run_statements(3, [](int number) {
                  if (number == 2) keys->type("\x13");
              }),
              interrupted_status);
    EXPECT_EQ(trace, "1;");
}

TEST_F(Poll, EchoKeyTwiceSwitchesOnAndOff) {
    EXPECT_EQ(run_statements(3, [](int number) {
                  if (number < 3) keys->type("\x10");
              }),
              0);
    EXPECT_EQ(trace, "1;2;3;");
    EXPECT_FALSE(keys->requests().take_echo_toggle());
    EXPECT_EQ(keys->waits, 0);
}

TEST_F(Poll, RequestsAreHandledEchoPauseBreak) {
    // All three at once: the pause is switched on before the break clears it, so
    // the run ends without waiting. Handled the other way round, it would wait.
    EXPECT_EQ(run_statements(3, [](int number) {
                  if (number == 2) {
                      keys->press_break();
                      keys->type("\x10\x13");
                  }
              }),
              interrupted_status);
    EXPECT_EQ(trace, "1;");
    EXPECT_EQ(keys->waits, 0);
    EXPECT_FALSE(keys->requests().take_echo_toggle());
    EXPECT_FALSE(keys->requests().paused());
}

TEST_F(Poll, InterruptCharacterTypedAsAKeyDoesNothing) {
    // With the terminal's interrupt key moved elsewhere, Ctrl-C is a byte like any
    // other: it waits in the type-ahead buffer and nothing reads it.
    EXPECT_EQ(run_statements(3, [](int number) {
                  if (number == 2) keys->type("\x03");
              }),
              0);
    EXPECT_EQ(trace, "1;2;3;");
    EXPECT_EQ(keys->requests().type_ahead_count(), 1u);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(TypeAhead, HoldsFifteenKeys) {
    platform::KeyRequests requests;
    requests.key_bytes(bytes_of("abcdefghijklmnopqrst"));
    EXPECT_EQ(requests.type_ahead_count(), 15u);
    requests.discard_type_ahead();
    EXPECT_EQ(requests.type_ahead_count(), 0u);
}

std::string kept_of(const platform::KeyRequests& requests) {
    std::span<const std::uint8_t> kept = requests.kept();
    return {kept.begin(), kept.end()};
}

TEST(TypeAhead, KeepsForTheNextProgramEveryKeyThatIsNotTheProgramsOwn) {
    platform::KeyRequests requests;
    // The pause key, the key that ends the pause (with the rest of its piece) and
    // the echo key are the program's; the rest is kept in order, also past the
    // full buffer and its discard.
    requests.key_bytes(bytes_of("ab\x13"));
    requests.key_bytes(bytes_of("cd"));
    requests.key_bytes(bytes_of("e\x10" "fghijklmnopqrstuvw"));
    requests.break_key();
    requests.discard_type_ahead();
    EXPECT_EQ(requests.type_ahead_count(), 0u);
    EXPECT_EQ(kept_of(requests), "abefghijklmnopqrstuvw");
    // Keys typed after the discard answer the key prompt: they are the program's.
    requests.key_bytes(bytes_of("y"));
    requests.answer_with_type_ahead();
    EXPECT_EQ(kept_of(requests), "abefghijklmnopqrstuvw");
    requests.forget_kept();
    EXPECT_EQ(kept_of(requests), "");
}

// The prompt's read on every host: what came before it does not count, and what
// came since answers it in one order.
TEST(KeyPrompt, AnswersWithTheEndRequestThenTheBreakKeyThenAKeyTypedSinceTheDiscard) {
    using platform::PromptAnswer;
    struct Case {
        const char* name;
        const char* typed;
        bool break_key;
        bool end_request;
        std::optional<PromptAnswer> answer;
        std::size_t type_ahead_after;
    };
    const Case cases[] = {
        {"nothing yet", "", false, false, std::nullopt, 0},
        {"a key", "y", false, false, PromptAnswer::key, 0},
        {"the break key before a key", "y", true, false, PromptAnswer::key, 1},
        {"the end request before both", "y", true, true, PromptAnswer::end_request, 1},
    };
    for (const Case& c : cases) {
        platform::KeyRequests requests;
        // Before the read: a key the discard kept for the next program, a pause and
        // a break, none of which answers.
        requests.key_bytes(bytes_of("a\x13"));
        requests.break_key();
        requests.discard_type_ahead();
        requests.begin_prompt_read();
        EXPECT_FALSE(requests.paused()) << c.name;
        requests.key_bytes(bytes_of(c.typed));
        if (c.break_key) requests.break_key();
        if (c.end_request) requests.end_request();
        EXPECT_EQ(requests.prompt_answer(), c.answer) << c.name;
        EXPECT_EQ(requests.type_ahead_count(), c.type_ahead_after) << c.name;
        // The key that answered is the program's: it never reaches the next program.
        EXPECT_EQ(kept_of(requests), c.type_ahead_after == 0 ? "a" : std::string("a") + c.typed) << c.name;
    }
}

TEST(EchoKey, PressesBeforeOnePollSwitchWhenOdd) {
    // Pressed while a statement runs long (the interpreter's copy), each press is
    // a switch of its own.
    for (std::string_view presses : {"\x10", "\x10\x10", "a\x10" "b\x10" "c\x10"}) {
        platform::KeyRequests requests;
        requests.key_bytes(bytes_of(presses));
        EXPECT_EQ(requests.take_echo_toggle(), std::count(presses.begin(), presses.end(), '\x10') % 2 == 1) << presses;
        EXPECT_FALSE(requests.take_echo_toggle());
    }
}

TEST(TypeAhead, KeysTypedWhileTheHookWasOutAreNoRequests) {
    platform::KeyRequests requests;
    requests.keys_typed_before(bytes_of("\x13\x10x"));
    EXPECT_EQ(requests.type_ahead_count(), 3u);
    EXPECT_FALSE(requests.take_pause());
    EXPECT_FALSE(requests.take_echo_toggle());
    EXPECT_FALSE(requests.paused());
}

TEST_F(Poll, HookIsOutAroundAChildAndBackAfterwards) {
    EXPECT_EQ(run_statements(4,
                             [](int number) {
                                 if (number != 3) return;
                                 run::remove_keyboard_hook();
                                 EXPECT_FALSE(keys->installed);
                                 run::restore_keyboard_hook();
                                 EXPECT_TRUE(keys->installed);
                             }),
              0);
    EXPECT_EQ(trace, "1;2;3;4;");
    EXPECT_EQ(keys->installs, 2);
    EXPECT_EQ(keys->removals, 2);
}

TEST_F(Poll, HostEndRequestDuringAChildIsTakenAfterIt) {
    EXPECT_EQ(run_statements(4,
                             [](int number) {
                                 if (number != 2) return;
                                 run::remove_keyboard_hook();
                                 keys->press(FakeKeyboard::end_request());
                                 run::restore_keyboard_hook();
                             }),
              interrupted_status);
    EXPECT_EQ(trace, "1;");
}

TEST_F(Poll, PromptCountsOnlyKeysAfterItsDelay) {
    keys->install_hook(run::detail::event_pending);
    keys->type("ab");
    keys->press_break();
    keys->during_prompt_delay = {FakeKeyboard::typed("c")};
    keys->during_waits = {FakeKeyboard::typed("d")};
    EXPECT_TRUE(run::wait_for_prompt_key());
    EXPECT_EQ(keys->prompt_delays, 1);
    EXPECT_EQ(keys->discards, 1);
    EXPECT_EQ(keys->prompt_reads, 1);
    EXPECT_EQ(keys->requests().type_ahead_count(), 0u);
    EXPECT_TRUE(keys->during_waits.empty());
}

TEST_F(Poll, PromptEndsOnAHostEndRequest) {
    struct Case {
        const char* name;
        std::vector<FakeKeyboard::Event> during_delay;
        std::deque<FakeKeyboard::Event> during_read;
    } cases[] = {
        {"before the delay ends", {FakeKeyboard::end_request()}, {}},
        {"while it reads", {}, {FakeKeyboard::end_request()}},
    };
    for (const Case& c : cases) {
        FakeKeyboard fresh;
        platform::UseFake fresh_in_use(fresh);
        fresh.during_prompt_delay = c.during_delay;
        fresh.during_waits = c.during_read;
        EXPECT_FALSE(run::wait_for_prompt_key()) << c.name;
    }
}

}  // namespace
}  // namespace tw
