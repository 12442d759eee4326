// The log tools in the live window on small logs: the time gaps panel and the time since the
// previous line, the level bar's filter and its jumps, context lines, back and forward, a time
// range on the level filter, following an id and narrowing its filter, message patterns, the
// values of a capture group as a table, stepping through Find All and picking tabs by chord, and
// a log recognised without an extension.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.h"
#include "app/commands/bindings.h"
#include "app/commands/command.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/search_commands.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_panel.h"
#include "app/logs/fields/id_trace_summary.h"
#include "app/logs/fields/id_tracing.h"
#include "app/logs/report/caret_time_gap.h"
#include "app/logs/report/gaps_panel.h"
#include "app/logs/tools/patterns_window.h"
#include "app/logs/values/match_values.h"
#include "app/logs/values/time_range.h"
#include "log/levels.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLevelsLog =
    "2024-05-01 10:00:00 INFO start\n"
    "2024-05-01 10:00:01 DEBUG cfg loaded\n"
    "2024-05-01 10:00:02 WARN slow disk\n"
    "2024-05-01 10:00:03 ERROR db timeout\n"
    "2024-05-01 10:00:04 INFO no error here\n"
    "2024-05-01 10:00:05 [error] nginx style\n";

constexpr std::string_view kRequestsLog =
    "2024-05-01 10:00:00 INFO request_id=r-1 GET /a\n"
    "2024-05-01 10:00:01 INFO request_id=r-2 GET /b\n"
    "2024-05-01 10:00:02 INFO request_id=r-1 done\n"
    "2024-05-01 10:00:03 ERROR request_id=r-2 failed\n"
    "java.lang.IllegalStateException: boom\n"
    "\tat x.Y.z(Y.java:1)\n"
    "2024-05-01 10:00:05 INFO request_id=r-2 done\n";

// Saved under the name "journal", without an extension, so its timestamps and its ERROR have to
// identify it as a log.
constexpr std::string_view kJournal =
    "Jan  1 00:00:01 host app[1]: started\n"
    "Jan  1 00:00:02 host app[1]: ERROR boom\n";

// The gaps case runs on this log; the encoding cases that save it use the same bytes.
constexpr std::string_view kTimeLog =
    "2024-05-01 10:00:00 start\n"
    "2024-05-01 10:00:05 a\n"
    "    trace\n"
    "2024-05-01 10:01:00 b\n"
    "2024-05-01 11:00:00 end\n";

using Offsets = std::vector<std::uint64_t>;

// The start offset of every line of a fixture.
Offsets line_starts(std::string_view text) {
    Offsets out{0};
    // The bound leaves out the last byte, so a final line feed does not start one more, empty
    // line: "a\nb\n" gives 0 and 2. An empty text still gives one start, 0.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\n') out.push_back(i + 1);
    }
    return out;
}

// Turns line numbers counted from zero into the byte offsets that a filter run reports. at()
// throws for a number past the last line, so a wrong expectation shows up instead of reading out
// of bounds.
Offsets lines_of(std::string_view text, const std::vector<std::size_t>& numbers) {
    const Offsets starts = line_starts(text);
    Offsets out;
    for (std::size_t n : numbers) out.push_back(starts.at(n));
    return out;
}

template <class T>
std::string list_text(const std::vector<T>& values) {
    // Gives the form "[103, 179]", which the failure texts use for offsets, flags and gap lengths
    // alike.
    return fmt::format("[{}]", fmt::join(values, ", "));
}

std::string range_text(std::uint64_t start, std::uint64_t end) { return fmt::format("{}..{}", start, end); }

std::string selection_text(const Document& doc) { return range_text(doc.selection_start(), doc.selection_end()); }

// A finished run of the document's filter, copied; none while it runs or without a filter.
struct KeptLines {
    Offsets starts;
    std::vector<std::uint8_t> context;  // bit 0 of each kept line's flags
    // Lines that matched by themselves, without the context lines or the trace lines kept along
    // with them, so it can be smaller than the number of starts.
    std::uint64_t hits = 0;
    std::optional<IdTraceStats> id_trace;
};

