#include "app/input/frame_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);

InputEvent button(bool pressed, Clock::time_point received) {
    InputEvent e = InputEvent::simple(InputKind::PointerButton);
    e.pressed = pressed;
    e.received = received;
    return e;
}

// Two clicks 80 ms apart arrive in one batch while a frame takes 400 ms. The frames that show
// them are dated as the presses arrived, so the toolkit sees them 80 ms apart (a double click),
// and the frame after catches up with the real time.
TEST(ToolkitFrameTime, SlowFramesKeepTheClicksAsFarApartAsTheyArrived) {
    const std::vector<InputEvent> first = {button(true, t0), button(false, t0 + milliseconds(10))};
    const std::vector<InputEvent> second = {button(true, t0 + milliseconds(80)), button(false, t0 + milliseconds(90))};

    // The first frame shows the first click; the second waits.
    const auto a = toolkit_frame_time(t0 + milliseconds(400), t0 - milliseconds(16), first, second);
    EXPECT_EQ(a, t0);
    // A frame that only lets the first release go comes before the second press.
    const auto b = toolkit_frame_time(t0 + milliseconds(800), a, {}, second);
    EXPECT_EQ(b, t0 + milliseconds(80));
    // The frame that shows the second press: still no later than it arrived, and after `b`.
    const auto c = toolkit_frame_time(t0 + milliseconds(1200), b, second, {});
    EXPECT_GT(c, b);
    EXPECT_LT(c - a, milliseconds(100)) << "a double click for the toolkit";
    // With no press shown or waiting, the clock is the real time again.
    EXPECT_EQ(toolkit_frame_time(t0 + milliseconds(1600), c, {}, {}), t0 + milliseconds(1600));
}

TEST(ToolkitFrameTime, TheClockOnlyMovesForwardAndIgnoresUndatedEvents) {
    struct Case {
        const char* what;
        Clock::time_point now, last;
        std::vector<InputEvent> shown;
        Clock::time_point expected;
    };
    const auto step = std::chrono::microseconds(100);
    const std::vector<Case> cases = {
        {"no input: the real time", t0 + milliseconds(5), t0, {}, t0 + milliseconds(5)},
        {"a press older than the last frame", t0 + milliseconds(5), t0, {button(true, t0 - milliseconds(50))}, t0 + step},
        {"a release alone does not date the frame", t0 + milliseconds(5), t0, {button(false, t0 + milliseconds(1))},
         t0 + milliseconds(5)},
        {"an undated press (made by a test or the self-test)", t0 + milliseconds(5), t0, {button(true, {})},
         t0 + milliseconds(5)},
        {"a clock that stands still", t0, t0, {}, t0 + step},
        {"the first press of several", t0 + milliseconds(9), t0,
         {button(true, t0 + milliseconds(2)), button(true, t0 + milliseconds(1))}, t0 + milliseconds(2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolkit_frame_time(c.now, c.last, c.shown, {}), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace quorvel
