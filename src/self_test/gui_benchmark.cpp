/*
 * Builds the list of steps that a SelfTestRun plays to measure the interface: open a file, act out
 * one scenario, and take a screenshot if asked. Each step is a closure that is called again and
 * again until it stops answering wait, and keeps its place in test.calls or test.phase between
 * calls. The steps share one BenchState, and the open step has to come first because it records
 * the document id that the search and close steps use. A scenario marks the start of its phase,
 * lets frames accumulate, then adds their figures to the run's notes.
 */
#include "self_test/gui_benchmark.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/search_commands.h"
#include "app/find/search/search_ops.h"
#include "app/appearance/view_commands.h"
#include "app/ops/code/code_commands.h"
#include "app/ui/error.h"
#include "self_test/case_support.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What the steps of one benchmark share: where the current phase's frames begin and the tab.
struct BenchState {
    std::size_t first_frame = 0;
    Clock::time_point started;
    std::uint64_t document_id = 0;
};

// The run keeps one growing list of frame times, so a phase is marked by an index into it and
// nothing is cleared. With 120 times already stored, first_frame becomes 120 and the next time
// recorded is the first of the phase.
void begin_phase(BenchState& state, const SelfTest& test) {
    state.first_frame = test.frame_times.size();
    state.started = Clock::now();
}

// A phase has no end mark: this copies everything from its start up to now, so call it at the
// moment the phase ends. With first_frame 120 and 180 stored times it returns the last 60.
std::vector<float> phase_frames(const BenchState& state, const SelfTest& test) {
    const std::size_t from = std::min(state.first_frame, test.frame_times.size());
    return std::vector<float>(test.frame_times.begin() + std::ptrdiff_t(from), test.frame_times.end());
}

// Looks the chord up in the current key bindings, so a rebound command still works. The press is
// queued and reaches the app in a later frame.
void queue_chord(App& app, SelfTest& test, Command kind) {
    const Chord chord = app.key_bindings.chord_for_command(Command(kind));
    Modifiers m = chord.modifiers();
    // A chord that names either of the two is sent with both set, as ctrl_mods() does for the
    // fixed shortcuts.
    if (m.command || m.ctrl) m.ctrl = m.command = true;
    test.press_key(chord.key_value(), m);
}

// Unlike queue_chord, this executes the command at once, inside the step's own call, without
// passing through the input queue.
void run_command(App& app, Command kind) {
    CommandContext context{app};
    execute_command(context, Command(kind));
}

Document* bench_document(App& app, const BenchState& state) { return app.find_tab(state.document_id); }

Step open_step(fs::path file, std::shared_ptr<BenchState> state) {
    return Step{"open " + file.filename().string(), [file, state](StepResult& result, App& app, SelfTest& test) {
                    result = StepResult::wait();
                    // The runner counts a call before making it, so the first one sees 1.
                    if (test.calls == 1) {
                        begin_phase(*state, test);
                        app.open_path(file);
                        // The id is kept so that the wait below ends for this document and not for
                        // some other tab that happens to be ready.
                        if (const Document* doc = app.active_document()) state->document_id = doc->id();
                        return;
                    }
                    const Document* doc = active_ready(app);
                    if (!doc || doc->id() != state->document_id) {
                        // A shown error ends the step now with its text; otherwise the step would
                        // keep waiting until the runner's time limit.
                        if (error_shown(app)) result = StepResult::fail(*error_text(app));
                        return;
                    }
                    // The time runs up to the call that first finds the document ready, so it is
                    // only as fine as the frames in between.
                    test.notes.push_back(fmt::format("open: first page drawn after {:.1f} ms", ms_since(state->started)));
                    test.notes.push_back(frame_figures_line("open", phase_frames(*state, test)));
                    result = StepResult::pass();
                }};
}