// The result is copied under the job's lock, so the cases can compare it without holding the
// mutex. An empty result can mean two things; callers that must tell them apart ask filter_run
// first.
std::optional<KeptLines> finished_filter(const App& app, const Document& doc) {
    const std::shared_ptr<const FilterRun> run = filter_run(app, doc.id());
    if (!run || !run->job) return std::nullopt;
    std::lock_guard lock(run->job->mutex);
    const FilterJobState& s = run->job->state;
    if (!s.done) return std::nullopt;
    KeptLines out{s.line_starts, {}, s.matches, s.id_trace};
    for (std::size_t i = 0; i < s.line_starts.size(); ++i) {
        // line_flags may be shorter than line_starts. A line without a flag counts as 0, a line
        // that is no context, so both vectors in the copy have the same length.
        out.context.push_back(i < s.line_flags.size() ? std::uint8_t(s.line_flags[i] & kContextLineFlag) : 0);
    }
    return out;
}

constexpr Levels kErrorLevel = Levels::of({Level::Error});

// The level bar shows for a tab that is loaded, shown as text (neither hex nor table) and a log.
bool level_bar_shows_for(const App& app, const Document& doc) {
    return app.settings.level_bar && doc.ready() && !doc.hex_view() && !doc.table_view &&
           doc.language().tag == LanguageTag::Log;
}

// Keeps the offset inside the document before it becomes the caret, and asks the view to scroll
// there as well.
void put_caret(Document& doc, std::uint64_t offset) {
    doc.set_caret(doc.clamp_offset(offset));
    doc.scroll_to_caret = true;
}

// Queues the chord the command is bound to now (Ctrl stands for ctrl and command together).
void press_command(SelfTest& test, const App& app, Command command) {
    // The chord is looked up in the bindings, so the test presses what the command has at the
    // moment and not a fixed key. For a command without a chord nothing is queued, and the case
    // then fails on its unchanged state.
    const Chord chord = app.key_bindings.chord_for_command(command);
    if (chord.is_none()) return;
    Modifiers modifiers = chord.modifiers();
    // Sets both modifiers when the binding has either one.
    if (modifiers.command || modifiers.ctrl) modifiers.ctrl = modifiers.command = true;
    test.press_key(chord.key_value(), modifiers);
}

std::string gap_lengths_text(const GapReport& report) {
    std::vector<std::int64_t> lengths;
    for (const TimeGap& gap : report.entries) lengths.push_back(gap.to_time - gap.from_time);
    return list_text(lengths);
}

// ---- 1 ----------------------------------------------------------------------------------------

