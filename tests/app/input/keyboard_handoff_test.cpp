// The keyboard hand-off: how long the input typed after a chord waits for the field the chord
// asked to take the keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "app/input/keyboard_handoff.h"

namespace quorvel {
namespace {

TEST(KeyboardHandOff, InputWaitsUntilTheFrameAfterTheFieldHoldsTheKeyboard) {
    using Field = std::optional<unsigned>;
    const Field none;
    const Field document_field = 7u;  // a field that had the keyboard before the chord
    const Field new_field = 9u;
    struct Step {
        std::uint64_t next_frame;
        Field active;  // the field with the keyboard as the last frame ended
        bool held;
    };
    struct Case {
        const char* what;
        Field at_claim;
        std::vector<Step> steps;  // after a claim in frame 10
    };
    const std::vector<Case> cases = {
        {"nothing had the keyboard; the field takes it in frame 11",
         none,
         {{11, none, true}, {12, new_field, false}, {13, new_field, false}}},
        {"a field placed a frame late",
         none,
         {{11, none, true}, {12, none, true}, {13, new_field, false}}},
        {"another field still has the keyboard until the new one takes it",
         document_field,
         {{11, document_field, true}, {12, document_field, true}, {13, new_field, false}}},
        {"the same field asked again has it back two frames on",
         new_field,
         {{11, new_field, true}, {12, new_field, true}, {13, new_field, false}}},
        {"a field that never takes the keyboard gives the input back",
         none,
         {{11, none, true}, {18, none, true}, {19, none, false}, {20, none, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyboardHandOff handoff;
        EXPECT_FALSE(handoff.hold(10, none)) << "no claim, nothing waits";
        handoff.claim(10, c.at_claim);
        for (const Step& s : c.steps) EXPECT_EQ(handoff.hold(s.next_frame, s.active), s.held) << "frame " << s.next_frame;
        EXPECT_FALSE(handoff.claimed());
    }
}

// A field asked again in a later frame (its window placed itself late) waits for that ask, but
// a field asked in every frame cannot hold the input beyond the bound.
TEST(KeyboardHandOff, AsksAgainExtendTheWaitUpToTheBound) {
    KeyboardHandOff handoff;
    handoff.claim(10, std::nullopt);
    EXPECT_TRUE(handoff.hold(11, std::nullopt));
    handoff.claim(11, std::nullopt);
    EXPECT_TRUE(handoff.hold(12, 9u)) << "asked in the frame just run";
    EXPECT_FALSE(handoff.hold(13, 9u));

    KeyboardHandOff stuck;
    std::uint64_t frame = 10;
    for (; frame < 10 + KeyboardHandOff::kMaxFrames; ++frame) {
        stuck.claim(frame, std::nullopt);
        EXPECT_TRUE(stuck.hold(frame + 1, std::nullopt));
    }
    stuck.claim(frame, std::nullopt);
    EXPECT_FALSE(stuck.hold(frame + 1, std::nullopt));
}

// The input waits while a copy or cut is on its way to the clipboard, and no longer than the
// bound when one never arrives.
TEST(ClipboardJobs, InputWaitsForEveryJobWithinTheBound) {
    using namespace std::chrono_literals;
    const ClipboardJobs::Clock::time_point t0{};
    ClipboardJobs jobs;
    EXPECT_FALSE(jobs.hold(t0));
    jobs.ended();  // a copy text sent by no job (the status bar's own copy) changes nothing
    EXPECT_FALSE(jobs.hold(t0));

    jobs.started(t0);
    jobs.started(t0 + 1s);
    EXPECT_TRUE(jobs.hold(t0 + 2s));
    jobs.ended();
    EXPECT_TRUE(jobs.hold(t0 + 2s)) << "one job still runs";
    jobs.ended();
    EXPECT_FALSE(jobs.hold(t0 + 2s));

    // The bound counts from the first job of a run: one started later does not extend it.
    jobs.started(t0 + 10s);
    jobs.started(t0 + 15s);
    EXPECT_TRUE(jobs.hold(t0 + 10s + ClipboardJobs::kMaxWait));
    EXPECT_FALSE(jobs.hold(t0 + 11s + ClipboardJobs::kMaxWait));
    EXPECT_FALSE(jobs.hold(t0 + 12s + ClipboardJobs::kMaxWait)) << "given up, until the jobs have ended";
    jobs.ended();
    jobs.ended();
    jobs.started(t0 + 100s);
    EXPECT_TRUE(jobs.hold(t0 + 101s)) << "a new copy waits again";
}

}  // namespace
}  // namespace quorvel
