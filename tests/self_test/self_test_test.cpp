// The self-test runner's protocol as a step body sees it, driven frame by frame without a window:
// when a body is called, what is recorded, the settle frames after scripted input, the time
// limit, and the report; then the case support readers over a real App.
#include "self_test/self_test.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/frame/upkeep.h"
#include "app/input/input_events.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"
#include "self_test/self_test_steps.h"
#include "app/shell/frame_loop.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct Harness {
    App app{RepaintNotifier{}};
    FrameHooks hooks;
    SelfTestRun* run = nullptr;
    fs::path report;
    int frames = 0;

    Harness(std::vector<Step> steps, const fs::path& dir) : report(dir / "report.txt") {
        auto owned = std::make_unique<SelfTestRun>(std::move(steps), report, dir, dir);
        run = owned.get();
        install_self_test(app, hooks, std::move(owned));
    }
    // One frame: the input hook, then the runner's step, as the frame loop calls them.
    FrameInput frame() {
        FrameInput input;
        input.events.push_back(InputEvent::typed("user"));  // the user's own typing
        if (hooks.raw_input) hooks.raw_input(input);
        FrameContext ctx;
        ctx.frame_number = std::uint64_t(++frames);
        std::unique_ptr<ScriptedRun> taken = std::move(scripted_run(app));
        taken->frame(app, ctx);
        scripted_run(app) = std::move(taken);
        quit = ctx.quit;
        return input;
    }
    bool quit = false;
};