void time_gaps_case(StepResult& result, App& app, SelfTest& test) {
    // The times of time.log are 5 s, 55 s and 3540 s apart. A minimum of 30 s drops the first,
    // which leaves the two gaps expected below.
    GapsPanel& panel = app.windows.find<GapsPanel>();
    if (test.calls == 1) {
        panel.minimum_seconds = 30;
        panel.show(app);  // starts a run unless the tab has one for 30 s at its version
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    const GapsJob* job = doc ? panel.job_of(doc->id()) : nullptr;
    if (!job) {
        result = StepResult::fail("no gaps");
        return;
    }
    // Works on a local state, so the done flag, the comparison and the jump target come from the
    // same report.
    const GapsState state = job->state.get();
    if (!state.done) {
        result = StepResult::wait();
        return;
    }
    std::vector<std::int64_t> lengths;
    for (const TimeGap& gap : state.report.entries) lengths.push_back(gap.to_time - gap.from_time);
    // The lengths are in milliseconds and stand in log order: 10:00:05 to 10:01:00 is 55'000,
    // 10:01:00 to 11:00:00 is 3'540'000. This comparison also proves that the report has an entry,
    // which the front() below relies on.
    if (lengths != std::vector<std::int64_t>{55'000, 3'540'000} || !app.windows.find<GapsPanel>().switched_on()) {
        result = StepResult::fail("gaps " + gap_lengths_text(state.report));
        return;
    }
    // What a click on the first gap does.
    doc->jump_to_offset(std::min(state.report.entries.front().to_offset, doc->text_length()));
    // The caret is now on the 10:01:00 line. The line above it, "trace", has no time, so the step
    // to the previous time must reach back over it to 10:00:05 and give 55'000.
    const std::optional<std::int64_t> delta = caret_time_delta(app);
    app.windows.find<GapsPanel>().set_switched_on(false);
    result = step_outcome(delta == 55'000, fmt::format("Δ {}", delta ? fmt::format("Some({})", *delta) : "None"));
}

// ---- 2 ----------------------------------------------------------------------------------------

struct LevelStage {
    // A line number counted from zero; from and to are byte columns in that line, with to just
    // past the end. "ERROR" is 5 bytes long, hence 20 to 25, and "[error]" is 7, hence 20 to 27.
    std::size_t line;
    std::uint64_t from, to;
    Key then;
};

// The selection each jump must make, and the chord that follows it.
constexpr LevelStage kLevelStages[] = {
    {3, 20, 25, Key::Down},  // "ERROR"
    {5, 20, 27, Key::Down},  // "[error]"; from the last level line the next wraps to the first
    {3, 20, 25, Key::Up},    // from the first the previous wraps to the last
    {5, 20, 27, Key::Down},
};

// Phase 0 waits for the filter and checks its lines; phases 1 to 4 each wait for one row of
// kLevelStages and press that row's key to reach the next.
void level_bar_case(StepResult& result, App& app, SelfTest& test) {
    Document* doc = app.active_document();
    if (test.calls == 1) {
        if (!doc || !level_bar_shows_for(app, *doc)) {
            result = StepResult::fail("the level bar is not shown for a .log file");
            return;
        }
        apply_level_filter(app, kErrorLevel);
        result = StepResult::wait();
        return;
    }
    if (!doc) {
        result = StepResult::fail("no filter");
        return;
    }
    if (test.phase == 0) {
        if (!filter_run(app, doc->id())) {
            result = StepResult::fail("no filter");
            return;
        }
        const std::optional<KeptLines> kept = finished_filter(app, *doc);
        if (!kept) {
            result = StepResult::wait();
            return;
        }
        if (kept->starts != lines_of(kLevelsLog, {3, 5})) {
            result = StepResult::fail("filter lines " + list_text(kept->starts));
            return;
        }
        const FilterRequest& request = filter_run(app, doc->id())->request;
        if (request.level_filter && !request.levels.empty()) {
            doc->move_caret(0, false);
            test.press_key(Key::Down, ctrl_alt_mods());
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    }
    // Phase 0 has returned above, so phases 1 to 4 map to rows 0 to 3, and the upper bound keeps
    // the index inside the table.
    const LevelStage& stage = kLevelStages[std::min<std::uint64_t>(test.phase, 4) - 1];
    const std::uint64_t line = line_starts(kLevelsLog)[stage.line];
    // The right selection is not enough: nav_cancel must be empty too, so the next key is not
    // pressed while a jump is still marked as under way.
    const bool there = doc->selection_start() == line + stage.from && doc->selection_end() == line + stage.to &&
                       !doc->nav_cancel.has_value();
    if (!there) {
        result = test.after(5) ? StepResult::fail(fmt::format("step {} selection {}, want {}", test.phase, selection_text(*doc),
                                                              range_text(line + stage.from, line + stage.to)))
                               : StepResult::wait();
        return;
    }
    // The key of the fourth row is not pressed, because the case ends once that selection is
    // reached.
    if (test.phase < 4) {
        test.press_key(stage.then, ctrl_alt_mods());
        ++test.phase;
        result = StepResult::wait();
        return;
    }
    test.phase = 0;
    // An empty level set has to remove the filter altogether. This is the last check of the case
    // and also leaves the tab unfiltered for the next one.
    apply_level_filter(app, Levels{});
    result = step_outcome(!filter_run(app, doc->id()), "an empty level set keeps the filter");
}

// ---- 3 ----------------------------------------------------------------------------------------

void context_lines_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // Set before the filter starts, since the run's request is expected to carry it as before
        // and after.
        app.settings.filter_context = 1;
        apply_level_filter(app, kErrorLevel);
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    // Undoes both changes, the setting and the filter. It runs on the failing path as well,
    // because the setting belongs to the application and would add context lines to the filters of
    // later cases.
    const auto restore = [&] {
        app.settings.filter_context = 0;
        apply_level_filter(app, Levels{});
    };
    if (!doc || !filter_run(app, doc->id())) {
        restore();
        result = StepResult::fail("no filter");
        return;
    }
    const std::optional<KeptLines> kept = finished_filter(app, *doc);
    if (!kept) {
        result = StepResult::wait();
        return;
    }
    const FilterSpec& options = filter_run(app, doc->id())->request.options;
    const bool ok = kept->starts == lines_of(kLevelsLog, {2, 3, 4, 5}) &&
                    kept->context == std::vector<std::uint8_t>{1, 0, 1, 0} && kept->hits == 2 &&
                    options.before == 1 && options.after == 1;
    std::vector<unsigned> flags(kept->context.begin(), kept->context.end());
    const std::string text =
        fmt::format("lines {} context {} hits {}", list_text(kept->starts), list_text(flags), kept->hits);
    // Comes after the verdict and the text, because options refers into the run that this call
    // removes.
    restore();
    result = step_outcome(ok, text);
}

// ---- 4 ----------------------------------------------------------------------------------------

void back_forward_case(StepResult& result, App& app, SelfTest& test) {
    Document* doc = app.active_document();
    if (!doc) {
        result = StepResult::fail(fmt::format("stage {}: caret none line none", test.phase));
        return;
    }
    // Puts the caret at the start before its position is read, so the first jump has a known place
    // to return to.
    if (test.calls == 1) put_caret(*doc, doc->text_start());
    const std::uint64_t caret = doc->caret();
    const std::uint64_t line = doc->tree.line_of_offset(caret).line;
    bool met = false;
    switch (test.phase) {
    // Each stage names the position that the previous key must have produced; stage 0 has no key
    // before it and is met at once. Stages 1 and 3 test the line, as the jump selects a word in
    // it, while going back must restore the exact offset 0.
    case 0: met = true; break;
    case 1: met = line == 3; break;
    case 2: met = caret == 0; break;
    default: met = line == 3; break;
    }
    // A key may need more than one call to take effect, so a wrong position is a failure only once
    // test.after(5) holds.
    if (!met) {
        result = test.after(5) ? StepResult::fail(fmt::format("stage {}: caret {} line {}", test.phase, caret, line))
                               : StepResult::wait();
        return;
    }
    switch (test.phase) {
    case 0: test.press_key(Key::Down, ctrl_alt_mods()); break;   // next level line: line 3
    case 1: test.press_key(Key::Left, ctrl_alt_mods()); break;   // back to the start
    case 2: test.press_key(Key::Right, ctrl_alt_mods()); break;  // forward to line 3 again
    default:
        test.phase = 0;
        result = StepResult::pass();
        return;
    }
    ++test.phase;
    result = StepResult::wait();
}

// ---- 5 ----------------------------------------------------------------------------------------

std::string filter_range_text(const App& app, const Document& doc) {
    const std::shared_ptr<const FilterRun> run = filter_run(app, doc.id());
    // Gives the same "None" for a tab without a filter and for a filter without a range.
    if (!run || !run->request.options.range) return "None";
    const FilterRange& r = *run->request.options.range;
    return fmt::format("Some({})", range_text(r.start, r.end));
}

void time_range_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        set_time_range(app, "10:00:02", "10:00:04");
        apply_level_filter(app, kErrorLevel);
        result = StepResult::wait();
        return;
    }
    // Clears the range as well as the filter, since a range left set could limit the filters of
    // later cases.
    const auto restore = [&] {
        set_time_range(app, "", "");
        apply_level_filter(app, Levels{});
    };
    Document* doc = app.active_document();
    if (!doc || !filter_run(app, doc->id())) {
        // The filter may take a while to appear here, so its absence becomes a failure only after
        // the wait.
        if (!test.after(5)) {
            result = StepResult::wait();
            return;
        }
        restore();
        result = StepResult::fail("no filter");
        return;
    }
    const std::optional<KeptLines> kept = finished_filter(app, *doc);
    if (!kept) {
        result = StepResult::wait();
        return;
    }
    const bool lines_ok = kept->starts == lines_of(kLevelsLog, {3});
    // Built while the filter still exists; after restore() the text would say that there is no
    // range.
    const std::string text = fmt::format("lines {} range {}", list_text(kept->starts), filter_range_text(app, *doc));
    restore();
    // The range is asked for after restore(), so this also checks that two empty bounds really
    // clear it.
    result = step_outcome(lines_ok && !app.windows.find<TimeRangeWindow>().range().has_value(), text);
}

// ---- 6 ----------------------------------------------------------------------------------------

std::string found_ids_text(const std::vector<FoundId>& ids) {
    std::vector<std::string> parts;
    for (const FoundId& id : ids) parts.push_back(fmt::format("({}, {})", quote_text(id.key), quote_text(id.value)));
    return list_text(parts);
}

void follow_id_case(StepResult& result, App& app, SelfTest& test) {
    Document* doc = app.active_document();
    if (test.calls == 1) {
        if (doc) put_caret(*doc, line_starts(kRequestsLog)[1] + 5);
        const std::vector<FoundId> ids = follow_id_at_caret(app);
        if (ids != std::vector<FoundId>{{"request_id", "r-2"}}) {
            result = StepResult::fail("ids " + found_ids_text(ids));
            return;
        }
        test.press_key(Key::I, ctrl_alt_mods());  // FollowId
        result = StepResult::wait();
        return;
    }
    // The filter is started by a queued key press, so it may not be there yet on the next call.
    if (!doc || !filter_run(app, doc->id())) {
        result = test.after(5) ? StepResult::fail("no filter") : StepResult::wait();
        return;
    }
    const std::optional<KeptLines> kept = finished_filter(app, *doc);
    if (!kept) {
        result = StepResult::wait();
        return;
    }
    const std::string summary = kept->id_trace ? id_trace_summary(*kept->id_trace) : std::string();
    const bool ok = kept->starts == lines_of(kRequestsLog, {1, 3, 4, 5, 6}) && kept->hits == 3 && kept->id_trace &&
                    kept->id_trace->errors == 1 && filter_run(app, doc->id())->request.id_label == "r-2" &&
                    summary.find("10:00:01") != std::string::npos && summary.find("10:00:05") != std::string::npos;
    result = step_outcome(
        ok, fmt::format("lines {} hits {} summary {}", list_text(kept->starts), kept->hits, quote_text(summary)));
}

// ---- 7 ----------------------------------------------------------------------------------------

struct NarrowStage {
    // What the filter must look like at one stage: the kept lines, counted from zero, and the
    // number of extra terms next to the id.
    std::vector<std::size_t> lines;
    std::size_t terms;
};

const NarrowStage kNarrowStages[] = {
    {{3, 4, 5}, 1},        // + "failed"
    {{1, 3, 4, 5, 6}, 0},  // the term removed
    {{1, 3, 4, 5}, 1},     // without "done"
};

// Builds on the r-2 filter that follow_id_case left on the tab; without it the expected lines
// would be wrong.
void narrow_filter_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        add_filter_term(app, "failed", false);
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    if (!doc || !filter_run(app, doc->id())) {
        result = StepResult::fail("no filter");
        return;
    }
    const std::optional<KeptLines> kept = finished_filter(app, *doc);
    if (!kept) {
        result = StepResult::wait();
        return;
    }
    const std::uint64_t stage = std::min<std::uint64_t>(test.phase, 2);
    const NarrowStage& want = kNarrowStages[stage];
    const std::size_t terms = filter_run(app, doc->id())->request.terms.size();
    // A difference fails at once, without waiting. A change of terms must therefore have replaced
    // the old run, or marked it unfinished, by the next call; the lines of the stage before would
    // otherwise be compared.
    if (kept->starts != lines_of(kRequestsLog, want.lines) || terms != want.terms) {
        result = StepResult::fail(fmt::format("stage {}: lines {} terms {}", stage, list_text(kept->starts), terms));
        return;
    }
    // The present stage has been checked at this point, so the switch makes the change that the
    // next row of kNarrowStages describes. Index 0 is the one term that stage 0 added, and the
    // flag true turns "done" into a term to leave out.
    switch (stage) {
    case 0: remove_filter_term(app, 0); break;
    case 1: add_filter_term(app, "done", true); break;
    default:
        test.phase = 0;
        result = StepResult::pass();
        return;
    }
    ++test.phase;
    result = StepResult::wait();
}

