#pragma once
// What the wait for a child does about the run's requests, the same on every host
// and a function of time and requests alone: an end request goes on to the child
// at once; a break, while the keyboard is the program's, only once the child has
// stayed busy for the break's grace after it, for a copy is left its work; a child
// that was passed one and has not ended after the end's grace is ended outright.

#include <chrono>
#include <optional>

namespace tw::platform {

using WaitClock = std::chrono::steady_clock;

// A child passed an end request or a break has this long to end before it is ended.
inline constexpr std::chrono::milliseconds child_end_grace{1500};
// A break key leaves the child its work; one still busy this long after is passed it.
inline constexpr std::chrono::milliseconds child_break_grace{5000};

class ChildEscalation {
public:
    enum class Step { wait, pass_end, pass_break, end };

    explicit ChildEscalation(bool keyboard_is_programs) : breaks_passed_on_(keyboard_is_programs) {}

    // The step to take at `now` about the requests as they stand; each request is
    // acted on once.
    Step step(WaitClock::time_point now, bool end_requested, bool break_requested) {
        if (!passed_on_) {
            if (end_requested) return passing(now, Step::pass_end);
            if (breaks_passed_on_ && break_requested) {
                if (pass_break_at_ == never) pass_break_at_ = now + child_break_grace;
                else if (now >= pass_break_at_) return passing(now, Step::pass_break);
            }
        } else if (end_at_ != never && now >= end_at_) {
            end_at_ = never;
            return Step::end;
        }
        return Step::wait;
    }

    // When the next step may be due without a new request; nothing when only the
    // child's end or a request can change it.
    std::optional<WaitClock::time_point> next_step() const {
        WaitClock::time_point next = end_at_ != never ? end_at_ : passed_on_ ? never : pass_break_at_;
        if (next == never) return std::nullopt;
        return next;
    }

    // The child was passed an end request or a break.
    bool passed_on() const { return passed_on_; }

private:
    Step passing(WaitClock::time_point now, Step step) {
        passed_on_ = true;
        end_at_ = now + child_end_grace;
        return step;
    }

    static constexpr WaitClock::time_point never = WaitClock::time_point::max();

    bool breaks_passed_on_;
    bool passed_on_ = false;
    WaitClock::time_point pass_break_at_ = never;
    WaitClock::time_point end_at_ = never;
};

}  // namespace tw::platform