// Pages down through the file, jumps to its end and pages back up, one key a frame.
Step view_step(BenchScenario scenario, std::shared_ptr<BenchState> state) {
    // Hex comes first in the name when both options are set, although both commands below would
    // then run.
    const std::string name = scenario.hex ? "page through the hex view" : scenario.wrap ? "page through with word wrap"
                                                                                      : "page through the file";
    return Step{name, [scenario, state, name](StepResult& result, App& app, SelfTest& test) {
                    result = StepResult::wait();
                    if (test.phase == 0) {
                        // The view is switched before the phase begins, so the commands' own time
                        // stays out of the phase clock.
                        if (scenario.hex) run_command(app, cmd::kHexView);
                        if (scenario.wrap) run_command(app, cmd::kWordWrap);
                        begin_phase(*state, test);
                        // Each press takes one input frame: 60 down, 1 for End and 60 up make 121.
                        // The runner doesn't call the step again until the queue is empty and the
                        // app has settled, so phase 1 sees the whole journey drawn.
                        for (int i = 0; i < 60; ++i) test.press_key(Key::PageDown);
                        test.press_key(Key::End, ctrl_mods());
                        for (int i = 0; i < 60; ++i) test.press_key(Key::PageUp);
                        test.phase = 1;
                        return;
                    }
                    test.notes.push_back(frame_figures_line("view", phase_frames(*state, test)));
                    result = StepResult::pass();
                }};
}

Step search_step(std::string text, std::shared_ptr<BenchState> state) {
    return Step{"find all \"" + text + "\"", [text, state](StepResult& result, App& app, SelfTest& test) {
                    result = StepResult::wait();
                    switch (test.phase) {
                    case 0:
                        // Opening the find bar and typing the text belong to phase 0. Phase 1 is
                        // reached once all of it has been delivered, so the typing isn't counted
                        // in the search time.
                        queue_chord(app, test, cmd::kFind);
                        test.type_text(text);
                        test.phase = 1;
                        return;
                    case 1:
                        begin_phase(*state, test);
                        find_all(app);
                        test.phase = 2;
                        return;
                    default: break;
                    }
                    // The run is looked up by the recorded id, not by whichever tab is active. A
                    // missing tab and a missing job end in the same failure.
                    Document* doc = bench_document(app, *state);
                    const std::shared_ptr<FindAllJob> job = doc ? find_all_run(app, doc->id()) : nullptr;
                    if (!job) {
                        result = StepResult::fail("Find All did not start");
                        return;
                    }
                    std::size_t matches = 0;
                    {
                        // The job's state is read under its mutex, and the block ends before the
                        // notes are formatted so that the lock is held briefly. The early return
                        // leaves the result at wait, and the job is polled again in a later frame.
                        std::lock_guard lock(job->mutex);
                        if (!job->state.done) return;
                        matches = job->state.matches.size();
                    }
                    test.notes.push_back(fmt::format("search: {} matches in {:.1f} ms", matches, ms_since(state->started)));
                    test.notes.push_back(frame_figures_line("search", phase_frames(*state, test)));
                    result = StepResult::pass();
                }};
}

// Types in the middle of the file: a line a frame, as a fast typist would.
Step edit_step(std::shared_ptr<BenchState> state) {
    return Step{"type in the middle of the file", [state](StepResult& result, App& app, SelfTest& test) {
                    result = StepResult::wait();
                    switch (test.phase) {
                    case 0:
                        queue_chord(app, test, cmd::kGotoLine);
                        // Goes to the middle through the go-to-line prompt; like the find bar,
                        // this stays outside the measured phase.
                        test.type_text("50%");
                        test.press_key(Key::Enter);
                        test.phase = 1;
                        return;
                    case 1:
                        begin_phase(*state, test);
                        // type_text queues a frame per character, so a line of 32 characters and
                        // its Enter take 33 input frames, and the 20 lines take 660.
                        for (int i = 0; i < 20; ++i) {
                            test.type_text("typed while the file stays huge ");
                            test.press_key(Key::Enter);
                        }
                        test.phase = 2;
                        return;
                    default: break;
                    }
                    test.notes.push_back(frame_figures_line("edit", phase_frames(*state, test)));
                    result = StepResult::pass();
                }};
}