// ---- 8 ----------------------------------------------------------------------------------------

constexpr std::string_view kTopTemplate = "INFO request_id=r-<n> done";

// Phase 0 waits for the templates and filters by the most frequent one, phase 1 checks the lines
// that filter keeps.
void patterns_case(StepResult& result, App& app, SelfTest& test) {
    PatternsWindow& window = app.windows.find<PatternsWindow>();
    if (test.calls == 1) {
        window.show(app);  // mines the tab unless its last run answers for this version
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    if (test.phase == 0) {
        const PatternsRun* run = doc ? window.run_of(doc->id()) : nullptr;
        if (!run) {
            result = StepResult::fail("no patterns");
            return;
        }
        std::uint64_t lines = 0;
        std::vector<MessagePattern> list;
        {
            // The lock covers just the copying in this block. The comparison, the failure text and
            // the new filter below work on the copies and do not hold up the job.
            std::lock_guard lock(run->shared->mutex);
            const PatternsState& s = run->shared->state;
            if (!s.done) {
                result = StepResult::wait();
                return;
            }
            lines = s.lines_seen;
            // The list may be missing even when the run is done. The copy is then empty and fails
            // the size test, which comes before front().
            if (s.list) list = *s.list;
        }
        if (lines != 7 || list.size() != 6 || list.front().template_text != kTopTemplate) {
            std::vector<std::string> pairs;
            for (const MessagePattern& p : list) pairs.push_back(fmt::format("({}, {})", p.lines, quote_text(p.template_text)));
            result = StepResult::fail(fmt::format("{} lines, templates {}", lines, list_text(pairs)));
            return;
        }
        filter_pattern_lines(app, list.front().template_text, false);
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    if (!doc || !filter_run(app, doc->id())) {
        result = StepResult::fail("no filter");
        return;
    }
    const std::optional<KeptLines> kept = finished_filter(app, *doc);
    if (!kept) {
        result = StepResult::wait();
        return;
    }
    test.phase = 0;
    window.close();
    result = step_outcome(kept->starts == lines_of(kRequestsLog, {2, 6}), "lines " + list_text(kept->starts));
}

// ---- 9 ----------------------------------------------------------------------------------------

constexpr std::string_view kValuesTable = "value,matches,percent\nr-2,3,60.00\nr-1,2,40.00\n";

// Phase 0 waits for Find All and starts the table, phase 1 checks its text and closes the tab,
// phase 2 waits for the file to be removed. The pattern finds 5 ids: r-2 three times, 60 percent,
// and r-1 twice, 40 percent.
void match_values_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // The pattern has one group, named rid, which is also group 1, the number used for the
        // table below. It needs the regex switch set next; as plain text it would match nothing in
        // this log.
        search_bar_state(app).query.pattern = "request_id=(?P<rid>r-[0-9])";
        search_bar_state(app).query.regex = true;
        find_all(app);
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    if (test.phase == 0) {
        const std::shared_ptr<FindAllJob> job = doc ? find_all_run(app, doc->id()) : nullptr;
        bool done = false;
        if (job) {
            // The done flag is read under the job's lock, which is released again before the table
            // is started.
            std::lock_guard lock(job->mutex);
            done = job->state.done;
        }
        if (!done) {
            result = StepResult::wait();
            return;
        }
        start_match_values(app, false);
        MatchGroupWindow& groups = app.windows.find<MatchGroupWindow>();
        // A pattern with a group has to bring up the choice of group. The case checks that the
        // dialog is there, closes it, and then starts the table directly instead of clicking in
        // it.
        if (!groups.shown(app)) {
            result = StepResult::fail("no group dialog for a pattern with a group");
            return;
        }
        groups.close();
        start_save_matches(app, false, 1);  // count the values of group 1 into a table
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    if (test.phase == 1) {
        // Loaded is enough: the table opens in the table view, which never lays out its text.
        if (!doc || !doc->tab_name().starts_with("Values of") || !doc->ready() || doc->open_job) {
            result = test.after(5) ? StepResult::fail("active tab " + quote_text(doc ? doc->tab_name() : std::string()))
                                   : StepResult::wait();
            return;
        }
        const std::string text = document_text(*doc);
        if (text != kValuesTable) {
            result = StepResult::fail("text " + quote_text(text));
            return;
        }
        // Phase 2 proves that the table's file is removed, so a table without a path cannot be
        // tested any further.
        if (!doc->path()) {
            result = StepResult::fail("the values table has no file");
            return;
        }
        // Kept in scratch because the document, and its path with it, is gone once the tab has
        // closed.
        test.scratch = {doc->path()->string()};
        test.press_key(Key::F4, ctrl_mods());  // closes the tab
        test.phase = 2;
        result = StepResult::wait();
        return;
    }
    std::error_code ec;
    // An error from the lookup leaves open whether the file exists, so the case passes only when
    // the lookup succeeded and found nothing.
    if (!test.scratch.empty() && !fs::exists(fs::path(test.scratch.front()), ec) && !ec) {
        test.scratch.clear();
        test.phase = 0;
        result = StepResult::pass();
        return;
    }
    result = test.after(5) ? StepResult::fail("the temporary table was not removed") : StepResult::wait();
}

// ---- 10 ---------------------------------------------------------------------------------------

std::vector<MatchSpan> find_all_matches(const App& app, const Document& doc) {
    const std::shared_ptr<FindAllJob> job = find_all_run(app, doc.id());
    if (!job) return {};
    std::lock_guard lock(job->mutex);
    // The copy is made before the lock is released, so the caller gets a list that the job cannot
    // change any more.
    return job->state.matches;
}

void result_stepping_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        Document* doc = app.active_document();
        // The tab's index is kept as text, since scratch holds strings. The later stages switch
        // tabs, so the active tab cannot tell which document has the matches.
        test.scratch = {std::to_string(app.active_tab)};
        // With the caret at the start, the first step to the next result must land on match 0.
        if (doc) put_caret(*doc, doc->text_start());
        press_command(test, app, cmd::kNextResult);
        result = StepResult::wait();
        return;
    }
    // Without a remembered index this becomes the number of tabs, one past the last, so the bounds
    // test below gives no document instead of reading a wrong one.
    const std::size_t remembered = test.scratch.empty() ? app.tabs.size() : std::stoul(test.scratch.front());
    const std::size_t n = app.tabs.size();
    const Document* doc = remembered < n ? app.tabs[remembered].get() : nullptr;
    const std::vector<MatchSpan> matches = doc ? find_all_matches(app, *doc) : std::vector<MatchSpan>{};
    // True when the selection covers match i exactly, from start to end. A missing document or an
    // index past the list gives false.
    const auto selected = [&](std::size_t i) {
        return doc && i < matches.size() && doc->selection_start() == matches[i].start &&
               doc->selection_end() == matches[i].end;
    };
    bool met = false;
    // Each stage checks the key pressed in the one before: next to match 0, next to match 1,
    // previous back to match 0, first tab, last tab, and the tab before the last.
    switch (test.phase) {
    case 0: met = matches.size() >= 2 && selected(0); break;
    case 1: met = matches.size() >= 2 && selected(1); break;
    case 2: met = !matches.empty() && selected(0); break;
    case 3: met = app.active_tab == 0; break;
    // Written as a sum because the indexes are unsigned: n - 1 would wrap around to a huge number
    // if there were no tabs.
    case 4: met = app.active_tab + 1 == n; break;
    default: met = app.active_tab + 2 == n; break;
    }
    // No waiting here: a key queued at one stage must have taken effect by the next call, or the
    // case fails.
    if (!met) {
        std::vector<std::string> spans;
        for (const MatchSpan& m : matches) spans.push_back(range_text(m.start, m.end));
        result = StepResult::fail(fmt::format("stage {}: selection {}, matches {}, active {} of {}", test.phase,
                                              doc ? selection_text(*doc) : std::string("None"), list_text(spans),
                                              app.active_tab, n));
        return;
    }
    switch (test.phase) {
    case 0: press_command(test, app, cmd::kNextResult); break;
    case 1: test.press_key(Key::F4, shift_mods()); break;        // PrevResult
    case 2: test.press_key(Key::Num1, ctrl_alt_mods()); break;   // the first tab
    case 3: test.press_key(Key::Num9, ctrl_alt_mods()); break;   // the last tab
    case 4: test.press_key(Key::Up, alt_mods()); break;          // PrevTabBar
    default:
        // Returns to the tab with the matches, as the last stages left another one active.
        app.active_tab = remembered;
        test.phase = 0;
        test.scratch.clear();
        result = StepResult::pass();
        return;
    }
    ++test.phase;
    result = StepResult::wait();
}

