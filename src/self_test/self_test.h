// The built-in self-test's step contract and its runner: an ordered list of named steps worked
// through one body call a frame inside the live window, scripted input that replaces the user's,
// and the report written when the last step is recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frame/scripted_run.h"
#include "app/input/input_events.h"

namespace quorvel {

class App;
struct FrameContext;
class FrameInput;
struct FrameHooks;

// What a step body answers on each call, in this order (the order is the discriminant).
struct StepResult {
    enum class Kind : std::uint8_t { Pass, Wait, Fail, Skip };
    Kind kind = Kind::Wait;
    std::string message;  // Fail and Skip

    static StepResult pass() { return {Kind::Pass, {}}; }
    static StepResult wait() { return {Kind::Wait, {}}; }
    static StepResult fail(std::string text) { return {Kind::Fail, std::move(text)}; }
    static StepResult skip(std::string text) { return {Kind::Skip, std::move(text)}; }
    bool operator==(const StepResult&) const = default;
};

// The shared last check: Pass when `ok`, else Fail with `text`.
StepResult step_outcome(bool ok, std::string text);

// The input of one frame of the window: its events and the modifiers held.
struct InputFrame {
    std::vector<InputEvent> events;
    Modifiers modifiers;
};

// The context handed to every step body (one for the whole run).
struct SelfTest {
    using Clock = std::chrono::steady_clock;

    std::deque<InputFrame> input_queue;   // one element per future frame
    std::filesystem::path fixture_dir;    // {current directory}/target/selftest
    Clock::time_point step_started;       // when the current step began
    Clock::time_point phase_clock;        // free for the body
    std::uint64_t phase = 0;              // free for the body; 0 before a step's first call
    std::uint32_t calls = 0;              // this call included: 1 on the first call
    // Where the run's screenshots go (the folder of --screenshot FILE, else the fixture folder).
    std::filesystem::path screenshot_dir;
    // A screenshot to take after this frame is drawn (a full path); the runner hands it on.
    std::optional<std::filesystem::path> screenshot_request;
    // Texts a case may fill and empty between its calls.
    std::vector<std::string> scratch;
    // Every text copied to the clipboard while the run was active, in order.
    std::vector<std::string> copied_texts;
    // Every counted frame time of the run in milliseconds, in order (the frames the runner skips,
    // such as one that encoded a screenshot, are left out).
    std::vector<float> frame_times;
    // An inner size in points the window is to take after this frame (the runner applies it).
    std::optional<std::pair<int, int>> window_size_request;
    // Lines a run adds to its report, after the steps' lines and before the totals.
    std::vector<std::string> notes;
    // The overlay texts of the run this context belongs to (title card and caption).
    std::optional<std::string>* caption = nullptr;
    std::optional<std::string>* title = nullptr;
    std::string* title_lines = nullptr;
    // How much slower than a quiet machine this one runs the step (platform::slowdown_now(), which
    // the runner reads again about once a second; 1 where no runner sets it).
    double slowdown = 1;
    // Set by after() when a limit passed in this call of the body: the seconds since the step began.
    mutable std::optional<double> out_of_time;

    // Time since the step began.
    Clock::duration since_step() const { return Clock::now() - step_started; }
    // A step's limit: whether more than `seconds` times `slowdown` have passed since the step
    // began, or since `phase_clock` (exactly the limit still waits). The limits are set for a
    // quiet machine; a loaded one or a sanitizer build gives the same work more time, and a step
    // that fails once its limit passed says in its report that it ran out of time.
    bool after(double seconds) const;
    bool after_phase(double seconds) const;
    // A hold or a pause (a caption shown, a window left to settle): whether more than `seconds`
    // of the clock have passed since the step began, or since `phase_clock`.
    bool held(double seconds) const;
    bool held_phase(double seconds) const;