// Closes the tab while a Find All (or a Replace All) of a frequent letter runs on it.
Step close_step(bool replace, std::shared_ptr<BenchState> state) {
    const std::string what = replace ? "replace" : "search";
    return Step{"close the tab while its " + what + " runs", [replace, state, what](StepResult& result, App& app, SelfTest& test) {
                    result = StepResult::wait();
                    switch (test.phase) {
                    case 0:
                        queue_chord(app, test, replace ? cmd::kReplace : cmd::kFind);
                        test.type_text("e");
                        test.phase = 1;
                        return;
                    case 1: {
                        // The job is started before the clock, so the figure below covers the
                        // closing of the tab and not the start of the search.
                        if (replace) start_replace_all(app);
                        else find_all(app);
                        begin_phase(*state, test);
                        app.close_tab(state->document_id, true);
                        const double closed = ms_since(state->started);
                        test.notes.push_back(fmt::format("close: the tab closed in {:.1f} ms while its {} ran", closed, what));
                        test.phase = 2;
                        return;
                    }
                    default: break;
                    }
                    // Keeps the step going so that frames after the close are measured too. The
                    // second counts from the start of the step, so the time spent opening the bar
                    // and typing is part of it.
                    if (!test.held(1.0)) return;
                    test.notes.push_back(frame_figures_line("close", phase_frames(*state, test)));
                    result = StepResult::pass();
                }};
}

}  // namespace

// The times are taken by value because they are sorted here; the caller's order is untouched.
std::string frame_figures_line(const std::string& phase, std::vector<float> frame_ms) {
    // An empty list has to leave here: size() - 1 and back() below need at least one element.
    if (frame_ms.empty()) return phase + ": no frames";
    std::sort(frame_ms.begin(), frame_ms.end());
    // Nearest-rank percentile: the smallest time that at least this share of the frames doesn't
    // exceed. For 30 frames, 0.95 * 30 = 28.5 rounds up to 29, which is index 28; for 10 frames it
    // is index 9, the slowest.
    const auto at = [&](double share) {
        const std::size_t i = std::min(frame_ms.size() - 1, std::size_t(std::ceil(share * double(frame_ms.size()))) - 1);
        return frame_ms[i];
    };
    const std::size_t n = frame_ms.size();
    // An even count takes the mean of the two middle times: 1, 2, 4 and 9 give 3.
    const float median = n % 2 ? frame_ms[n / 2] : (frame_ms[n / 2 - 1] + frame_ms[n / 2]) / 2;
    return fmt::format("{}: {} frames, median {:.1f} ms, 95th percentile {:.1f} ms, slowest {:.1f} ms", phase, n, median,
                       at(0.95), frame_ms.back());
}

std::unique_ptr<SelfTestRun> build_gui_benchmark(const fs::path& file, const fs::path& report,
                                                 const std::optional<fs::path>& screenshot,
                                                 const std::optional<BenchScenario>& scenario) {
    // Shared ownership, because the closures outlive this function and all need the same state.
    auto state = std::make_shared<BenchState>();
    // Resolved now, so a later change of the working directory can't redirect the open step.
    const fs::path absolute = fs::absolute(file);
    std::vector<Step> steps;
    steps.push_back(open_step(absolute, state));
    const BenchScenario s = scenario.value_or(BenchScenario{BenchScenario::Kind::View});
    switch (s.kind) {
    case BenchScenario::Kind::View: steps.push_back(view_step(s, state)); break;
    case BenchScenario::Kind::Search: steps.push_back(search_step(s.text, state)); break;
    case BenchScenario::Kind::Edit: steps.push_back(edit_step(state)); break;
    case BenchScenario::Kind::Close: steps.push_back(close_step(s.replace, state)); break;
    }
    // A bare file name such as "shot.png" has an empty parent, as does no screenshot at all; both
    // fall back to the current directory below.
    fs::path shots = screenshot ? screenshot->parent_path() : fs::path();
    if (screenshot) {
        steps.push_back(Step{"screenshot", [shot = *screenshot](StepResult& result, App&, SelfTest& test) {
                                 std::error_code ec;
                                 if (test.phase == 0) {
                                     // An old picture is removed before the request, since the
                                     // check below would otherwise accept it as the new one.
                                     fs::remove(shot, ec);
                                     test.screenshot_request = shot;
                                     test.phase = 1;
                                     result = StepResult::wait();
                                     return;
                                 }
                                 // On an error file_size returns the largest value, which is above
                                 // 0, so ec has to be tested as well, and after the call. A file
                                 // that is absent or still empty means wait.
                                 result = fs::file_size(shot, ec) > 0 && !ec ? StepResult::pass() : StepResult::wait();
                             }});
    }
    return std::make_unique<SelfTestRun>(std::move(steps), report, shots.empty() ? fs::current_path() : shots,
                                         shots.empty() ? fs::current_path() : shots);
}

}  // namespace quorvel