TEST(SelfTestRunner, RecordsEachVerdictAtOnceAndResetsTheStepContext) {
    test::ScratchDir dir("selftest");
    std::vector<std::pair<std::uint32_t, std::uint64_t>> seen;  // calls and phase on each call
    auto note = [&seen](SelfTest& t) { seen.emplace_back(t.calls, t.phase); };
    std::vector<Step> steps = {
        {"passes on its second call", [note](StepResult& r, App&, SelfTest& t) {
             note(t);
             t.phase = 7;
             r = t.calls == 2 ? StepResult::pass() : StepResult::wait();
         }},
        {"fails", [note](StepResult& r, App&, SelfTest& t) {
             note(t);
             t.phase = 3;
             r = step_outcome(false, "seen \"x\"");
         }},
        {"skips", [note](StepResult& r, App&, SelfTest& t) {
             note(t);
             r = StepResult::skip("QUORVEL_SELFTEST_SSH is not set");
         }},
    };
    Harness h(std::move(steps), dir.path());
    for (int i = 0; i < 10 && !h.quit; ++i) h.frame();
    ASSERT_TRUE(h.quit);
    // Every step starts at call 1 and phase 0, whatever the step before left there.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{1, 0}, {2, 7}, {1, 0}, {1, 0}}));
    ASSERT_EQ(h.run->records().size(), 3u);
    EXPECT_EQ(h.run->records()[0].verdict, "PASS");
    EXPECT_EQ(h.run->records()[0].message, "");
    EXPECT_EQ(h.run->records()[1].verdict, "FAIL");
    EXPECT_EQ(h.run->records()[1].message, "seen \"x\"");
    EXPECT_EQ(h.run->records()[2].verdict, "SKIP");
    EXPECT_TRUE(h.run->failed());
    EXPECT_EQ(*h.app.frame.exit_code, 1);
    std::ifstream in(h.report);
    const std::string report((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(report.find("FAIL  fails: seen \"x\""), std::string::npos) << report;
    EXPECT_NE(report.find("SKIP  skips: QUORVEL_SELFTEST_SSH is not set"), std::string::npos) << report;
    EXPECT_NE(report.find("1 passed, 1 failed, 1 skipped"), std::string::npos) << report;
}

TEST(SelfTestRunner, AllPassingEndsWithExitCodeZero) {
    test::ScratchDir dir("selftest");
    Harness h({{"one", [](StepResult& r, App&, SelfTest&) { r = StepResult::pass(); }}}, dir.path());
    *h.app.frame.exit_code = 5;
    for (int i = 0; i < 5 && !h.quit; ++i) h.frame();
    ASSERT_TRUE(h.quit);
    EXPECT_EQ(*h.app.frame.exit_code, 0);
}

TEST(SelfTestRunner, QueuedInputReplacesTheUsersAndTheBodyWaitsTwoFramesAfterIt) {
    test::ScratchDir dir("selftest");
    std::vector<int> called_at;
    Harness* hp = nullptr;
    std::vector<Step> steps = {{"types", [&](StepResult& r, App&, SelfTest& t) {
                                    called_at.push_back(hp->frames);
                                    if (t.calls == 1) {
                                        t.type_text("ab");
                                        t.press_key(Key::S, ctrl_mods());
                                        r = StepResult::wait();
                                    } else {
                                        r = StepResult::pass();
                                    }
                                }}};
    Harness h(std::move(steps), dir.path());
    hp = &h;
    std::vector<FrameInput> inputs;
    for (int i = 0; i < 12 && !h.quit; ++i) inputs.push_back(h.frame());
    // Frame 1 queues three frames of input, delivered in frames 2, 3 and 4; the body is called
    // again only in the second frame after the last delivery.
    EXPECT_EQ(called_at, (std::vector<int>{1, 6}));
    ASSERT_GE(inputs.size(), 4u);
    auto texts = [](const FrameInput& in) {
        std::string out;
        for (const InputEvent& e : in.events) {
            if (e.kind == InputKind::Text) out += e.text;
        }
        return out;
    };
    EXPECT_EQ(texts(inputs[0]), "");  // the user's typing never reaches the window
    EXPECT_EQ(texts(inputs[1]), "a");
    EXPECT_EQ(texts(inputs[2]), "b");
    // Besides the mark that the window has the focus, the frame holds the key and its release.
    std::vector<InputEvent> keys;
    for (const InputEvent& e : inputs[3].events) {
        if (e.kind != InputKind::Focus) keys.push_back(e);
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].kind == InputKind::Key && keys[0].pressed);
    EXPECT_FALSE(keys[1].pressed);
    EXPECT_TRUE(inputs[3].modifiers.ctrl && inputs[3].modifiers.command);
    EXPECT_FALSE(inputs[4].modifiers.ctrl);  // released once the scripted frames are over
}

TEST(SelfTestRunner, InputQueuedWithAVerdictIsDiscarded) {
    test::ScratchDir dir("selftest");
    std::size_t queue_at_second = 99;
    std::vector<Step> steps = {
        {"queues and passes", [](StepResult& r, App&, SelfTest& t) {
             t.type_text("xyz");
             r = StepResult::pass();
         }},
        {"sees an empty queue", [&](StepResult& r, App&, SelfTest& t) {
             queue_at_second = t.input_queue.size();
             r = StepResult::pass();
         }},
    };
    Harness h(std::move(steps), dir.path());
    std::string delivered;
    for (int i = 0; i < 6 && !h.quit; ++i) {
        for (const InputEvent& e : h.frame().events) delivered += e.text;
    }
    EXPECT_EQ(queue_at_second, 0u);
    EXPECT_EQ(delivered, "");
}

// The limits stretch by the machine's slowdown (a loaded machine, a sanitizer build), and a step
// that runs out of time says so: the runner's own limit of 20 s, and a body's own limit.
TEST(SelfTestRunner, AStepStillWaitingAfterTwentySecondsTimesOut) {
    for (const double slowdown : {1.0, 2.5}) {
        SCOPED_TRACE(slowdown);
        test::ScratchDir dir("selftest");
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kStepTimeLimit * slowdown);
        int calls = 0;
        std::vector<Step> steps = {{"waits for ever", [&](StepResult& r, App&, SelfTest& t) {
                                        ++calls;
                                        // Exactly at the limit the step is still waiting: set the
                                        // start so that the next call is well past it.
                                        if (t.calls == 1) t.step_started -= limit - std::chrono::seconds(1);
                                        if (t.calls == 2) t.step_started -= std::chrono::seconds(2);
                                        r = StepResult::wait();
                                    }},
                                   {"next", [](StepResult& r, App&, SelfTest&) { r = StepResult::pass(); }}};
        Harness h(std::move(steps), dir.path());
        h.run->machine_slowdown = [slowdown] { return slowdown; };
        for (int i = 0; i < 6 && !h.quit; ++i) h.frame();
        EXPECT_EQ(calls, 2);
        ASSERT_EQ(h.run->records().size(), 2u);
        EXPECT_EQ(h.run->records()[0].verdict, "FAIL");
        EXPECT_EQ(h.run->records()[0].message, slowdown == 1.0 ? "timed out after 20 s" : "timed out after 50 s");
        EXPECT_EQ(h.run->records()[1].verdict, "PASS");
    }
}

