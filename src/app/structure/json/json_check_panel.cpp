/*
 * Checks the active tab's text as JSON on a worker thread and lists the problems in a docked
 * panel. Starting a check stores a run under the document's id and gives the worker a copy of it
 * with a snapshot of the text; progress and results come back through the run's slot. Drawing
 * reads that slot and only records what the user chose, and the apply step afterwards carries the
 * choice out. A run whose version differs from the document's is shown as stale.
 */
#include "app/structure/json/json_check_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/thread_names.h"

namespace quorvel {

namespace {

constexpr std::uint64_t kSniffBytes = 65'536;
constexpr std::size_t kSniffLines = 3;
constexpr float kRowFontPoints = 14;

ImU32 role_colour(ColourRole role) { return pack_abgr(role_text_colour(role, style_is_dark())); }

bool blank_byte(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Stripping "\r" lets a CRLF line still end in '}' for the sniffing below, and a line of blanks
// becomes empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank_byte(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank_byte(s.back())) s.remove_suffix(1);
    return s;
}

// Only the name is lowered, so the suffix has to be passed in lower case.
bool ends_with_lower(std::string_view name, std::string_view suffix) {
    // Without this test the unsigned subtraction below would wrap for a short name and substr
    // would throw.
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
    });
}

bool json_panels_ready(const Document* doc) { return doc && doc->ready() && !doc->hex_view(); }

}  // namespace

// The name decides first and the text is read only when it doesn't. "{}", a blank line and "{}"
// count two objects and give true; a lone "{}" counts one and gives false, so it is checked as one
// document. A failed read also gives false.
bool looks_like_json_lines(std::string_view name, const PieceTree& text) {
    if (ends_with_lower(name, ".jsonl") || ends_with_lower(name, ".ndjson")) return true;
    const std::uint64_t length = text.len();
    // Clamped so that start can't lie beyond end when the text is shorter than its content start.
    const std::uint64_t start = std::min(text.encoding().content_start, length);
    const std::uint64_t end = std::min(start + kSniffBytes, length);
    auto bytes = text.read_range(start, end);
    if (!bytes) return false;
    std::string_view rest = bytes->as_chars();
    std::size_t taken = 0;
    while (taken < kSniffLines && !rest.empty()) {
        const std::size_t lf = rest.find('\n');
        const std::string_view piece = trimmed(rest.substr(0, lf));
        // A last line without a line feed leaves nothing over, which ends the loop.
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (piece.empty()) continue;
        if (piece.front() != '{' || piece.back() != '}') return false;
        ++taken;
    }
    return taken >= 2;
}

void check_json_job(const PieceTree& text, JsonCheckMode mode, const JobSlot<JsonCheckState>& state,
                    const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint,
                    std::chrono::milliseconds hand_over) {
    JsonResult<JsonCheckReport> report = JsonCheckReport{};
    if (mode == JsonCheckMode::Lines) {
        std::vector<JsonProblem> pending;
        auto last = std::chrono::steady_clock::now();
        // Collects problems and hands them over when one arrives at least `hand_over` after the
        // last batch. With 100 ms and problems at 30, 60 and 120 ms, the first two wait and all
        // three go over at 120. Time is looked at only when a problem arrives.
        const JsonProblemSink sink = [&](const JsonProblem& problem) {
            pending.push_back(problem);
            const auto now = std::chrono::steady_clock::now();
            if (now - last < hand_over) return;
            last = now;
            state.update([&](JsonCheckState& s) {
                s.problems.insert(s.problems.end(), std::make_move_iterator(pending.begin()),
                                  std::make_move_iterator(pending.end()));
            });
            // The moved-from elements are still in the vector and would be handed over again as
            // empty problems.
            pending.clear();
            notify(repaint);
        };
        report = check_json_lines(text, cancel, &progress, {}, sink);
    } else {
        report = check_json_document(text, cancel, &progress);
    }
    state.update([&](JsonCheckState& s) {
        if (report) {
            // Replaces the batches instead of adding to them, so the problems already handed over
            // aren't listed twice.
            s.problems = std::move(report->problems);
            s.values = report->values;
            s.records = report->records;
            s.capped = report->capped;
        } else if (report.error().kind != JsonErrorKind::Cancelled) {
            s.error = report.error().message;
        }
        // Set in the same update as the results, so a reader that sees `done` also sees the final
        // list and counts.
        s.done = true;
    });
    notify(repaint);
}

