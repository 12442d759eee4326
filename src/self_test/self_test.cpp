/*
 * Runs a scripted list of steps inside the live window and reports on them. Before the app handles
 * a frame's input, input_hook takes out the user's own and puts in one queued InputFrame; frame()
 * then calls the current step's body once the queue is empty and the app has settled, and
 * end_frame collects timings and copied texts. Bodies act through the shared SelfTest object, by
 * queuing input or leaving requests that frame() carries out. After the last verdict, frame()
 * writes the report, sets the exit code and asks the app to quit.
 */
#include "self_test/self_test.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <fmt/format.h>
#include <SDL.h>
#include <imgui.h>

#include "app/app.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/shell/window_shell.h"
#include "platform/machine_load.h"

namespace quorvel {

StepResult step_outcome(bool ok, std::string text) {
    return ok ? StepResult::pass() : StepResult::fail(std::move(text));
}

namespace {

double seconds_since(SelfTest::Clock::time_point start) {
    return std::chrono::duration<double>(SelfTest::Clock::now() - start).count();
}

}  // namespace

// A deadline for failing a step, stretched by the machine's load: 5 seconds at a slowdown of 2
// pass after 10. The time noted in out_of_time is what frame() adds to the failure message.
bool SelfTest::after(double seconds) const {
    const double passed = seconds_since(step_started);
    if (passed <= seconds * slowdown) return false;
    out_of_time = passed;
    return true;
}

// Measures from phase_clock but notes the time since the step began. record() doesn't restart
// phase_clock, so a step that relies on it has to set it first.
bool SelfTest::after_phase(double seconds) const {
    if (seconds_since(phase_clock) <= seconds * slowdown) return false;
    out_of_time = seconds_since(step_started);
    return true;
}

// For deliberate pauses: the load doesn't stretch it, and it leaves out_of_time alone, so a later
// failure isn't reported as a timeout.
bool SelfTest::held(double seconds) const { return seconds_since(step_started) > seconds; }

bool SelfTest::held_phase(double seconds) const { return seconds_since(phase_clock) > seconds; }

// Press and release share one InputFrame, so a key costs one frame.
void SelfTest::press_key(Key key, Modifiers modifiers) {
    InputFrame frame;
    frame.modifiers = modifiers;
    frame.events.push_back(InputEvent::key_press(key, modifiers));
    frame.events.push_back(InputEvent::key_release(key, modifiers));
    input_queue.push_back(std::move(frame));
}

// The release goes into a second frame, so the app sees the button held for one frame in between.
void SelfTest::click_at(float x, float y, Modifiers modifiers) {
    InputEvent moved = InputEvent::simple(InputKind::PointerMoved);
    moved.x = x, moved.y = y;
    InputEvent press = InputEvent::simple(InputKind::PointerButton);
    press.button = 0, press.pressed = true, press.x = x, press.y = y, press.modifiers = modifiers;
    InputEvent release = press;
    release.pressed = false;
    input_queue.push_back(InputFrame{{moved, press}, modifiers});
    input_queue.push_back(InputFrame{{release}, modifiers});
}

void SelfTest::type_text(std::string_view text) {
    // One frame per character (a whole UTF-8 sequence), as a typist's keys arrive.
    std::size_t i = 0;
    while (i < text.size()) {
        // The lead byte gives the length of the sequence: 0xC3 starts two bytes, 0xE2 three, 0xF0
        // four. Anything below 0xC0 goes out as a single byte.
        std::size_t n = 1;
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        // A sequence cut off at the end of the text is sent as the bytes that are left, which
        // keeps i within bounds.
        n = std::min(n, text.size() - i);
        input_queue.push_back(InputFrame{{InputEvent::typed(std::string(text.substr(i, n)))}, {}});
        i += n;
    }
}

// Takes four frames: press at the start, move to the midpoint, move to the end, release. The moves
// have frames of their own, so the app sees the pointer travel with the button down.
void SelfTest::drag(float x0, float y0, float x1, float y1, Modifiers modifiers) {
    auto pointer = [&](InputKind kind, float x, float y, bool pressed) {
        InputEvent e = InputEvent::simple(kind);
        e.x = x, e.y = y, e.button = 0, e.pressed = pressed, e.modifiers = modifiers;
        return e;
    };
    input_queue.push_back(InputFrame{{pointer(InputKind::PointerMoved, x0, y0, false),
                                      pointer(InputKind::PointerButton, x0, y0, true)},
                                     modifiers});
    input_queue.push_back(InputFrame{{pointer(InputKind::PointerMoved, (x0 + x1) / 2, (y0 + y1) / 2, false)}, modifiers});
    input_queue.push_back(InputFrame{{pointer(InputKind::PointerMoved, x1, y1, false)}, modifiers});
    input_queue.push_back(InputFrame{{pointer(InputKind::PointerButton, x1, y1, false)}, modifiers});
}

void SelfTest::queue_event(InputEvent event) { input_queue.push_back(InputFrame{{std::move(event)}, {}}); }

void SelfTest::queue_frame(InputFrame frame) { input_queue.push_back(std::move(frame)); }

// The values are positional. The last one is set in each helper that sets Ctrl, the same pairing
// that queue_chord in the benchmark makes.
Modifiers ctrl_mods() { return Modifiers{false, true, false, false, true}; }
Modifiers ctrl_shift_mods() { return Modifiers{false, true, true, false, true}; }
Modifiers ctrl_alt_mods() { return Modifiers{true, true, false, false, true}; }
Modifiers alt_mods() { return Modifiers{true, false, false, false, false}; }
Modifiers shift_mods() { return Modifiers{false, false, true, false, false}; }

SelfTestRun::SelfTestRun(std::vector<Step> steps, std::filesystem::path report_path, std::filesystem::path fixture_dir,
                         std::filesystem::path screenshot_dir)
    : machine_slowdown(&platform::slowdown_now), steps_(std::move(steps)), report_path_(std::move(report_path)) {
    test_.fixture_dir = std::move(fixture_dir);
    test_.screenshot_dir = std::move(screenshot_dir);
    test_.step_started = SelfTest::Clock::now();
    test_.phase_clock = test_.step_started;
    // These point into this object, so that steps can change what the overlay shows. The run must
    // therefore stay at one address.
    test_.caption = &caption;
    test_.title = &title;
    test_.title_lines = &title_lines;
}

void SelfTestRun::record(StepResult::Kind kind, std::string message) {
    // Indexed by the numeric value of StepResult::Kind, so the order here has to follow that enum.
    static constexpr const char* kVerdicts[] = {"PASS", "WAIT", "FAIL", "SKIP"};
    StepRecord rec;
    rec.name = steps_[index_].name;
    rec.verdict = kVerdicts[std::size_t(kind)];
    rec.message = kind == StepResult::Kind::Pass ? std::string() : std::move(message);
    rec.slowest_frame_ms = slowest_frame_ms;
    records_.push_back(std::move(rec));
    // From here on the state is made ready for the next step. Notes, copied texts and frame times
    // stay, as they belong to the whole run.
    ++index_;
    test_.calls = 0;
    test_.phase = 0;
    test_.step_started = SelfTest::Clock::now();
    // Input that the finished step left behind must not reach the next one.
    test_.input_queue.clear();
    delivered_last_ = false;
    settle_ = 0;
    slowest_frame_ms = 0;
    // The current frame's time would otherwise be charged to the next step, whose slowest frame
    // has just been reset.
    skip_frame_time = true;
}

void SelfTestRun::frame(App& app, FrameContext& ctx) {
    // The run drives itself: a frame follows every frame until the last step is recorded.
    if (ctx.repaint) ctx.repaint->request_now();
    if (finished_) return;
    if (delivered_last_) {
        // The first two calls after the last input was handed over return below, and the third
        // runs the body, so a step looks at the app after it has had time to react.
        settle_ = 2;
        delivered_last_ = false;
    }
    if (index_ < steps_.size()) {
        // While input is pending the body isn't called, so calls doesn't grow and the time limit
        // isn't checked either.
        if (!test_.input_queue.empty()) return;
        if (settle_ > 0) {
            --settle_;
            return;
        }
        ++test_.calls;
        const auto now = SelfTest::Clock::now();
        // The load is read at a step's first call and then at most once a second. Values below 1
        // are raised to 1, so a quick machine doesn't shorten the limits.
        if (test_.calls == 1 || now - slowdown_read_ >= std::chrono::seconds(1)) {
            test_.slowdown = machine_slowdown ? std::max(1.0, machine_slowdown()) : 1.0;
            slowdown_read_ = now;
        }
        // Cleared before each call, so a failure is marked as out of time only if a deadline
        // passed during this very call.
        test_.out_of_time.reset();
        StepResult result = StepResult::wait();
        steps_[index_].body(result, app, test_);
        // Requests are carried out right after the body that made them and then cleared, so each
        // takes effect once. Their frame is left out of the timings.
        if (test_.screenshot_request) {
            ctx.request_screenshot(test_.screenshot_request->string());
            test_.screenshot_request.reset();
            skip_frame_time = true;
        }
        if (test_.window_size_request) {
            if (ctx.shell) SDL_SetWindowSize(ctx.shell->sdl_window(), test_.window_size_request->first, test_.window_size_request->second);
            test_.window_size_request.reset();
            skip_frame_time = true;
        }
        const auto limit = std::chrono::duration<double>(kStepTimeLimit) * test_.slowdown;
        if (result.kind == StepResult::Kind::Wait) {
            // A step that waits past the limit is recorded as failed, which also moves the run on
            // to the next one.
            if (test_.since_step() > limit) record(StepResult::Kind::Fail, fmt::format("timed out after {:.0f} s", limit.count()));
        } else if (result.kind == StepResult::Kind::Fail && test_.out_of_time) {
            record(result.kind, fmt::format("{} (out of time after {:.1f} s)", result.message, *test_.out_of_time));
        } else {
            record(result.kind, std::move(result.message));
        }
    }
    // Tested in the same call that records the last step, and it also ends a run that was given no
    // steps.
    if (index_ >= steps_.size()) {
        finished_ = true;
        const std::string text = report_text();
        std::ofstream out(report_path_, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so the test on the next line also catches a write that fails
        // at the very end. Such a failure is printed but doesn't change the exit code.
        out.close();
        if (!out) std::fputs(fmt::format("quorvel: could not write the self-test report {}\n", report_path_.string()).c_str(), stderr);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        if (app.frame.exit_code) *app.frame.exit_code = failed() ? 1 : 0;
        app.run.exit_confirmed = true;
        ctx.request_quit();
    }
}

void SelfTestRun::input_hook(FrameInput& input) {
    if (finished_) return;
    // The user's keyboard, text, clipboard and pointer input never reaches the scripted window;
    // window and system events (focus, dropped files) stay.
    input.remove_if([](const InputEvent& e) {
        switch (e.kind) {
        case InputKind::Key:
        case InputKind::Text:
        case InputKind::Copy:
        case InputKind::Cut:
        case InputKind::Paste:
        case InputKind::Composition:
        case InputKind::PointerMoved:
        case InputKind::PointerButton:
        case InputKind::Wheel:
            return true;
        case InputKind::Focus:
            return false;
        }
        return false;
    });
    // The scripted window counts as focused whatever the desktop says: the steps' input goes to
    // it, and what depends on the focus (alerts, rereading folders) must behave as for a user
    // at work in it.
    InputEvent focused = InputEvent::simple(InputKind::Focus);
    // Appended after the real events, so a real loss of focus in this frame is followed by a gain.
    focused.pressed = true;
    input.events.push_back(std::move(focused));
    Modifiers modifiers;
    std::vector<InputEvent> events;
    // Remembered before the pop, because the last line needs to know whether this call emptied the
    // queue. A queue that was already empty must not start the settling again, or the body would
    // keep being put off.
    const bool took = !test_.input_queue.empty();
    if (took) {
        modifiers = test_.input_queue.front().modifiers;
        events = std::move(test_.input_queue.front().events);
        test_.input_queue.pop_front();
    }
    // The modifiers held this frame are the scripted ones, never the real keyboard's.
    last_modifiers_ = modifiers;
    input.modifiers = modifiers;
    for (InputEvent& e : events) input.events.push_back(std::move(e));
    if (took && test_.input_queue.empty()) delivered_last_ = true;
}

void SelfTestRun::end_frame(float frame_ms, const std::vector<std::string>& copied_this_frame) {
    draw_run_overlay(*this);
    // The flag drops one frame and clears itself. NaN stands for a frame without a time and is
    // kept out, as it would spoil the sorting of the figures.
    if (skip_frame_time) {
        skip_frame_time = false;
    } else if (!std::isnan(frame_ms)) {
        slowest_frame_ms = std::max(slowest_frame_ms, frame_ms);
        test_.frame_times.push_back(frame_ms);
    }
    for (const std::string& text : copied_this_frame) test_.copied_texts.push_back(text);
}

// Skipped steps don't count as failures, and a run with no records hasn't failed.
bool SelfTestRun::failed() const {
    return std::any_of(records_.begin(), records_.end(), [](const StepRecord& r) { return r.verdict == "FAIL"; });
}

std::string SelfTestRun::report_text() const { return self_test_report_text(records_, test_.notes); }

// A line reads "PASS  name  (12.3 ms slowest frame)", with ": message" after the name if there is
// one. The notes follow the steps, and the totals come last.
std::string self_test_report_text(const std::vector<StepRecord>& records, const std::vector<std::string>& notes) {
    std::string out;
    std::size_t passed = 0, failed = 0, skipped = 0;
    for (const StepRecord& r : records) {
        if (r.verdict == "PASS") ++passed;
        else if (r.verdict == "FAIL") ++failed;
        else ++skipped;
        out += fmt::format("{}  {}", r.verdict, r.name);
        if (!r.message.empty()) out += ": " + r.message;
        out += fmt::format("  ({:.1f} ms slowest frame)\n", r.slowest_frame_ms);
    }
    for (const std::string& note : notes) out += note + "\n";
    out += fmt::format("{} passed, {} failed, {} skipped\n", passed, failed, skipped);
    return out;
}

void draw_run_overlay(const SelfTestRun& run) {
    if (!run.title && !run.caption) return;
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->Pos;
    const ImVec2 size = viewport->Size;
    ImFont* font = ImGui::GetFont();
    // A title covers the whole window and returns early, so a caption set at the same time isn't
    // drawn.
    if (run.title) {
        draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), IM_COL32(11, 13, 19, 240));
        const ImVec2 title_size = font->CalcTextSizeA(64, FLT_MAX, 0, run.title->c_str());
        std::vector<std::string> lines;
        std::size_t start = 0;
        if (!run.title_lines.empty()) {
            // Splits at each newline and keeps empty pieces: "a\nb" gives two lines, and "a\n"
            // gives "a" and a blank one.
            while (true) {
                const std::size_t nl = run.title_lines.find('\n', start);
                lines.push_back(run.title_lines.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
        }
        // The height is summed first so that the block can be centred. The 28 is the 14 above and
        // 14 below the accent line. A title 64 high with two lines of 26 needs 64 + 28 + 2 * 38 =
        // 168, so it starts 84 above the middle.
        float block = title_size.y + 28;
        std::vector<ImVec2> line_sizes;
        for (const std::string& line : lines) {
            line_sizes.push_back(font->CalcTextSizeA(26, FLT_MAX, 0, line.c_str()));
            block += line_sizes.back().y + 12;
        }
        const float centre_x = origin.x + size.x / 2;
        float y = origin.y + size.y / 2 - block / 2;
        draw->AddText(font, 64, ImVec2(centre_x - title_size.x / 2, y), IM_COL32(255, 255, 255, 255), run.title->c_str());
        const float accent_y = y + title_size.y + 14;
        draw->AddLine(ImVec2(centre_x - 60, accent_y), ImVec2(centre_x + 60, accent_y), IM_COL32(45, 212, 191, 255), 2);
        y = accent_y + 14;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            draw->AddText(font, 26, ImVec2(centre_x - line_sizes[i].x / 2, y), IM_COL32(215, 215, 215, 255), lines[i].c_str());
            y += line_sizes[i].y + 12;
        }
        return;
    }
    // Kept at 1 or more because ImGui takes a wrap width of 0 as no wrapping. The same width has
    // to be used for measuring and drawing, or the text wouldn't fit its box.
    const float wrap = std::max(1.0f, size.x - 160);
    const ImVec2 text = font->CalcTextSizeA(22, FLT_MAX, wrap, run.caption->c_str());
    // Room for 20 on the left and right and 11 above and below, matching the offset at which the
    // text is drawn.
    const ImVec2 box_size(text.x + 40, text.y + 22);
    const ImVec2 box_min(origin.x + (size.x - box_size.x) / 2, origin.y + size.y - 64 - box_size.y);
    const ImVec2 box_max(box_min.x + box_size.x, box_min.y + box_size.y);
    draw->AddRectFilled(box_min, box_max, IM_COL32(15, 19, 27, 242), 10);
    draw->AddRect(box_min, box_max, IM_COL32(45, 212, 191, 255), 10, 0, 1.5f);
    draw->AddText(font, 22, ImVec2(box_min.x + 20, box_min.y + 11), IM_COL32(255, 255, 255, 255), run.caption->c_str(),
                  nullptr, wrap);
}

void install_self_test(App& app, FrameHooks& hooks, std::unique_ptr<SelfTestRun> run) {
    // Taken before the move. The hook compares this pointer with the slot's content and uses it
    // only when they match.
    SelfTestRun* raw = run.get();
    scripted_run(app) = std::move(run);
    App* owner = &app;
    // The run object stays alive while the App holds it; the hook finds it through the App so
    // that a run the frame dropped is never touched.
    auto current = [owner, raw]() -> SelfTestRun* { return scripted_run(*owner).get() == raw ? raw : nullptr; };
    // An earlier hook is kept and runs first, so the input it adds is filtered like the user's.
    std::function<void(FrameInput&)> previous = hooks.raw_input;
    hooks.raw_input = [current, previous](FrameInput& input) {
        if (previous) previous(input);
        if (SelfTestRun* r = current()) r->input_hook(input);
    };
}

void run_scripted_runs(App& app, FrameContext& ctx) {
    std::unique_ptr<ScriptedRun>& slot = scripted_run(app);
    // The run is moved out while its frame executes, so a step can put another run into the slot
    // without destroying the one that is executing. If it does, the old run is released when this
    // function returns; otherwise it goes back.
    std::unique_ptr<ScriptedRun> run = std::move(slot);
    if (!run) return;
    run->frame(app, ctx);
    if (!slot) slot = std::move(run);
}

}  // namespace quorvel