TEST(SelfTestRunner, AStepFailedAtItsOwnLimitSaysItRanOutOfTime) {
    for (const double slowdown : {1.0, 3.0}) {
        SCOPED_TRACE(slowdown);
        test::ScratchDir dir("selftest");
        std::vector<double> seen_at;  // the seconds since the step began at each call
        std::vector<Step> steps = {{"histogram", [&](StepResult& r, App&, SelfTest& t) {
                                        // A call 6 s into the step, then one 16 s into it.
                                        t.step_started -= std::chrono::seconds(t.calls == 1 ? 6 : 10);
                                        seen_at.push_back(std::chrono::duration<double>(t.since_step()).count());
                                        r = t.after(5) ? StepResult::fail("histogram not done") : StepResult::wait();
                                    }},
                                   {"fails at once", [](StepResult& r, App&, SelfTest& t) {
                                        t.step_started -= std::chrono::seconds(30);
                                        r = StepResult::fail("no window");
                                    }}};
        Harness h(std::move(steps), dir.path());
        h.run->machine_slowdown = [slowdown] { return slowdown; };
        for (int i = 0; i < 6 && !h.quit; ++i) h.frame();
        ASSERT_EQ(h.run->records().size(), 2u);
        // 6 s pass the limit of 5 s on a quiet machine; three times as slow, only 16 s do.
        ASSERT_EQ(seen_at.size(), slowdown == 1.0 ? 1u : 2u);
        EXPECT_EQ(h.run->records()[0].verdict, "FAIL");
        EXPECT_EQ(h.run->records()[0].message,
                  fmt::format("histogram not done (out of time after {:.1f} s)", seen_at.back()));
        // A failure that asked for no limit is reported as it is.
        EXPECT_EQ(h.run->records()[1].message, "no window");
    }
}

// Holds and pauses (a caption shown for 1.5 s) are the clock's, whatever the machine's slowdown.
TEST(SelfTestRunner, HoldsKeepTheirLengthOnABusyMachine) {
    SelfTest t;
    t.slowdown = 4;
    t.step_started = t.phase_clock = SelfTest::Clock::now() - std::chrono::seconds(2);
    EXPECT_TRUE(t.held(1.5));
    EXPECT_TRUE(t.held_phase(1.5));
    EXPECT_FALSE(t.after(1.5));
    EXPECT_FALSE(t.after_phase(1.5));
    EXPECT_FALSE(t.out_of_time);
    EXPECT_TRUE(t.after(0.4));
    EXPECT_TRUE(t.out_of_time);
}

TEST(SelfTestRunner, EndOfFrameKeepsTheSlowestFrameAndTheCopies) {
    test::ScratchDir dir("selftest");
    SelfTestRun run({}, dir.path() / "r.txt", dir.path(), dir.path());
    run.skip_frame_time = false;
    run.end_frame(12.5f, {"a"});
    run.skip_frame_time = true;  // a frame that encoded a screenshot
    run.end_frame(900.0f, {"b", "c"});
    run.end_frame(std::numeric_limits<float>::quiet_NaN(), {});
    EXPECT_FLOAT_EQ(run.slowest_frame_ms, 12.5f);
    EXPECT_FALSE(run.skip_frame_time);
    EXPECT_EQ(run.context().copied_texts, (std::vector<std::string>{"a", "b", "c"}));
}

// The hook keeps the user's keys, text and pointer away from the scripted window, keeps window
// events, and marks the window focused even after the desktop took the focus away; the step's
// own events follow.
TEST(SelfTestInputHook, DropsTheUsersInputAndMarksTheWindowFocused) {
    test::ScratchDir dir("selftest");
    SelfTestRun run({}, dir.path() / "r.txt", dir.path(), dir.path());
    run.context().type_text("x");
    FrameInput input;
    input.events.push_back(InputEvent::key_press(Key::A));
    input.events.push_back(InputEvent::typed("typed by the user"));
    InputEvent lost = InputEvent::simple(InputKind::Focus);
    lost.pressed = false;
    input.events.push_back(lost);
    InputEvent moved = InputEvent::simple(InputKind::PointerMoved);
    input.events.push_back(moved);
    run.input_hook(input);
    EXPECT_TRUE(window_focused(&input, false));
    std::vector<InputKind> kinds;
    for (const InputEvent& e : input.events) kinds.push_back(e.kind);
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds[0], InputKind::Focus) << "the desktop's focus event stays";
    EXPECT_FALSE(input.events[0].pressed);
    EXPECT_EQ(kinds[1], InputKind::Focus);
    EXPECT_TRUE(input.events[1].pressed);
    for (std::size_t i = 2; i < kinds.size(); ++i) EXPECT_NE(kinds[i], InputKind::PointerMoved);
    EXPECT_EQ(input.events.back().text, "x") << "the step's own text comes last";
}