// Until `done` is set the count is used even when nothing was found, so a running check starts at
// "0 JSON problems".
std::string json_check_headline(const JsonCheckState& state, JsonCheckMode mode) {
    if (state.done && state.problems.empty() && !state.error) {
        const std::string what = mode == JsonCheckMode::Lines
                                     ? translate_format("{lines} lines", {{"lines", group_thousands(state.records)}})
                                     : translate_format("{n} values", {{"n", group_thousands(state.values)}});
        return translate_format("Valid JSON: {what}", {{"what", what}});
    }
    return translate_format("{n} JSON problems", {{"n", group_thousands(state.problems.size())}});
}

bool JsonCheckPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return switched_on() && json_panels_ready(doc) && runs_.contains(doc->id());
}

const JsonCheckRun* JsonCheckPanel::run_of(std::uint64_t document_id) const { return runs_.find(document_id); }

bool JsonCheckPanel::running() const { return some_run_going(runs_); }

void JsonCheckPanel::start(App& app, JsonCheckMode mode) {
    Document* doc = app.active_document();
    if (!json_panels_ready(doc)) return;
    // Refused before anything is stored, so an earlier run of this tab stays as it was.
    if (doc->tree.encoding().utf16()) {
        app.set_status(std::string(translate("Checking JSON needs a UTF-8 file.")));
        return;
    }
    // Auto is settled here, before the run is stored: the drawing compares the run's mode with
    // Document and Lines to set the radio buttons.
    if (mode == JsonCheckMode::Auto) {
        mode = looks_like_json_lines(doc->tab_name(), doc->tree) ? JsonCheckMode::Lines : JsonCheckMode::Document;
    }
    JsonCheckRun run;
    run.progress = ProgressPair::new_pair(doc->text_length());
    run.version = doc->version();
    run.mode = mode;
    runs_.put(doc->id(), run);
    set_switched_on(true);
    // The worker owns its copy of the run and reads a snapshot, so neither a later edit nor a
    // replaced entry in `runs_` pulls data from under it.
    spawn_worker(thread_names::check_json, [run, text = doc->tree.snapshot(), repaint = app.repaint] {
        check_json_job(text, run.mode, run.state, run.cancel, run.progress, repaint);
    });
    notify(app.repaint);
}