// ---- 11 ---------------------------------------------------------------------------------------

// The extension-less journal must be a log by its content: its name says nothing.
void journal_language_case(StepResult& result, App& app, SelfTest&) {
    const Document* journal = nullptr;
    // The journal was opened several steps earlier and other tabs have been active since, so it is
    // looked up by name among the open tabs.
    for (const auto& tab : app.tabs) {
        if (tab->tab_name() == "journal") {
            journal = tab.get();
            break;
        }
    }
    if (!journal) {
        result = StepResult::fail("lang None");
        return;
    }
    const Language by_name = language_from_file_name(journal->path());
    // The name alone must give plain text and the language must be on automatic. That leaves the
    // content as the reason for the detected log, and the level bar has to follow from it.
    const bool ok = by_name.tag == LanguageTag::Plain && journal->language_override == kLanguageAutomatic &&
                    journal->detected_language.tag == LanguageTag::Log && level_bar_shows_for(app, *journal);
    result = step_outcome(ok, fmt::format("lang Some({}) (by name {}, detected {}, level bar {})",
                                          journal->language().display_name(), by_name.display_name(),
                                          journal->detected_language.display_name(),
                                          level_bar_shows_for(app, *journal) ? "shown" : "not shown"));
}

// "a log without an extension is recognised by its timestamps": opens the journal fixture and
// passes once it has loaded; the journal case checks what it was recognised as.
Step open_journal_step() {
    return Step{"a log without an extension is recognised by its timestamps", [](StepResult& result, App& app, SelfTest& test) {
                    if (test.calls == 1) {
                        open_fixture(app, test, "journal");
                        result = StepResult::wait();
                        return;
                    }
                    const Document* doc = active_ready(app);
                    // The tab that was active before may still be the active one while the journal
                    // loads, so the file name is compared as well.
                    result = doc && doc->path() && doc->path()->filename() == "journal" ? StepResult::pass()
                                                                                        : StepResult::wait();
                }};
}

}  // namespace