// The screen reader case reads what the view stored for screen readers: it passes on a summary
// that names the caret's line and column, fails on one that does not, and is skipped when the
// view built none (no screen reader listens).
TEST(SelfTestScreenReaders, TheCaseReadsTheViewsSummary) {
    test::ScratchDir dir("selftest");
    SelfTestRun run({}, dir.path() / "r.txt", dir.path(), dir.path());
    SelfTest& test = run.context();
    App app([] {});
    app.new_untitled_tab();
    Document& doc = *app.active_document();
    doc.type_text("first line\nsecond\n");
    doc.set_selection(13, 13);
    const Step step = screen_reader_cases().front();
    const auto verdict = [&](std::string summary) {
        // The first call forgets what earlier frames left; the frames after it fill it again.
        test.phase = 0;
        doc.view_summary = "stale";
        StepResult result;
        step.body(result, app, test);
        EXPECT_EQ(result.kind, StepResult::Kind::Wait);
        EXPECT_EQ(doc.view_summary, "");
        doc.view_summary = std::move(summary);
        test.step_started = SelfTest::Clock::now() - std::chrono::seconds(3);
        step.body(result, app, test);
        return result.kind;
    };
    EXPECT_EQ(verdict("3 rows; Ln 2, Col 3; first: first line; selection none"), StepResult::Kind::Pass);
    EXPECT_EQ(verdict("3 rows; Ln 1, Col 1; first: first line; selection none"), StepResult::Kind::Fail);
    EXPECT_EQ(verdict("0 rows; Ln 2, Col 3; first: ; selection none"), StepResult::Kind::Fail);
    EXPECT_EQ(verdict(""), StepResult::Kind::Skip);
}

// The extent of the vertices of one colour in the foreground layer of the last frame.
struct Extent {
    float top = 1e9f, bottom = -1e9f, left = 1e9f, right = -1e9f;
    bool any() const { return bottom >= top; }
};
Extent vertices_of(ImU32 colour) {
    Extent e;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col != colour) continue;
            e.top = std::min(e.top, v.pos.y), e.bottom = std::max(e.bottom, v.pos.y);
            e.left = std::min(e.left, v.pos.x), e.right = std::max(e.right, v.pos.x);
        }
    }
    return e;
}

TEST(SelfTestOverlay, TheTitleCardWinsAndALongCaptionGrowsUpwards) {
    test::ScratchDir dir("selftest");
    test::HeadlessUi ui(1000, 700);
    SelfTestRun run({}, dir.path() / "r.txt", dir.path(), dir.path());
    const ImU32 card = IM_COL32(11, 13, 19, 240), caption_box = IM_COL32(15, 19, 27, 242),
                accent = IM_COL32(45, 212, 191, 255);

    run.title = "Quorvel";
    run.caption = "under the card";
    ui.frame([&] { draw_run_overlay(run); });
    const Extent filled = vertices_of(card);
    ASSERT_TRUE(filled.any());
    EXPECT_FLOAT_EQ(filled.top, 0);
    EXPECT_FLOAT_EQ(filled.bottom, 700);
    EXPECT_FALSE(vertices_of(caption_box).any()) << "only the title card with both";
    EXPECT_TRUE(vertices_of(accent).any()) << "the accent line, also without lines under the title";

    run.title.reset();
    run.caption = "short";
    ui.frame([&] { draw_run_overlay(run); });
    const Extent one_line = vertices_of(caption_box);
    ASSERT_TRUE(one_line.any());
    std::string long_text;
    for (int i = 0; i < 40; ++i) long_text += "a caption that goes on ";
    run.caption = long_text;
    ui.frame([&] { draw_run_overlay(run); });
    const Extent wrapped = vertices_of(caption_box);
    ASSERT_TRUE(wrapped.any());
    EXPECT_NEAR(one_line.bottom, 700 - 64, 0.5f);
    EXPECT_NEAR(wrapped.bottom, 700 - 64, 0.5f) << "the bottom edge stays put";
    EXPECT_LT(wrapped.top, one_line.top - 22) << "several lines: the box grows upwards";
    EXPECT_LE(wrapped.right - wrapped.left, 1000 - 160 + 40 + 1) << "wrapped at the window width less 160";
}