    // Input services; each appends to `input_queue`.
    void press_key(Key key, Modifiers modifiers = {});
    void click_at(float x, float y, Modifiers modifiers = {});
    void type_text(std::string_view text);
    void drag(float x0, float y0, float x1, float y1, Modifiers modifiers = {});
    void queue_event(InputEvent event);
    void queue_frame(InputFrame frame);
};

// The modifier sets of the queued keys: "Ctrl" sets ctrl and command, "Ctrl+Alt" adds alt.
Modifiers ctrl_mods();
Modifiers ctrl_shift_mods();
Modifiers ctrl_alt_mods();
Modifiers alt_mods();
Modifiers shift_mods();

// A step body: called as body(result slot, App, context) once per frame while it waits.
using StepBody = std::function<void(StepResult& result, App& app, SelfTest& test)>;

struct Step {
    std::string name;  // also the line of the report
    StepBody body;
};

// One recorded step of the report.
struct StepRecord {
    std::string name;
    std::string verdict;  // "PASS", "FAIL", "SKIP"
    std::string message;
    float slowest_frame_ms = 0;
};

// Waiting longer than this (times the machine's slowdown) in all records a step as "FAIL" "timed
// out after N s".
inline constexpr std::chrono::seconds kStepTimeLimit{20};

// The state of an active self-test run, held by the App while the run lasts.
class SelfTestRun : public ScriptedRun {
public:
    SelfTestRun(std::vector<Step> steps, std::filesystem::path report_path, std::filesystem::path fixture_dir,
                std::filesystem::path screenshot_dir);

    // The runner's protocol for this frame (called before the frame's keys and panels).
    void frame(App& app, FrameContext& ctx) override;
    // Replaces the frame's raw input by the next queued input frame.
    void input_hook(FrameInput& input);
    // After everything is drawn: the title card or caption, the slowest frame, the copies.
    void end_frame(float frame_ms, const std::vector<std::string>& copied_this_frame) override;

    SelfTest& context() { return test_; }
    const std::vector<StepRecord>& records() const { return records_; }
    bool finished() const { return finished_; }
    std::size_t step_index() const { return index_; }
    int settle() const { return settle_; }

    // Overlay texts of a scripted run: a full-window title card wins over the caption.
    std::optional<std::string> caption;
    std::optional<std::string> title;
    std::string title_lines;
    float slowest_frame_ms = 0;
    bool skip_frame_time = false;

    // The report text: one line per recorded step, then the totals.
    std::string report_text() const;
    // Whether any step was recorded "FAIL".
    bool failed() const;
    // Where the run reads the machine's slowdown (tests give their own).
    std::function<double()> machine_slowdown;

private:
    void record(StepResult::Kind kind, std::string message);

    std::vector<Step> steps_;
    std::filesystem::path report_path_;
    SelfTest test_;
    std::vector<StepRecord> records_;
    std::size_t index_ = 0;
    int settle_ = 0;
    bool delivered_last_ = false;  // the input hook delivered the last queued frame
    Modifiers last_modifiers_;
    bool finished_ = false;
    SelfTest::Clock::time_point slowdown_read_;  // when `machine_slowdown` was last asked
};

// The report file's lines for the recorded steps: "PASS  name", "FAIL  name: message",
// "SKIP  name: message", then the notes, then "{passed} passed, {failed} failed, {skipped} skipped".
std::string self_test_report_text(const std::vector<StepRecord>& records, const std::vector<std::string>& notes = {});

// Installs a run on the App (its frame step and its end of frame) and its input hook. The run
// writes its report and ends the program after its last step (exit code 1 when a step failed).
void install_self_test(App& app, FrameHooks& hooks, std::unique_ptr<SelfTestRun> run);

// The frame's step: the scripted run's step, taken out of the App for its call and put back
// afterwards unless the call replaced it.
void run_scripted_runs(App& app, FrameContext& ctx);

// A title card or a caption over the window (scripted runs).
void draw_run_overlay(const SelfTestRun& run);

}  // namespace quorvel