// The steps depend on their order. Four cases share levels.log and leave its tab unfiltered. On
// requests.log the cases build on each other: narrowing needs the filter of the followed id, and
// stepping needs the matches of Find All.
std::vector<Step> log_tool_cases() {
    // The time gaps case works on the time.log tab that the go-to-time case before it left open.
    std::vector<Step> steps;
    steps.push_back({"time gaps: largest first, click one to go there; Δ to the previous time", time_gaps_case});
    steps.push_back(open_fixture_step("levels.log"));
    steps.push_back({"log level bar: ERROR lines in the filter, Ctrl+Alt+Down / Ctrl+Alt+Up", level_bar_case});
    steps.push_back({"filter with ±1 context line: hits and dimmed lines around them", context_lines_case});
    steps.push_back({"back and forward: Ctrl+Alt+Left returns from a log-level jump, Ctrl+Alt+Right goes again",
                     back_forward_case});
    steps.push_back({"time range: the level bar only between 10:00:02 and 10:00:04", time_range_case});
    // The journal is opened before requests.log, which then becomes the active tab for the cases
    // after it. What the journal was recognised as is checked in the last step.
    steps.push_back(open_journal_step());
    steps.push_back(open_fixture_step("requests.log"));
    steps.push_back({"follow an id: chips for the caret line, Ctrl+Shift+I filters to its entries", follow_id_case});
    steps.push_back({"narrow a filter: + “failed”, remove it, then without “done”", narrow_filter_case});
    steps.push_back({"message patterns: templates by count; a template filters its lines", patterns_case});
    steps.push_back({"Find All → Top values of a capture group, as a table", match_values_case});
    steps.push_back({"Ctrl+Alt+F4 / Shift+F4 step through Find All; Ctrl+Alt+1, Ctrl+Alt+9, Alt+Up pick tabs",
                     result_stepping_case});
    steps.push_back({"journal: log highlighting and level bar", journal_language_case});
    return steps;
}

// Writes the files one after another and stops at the first error, which it returns; an empty
// result means that the four files are in place. The names must match those that the opening steps
// ask for.
std::optional<std::string> write_log_tool_fixtures(const fs::path& dir) {
    const std::pair<std::string_view, std::string_view> files[] = {
        {"levels.log", kLevelsLog}, {"requests.log", kRequestsLog}, {"journal", kJournal}, {"time.log", kTimeLog}};
    for (const auto& [name, bytes] : files) {
        if (auto error = write_fixture_file(dir / name, bytes)) return error;
    }
    return std::nullopt;
}

}  // namespace quorvel