TEST(SelfTestSteps, SetupComesFirstThenTheFirstStartCase) {
    const std::vector<Step> steps = self_test_step_list();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0].name, "setup test files");
    EXPECT_EQ(steps[1].name, "first start: the page over the empty document, gone while it has text");
    // A case is named once, so that its report line and a listed failure point at it alone; the
    // generic steps that open a fixture or bring its tab back may come twice.
    std::set<std::string> names;
    for (const Step& s : steps) {
        if (s.name.starts_with("open ") || s.name.starts_with("back to ")) continue;
        EXPECT_TRUE(names.insert(s.name).second) << "two steps named " << s.name;
    }
}

TEST(SelfTestSteps, SelectingKeepsTheSetupAndTheNamedSteps) {
    auto step = [](std::string name) { return Step{std::move(name), {}}; };
    std::vector<Step> all = {step("setup test files"), step("follow one"), step("archive two"), step("other")};
    auto names = [](const std::vector<Step>& steps) {
        std::vector<std::string> out;
        for (const Step& s : steps) out.push_back(s.name);
        return out;
    };
    EXPECT_EQ(names(select_steps(all, "")).size(), 4u);
    EXPECT_EQ(names(select_steps(all, "follow|archive")),
              (std::vector<std::string>{"setup test files", "follow one", "archive two"}));
    EXPECT_EQ(names(select_steps(all, "nothing")), (std::vector<std::string>{"setup test files"}));
}

TEST(CaseSupport, QuotedTextsEscapeWhatAMessageCannotShow) {
    EXPECT_EQ(quote_text("a\nb\t\"c\"\\"), "\"a\\nb\\t\\\"c\\\"\\\\\"");
    EXPECT_EQ(quote_text(std::string("\x01\xff", 2)), "\"\\u{1}\xEF\xBF\xBD\"");
    EXPECT_EQ(some_quote_text(std::nullopt), "None");
    EXPECT_EQ(some_quote_text(std::string("x")), "Some(\"x\")");
}

TEST(CaseSupport, TabTextByNameTakesTheFirstReadyTab) {
    App app(RepaintNotifier{});
    auto add = [&app](std::string name, std::string text, bool ready) {
        auto doc = Document::new_untitled(++app.tab_counters.next_document_id, app.tabs.size() + 1);
        doc->name = std::move(name);
        doc->replace_range(0, 0, text, EditKind::Typing);
        if (!ready) doc->load_state.phase = LoadPhase::Loading;
        app.tabs.push_back(std::move(doc));
    };
    add("a.log", "loading\n", false);
    add("a.log", "first\n", true);
    add("a.log", "second\n", true);
    add("merge-", "", true);
    add("merge", "", true);
    add("merge-b.log", "", true);
    EXPECT_EQ(tab_text_by_name(app, "a.log"), std::optional<std::string>("first\n"));
    EXPECT_EQ(tab_text_by_name(app, "b.log"), std::nullopt);
    EXPECT_EQ(merge_tab_ids(app), (std::vector<std::uint64_t>{app.tabs[3]->id(), app.tabs[5]->id()}));
}

TEST(CaseSupport, GeneratedFixtureLines) {
    std::string text;
    task_log_lines(10, {0, 61, 3599}, text);
    EXPECT_EQ(text,
              "2024-05-01 10:00:00 INFO task 0 done\n"
              "2024-05-01 10:01:01 INFO task 61 done\n"
              "2024-05-01 10:59:59 INFO task 3599 done\n");
    EXPECT_EQ(json_row_lines(7, 9), (std::vector<std::string>{
                                        R"({"id": 7, "name": "row 000007", "tags": ["alpha", "beta"]})",
                                        R"({"id": 8, "name": "row 000008", "tags": ["alpha", "beta"]})"}));
}

}  // namespace
}  // namespace quorvel
