// The wait for a child, on a clock the test moves.

#include <gtest/gtest.h>

#include "platform/common/child_wait.hpp"

namespace tw::platform {
namespace {

using Step = ChildEscalation::Step;
using std::chrono::milliseconds;

const WaitClock::time_point start{};

TEST(ChildEscalation, AnEndRequestGoesOnAtOnceAndTheChildIsEndedAfterTheGrace) {
    ChildEscalation wait(true);
    EXPECT_EQ(wait.step(start, false, false), Step::wait);
    EXPECT_EQ(wait.next_step(), std::nullopt);
    EXPECT_EQ(wait.step(start + milliseconds(10), true, false), Step::pass_end);
    EXPECT_TRUE(wait.passed_on());
    EXPECT_EQ(wait.next_step(), start + milliseconds(10) + child_end_grace);
    EXPECT_EQ(wait.step(start + milliseconds(1509), true, true), Step::wait);
    EXPECT_EQ(wait.step(start + milliseconds(1510), true, true), Step::end);
    // Ended once; then only the child's end is waited for.
    EXPECT_EQ(wait.step(start + milliseconds(9000), true, true), Step::wait);
    EXPECT_EQ(wait.next_step(), std::nullopt);
}

TEST(ChildEscalation, ABreakLeavesTheChildItsWorkForTheGrace) {
    ChildEscalation wait(true);
    EXPECT_EQ(wait.step(start, false, true), Step::wait);
    EXPECT_EQ(wait.next_step(), start + child_break_grace);
    EXPECT_EQ(wait.step(start + milliseconds(4999), false, true), Step::wait);
    EXPECT_EQ(wait.step(start + child_break_grace, false, true), Step::pass_break);
    EXPECT_EQ(wait.step(start + child_break_grace + child_end_grace, false, true), Step::end);
}

TEST(ChildEscalation, AnEndRequestDuringABreaksGraceGoesOnAtOnce) {
    ChildEscalation wait(true);
    EXPECT_EQ(wait.step(start, false, true), Step::wait);
    EXPECT_EQ(wait.step(start + milliseconds(100), true, true), Step::pass_end);
    // The end's grace counts from then, and the break is not passed on again.
    EXPECT_EQ(wait.step(start + milliseconds(1599), true, true), Step::wait);
    EXPECT_EQ(wait.step(start + milliseconds(1600), true, true), Step::end);
}

// With the keyboard the child's, the break key is the child's own to take.
TEST(ChildEscalation, ABreakIsNotPassedOnWhileTheKeyboardIsTheChilds) {
    ChildEscalation wait(false);
    EXPECT_EQ(wait.step(start, false, true), Step::wait);
    EXPECT_EQ(wait.step(start + milliseconds(60'000), false, true), Step::wait);
    EXPECT_EQ(wait.next_step(), std::nullopt);
    EXPECT_EQ(wait.step(start + milliseconds(60'001), true, true), Step::pass_end);
}

}  // namespace
}  // namespace tw::platform