void JsonCheckPanel::draw(const App& app, WindowFrame&) {
    // A choice lives for one frame; if several are set in one draw, the last one wins.
    choice_.reset();
    DockedPanel panel("json-check", *this, 160);
    const Document* doc = app.active_document();
    if (!doc) return;
    const JsonCheckRun* found = runs_.find(doc->id());
    if (!found) return;
    const JsonCheckRun& run = *found;
    // The state is read inside the slot's callback, so the body only notes choices and leaves
    // starting or cancelling to apply.
    run.state.update([&](const JsonCheckState& state) {
        const bool stale = run.version != doc->version();
        ImGui::AlignTextToFramePadding();
        const std::string headline = json_check_headline(state, run.mode);
        // The same three conditions as in json_check_headline; change both together, or the colour
        // and the text disagree.
        const bool valid = state.done && state.problems.empty() && !state.error;
        if (valid) ImGui::PushStyleColor(ImGuiCol_Text, role_colour(ColourRole::Good));
        outside_text(headline);
        if (valid) ImGui::PopStyleColor();
        note_item("json-check/headline", true, headline);
        if (!state.problems.empty() && run.mode == JsonCheckMode::Document) {
            ImGui::SameLine();
            const std::string note = translate("(the check stops at the first problem of a document)");
            outside_text(note);
            note_item("json-check/note", true, note);
        }
        if (state.capped) {
            ImGui::SameLine();
            const std::string capped =
                translate_format("(list capped at {n})", {{"n", group_thousands(kJsonLinesMaxProblems)}});
            outside_text(capped);
            note_item("json-check/capped", true, capped);
        }
        ImGui::SameLine();
        // ImGui reports a click on the button already selected too; the mode test keeps that from
        // starting the check again.
        if (ImGui::RadioButton(translate("One document"), run.mode == JsonCheckMode::Document) &&
            run.mode != JsonCheckMode::Document)
            choice_ = Start{JsonCheckMode::Document};
        note_item("json-check/one-document", true, run.mode == JsonCheckMode::Document ? "on" : "off");
        ImGui::SameLine();
        if (ImGui::RadioButton(translate("JSON Lines"), run.mode == JsonCheckMode::Lines) &&
            run.mode != JsonCheckMode::Lines)
            choice_ = Start{JsonCheckMode::Lines};
        note_item("json-check/json-lines", true, run.mode == JsonCheckMode::Lines ? "on" : "off");
        const JobLineChoice line =
            job_line("json-check", {.running = !state.done, .fraction = run.progress.fraction(), .stale = stale});
        if (line.cancel) choice_ = Cancel{};
        // Repeats the run's settled mode, so a mode picked by hand isn't sniffed anew.
        if (line.run_again) choice_ = Start{run.mode};
        at_row_end(ImGui::GetFrameHeight());
        if (ImGui::Button("\u00d7")) choice_ = Close{};
        note_item("json-check/close");
        if (state.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, role_colour(ColourRole::Bad));
            outside_text(*state.error);
            ImGui::PopStyleColor();
            note_item("json-check/error", true, *state.error);
        }
        if (ImGui::BeginChild("json-check-list")) {
            // Monospaced, so that the line and byte columns of the rows line up.
            const MonospaceRows font(app.settings.font_size, kRowFontPoints);
            // Line numbers are looked up for the rows in view only.
            clipped_list(state.problems.size(), [&](std::size_t i) {
                const JsonProblem& problem = state.problems[i];
                const LineNumber line = doc->tree.line_of_offset(problem.offset);
                const std::string line_text =
                    (line.exact ? "" : "~") + translate_format("line {n}", {{"n", group_thousands(line.line + 1)}});
                const std::string text = line_text + "  " +
                                         translate_format("byte {n}", {{"n", group_thousands(problem.offset)}}) + "  " +
                                         problem.message;
                // The index keeps rows with equal text apart for ImGui.
                ImGui::PushID(static_cast<int>(i));
                // A stale run's offsets belong to the text it read, so its rows don't jump.
                if (outside_row(text, false) && !stale) choice_ = Jump{problem.offset};
                note_item(fmt::format("json-check/row/{}", i), true, text);
                ImGui::PopID();
            });
        }
        // ImGui wants EndChild even when BeginChild returned false.
        ImGui::EndChild();
    });
}

// Runs of closed tabs are dropped on every call, with or without a choice. Taking the choice out
// by exchange makes it act once.
void JsonCheckPanel::apply(App& app) {
    runs_.drop_closed([&](std::uint64_t id) { return app.find_tab(id) != nullptr; });
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    if (std::holds_alternative<Close>(*choice)) set_switched_on(false);
    Document* doc = app.active_document();
    if (std::holds_alternative<Cancel>(*choice) && doc) {
        // Only raises the flag; the run stays listed, and the worker still sets `done` when it
        // returns from the check.
        if (auto* run = runs_.find(doc->id())) run->cancel.set();
    }
    if (const auto* jump = std::get_if<Jump>(&*choice); jump && doc) {
        // The clamp keeps the target within the text's current length.
        doc->jump_to_offset(std::min(jump->offset, doc->text_length()));
    }
    if (const auto* run = std::get_if<Start>(&*choice)) start(app, run->mode);
    notify(app.repaint);
}

bool json_check_running(const App& app) { return app.windows.find<JsonCheckPanel>().running(); }

// The command leaves the mode to sniffing; the panel's radio buttons can override it afterwards.
void run_check_json(CommandContext& context, Command) {
    context.app.windows.find<JsonCheckPanel>().start(context.app, JsonCheckMode::Auto);
}

}  // namespace quorvel
