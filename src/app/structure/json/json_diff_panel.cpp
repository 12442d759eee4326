/*
 * Compares the active tab's JSON with another file on a worker thread and draws the differences as
 * a list. start snapshots the tab for json_diff_job, which flattens both texts to temporary files,
 * diffs those and passes the changes in batches through push_json_diff_row into a state slot. The
 * stored run and the worker hold copies of one slot, cancel flag and progress pair, which is how
 * draw sees new rows and a cancel reaches the worker. draw only notes what the user chose, and
 * apply acts on it afterwards.
 */
#include "app/structure/json/json_diff_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/comparison/compare/compare_ops.h"  // pick_file_and_start
#include "app/document/document.h"
#include "app/format.h"
#include "app/structure/json/structure.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "decompress/unpacked.h"  // remove_temp_copy
#include "encoding.h"
#include "error.h"
#include "file.h"
#include "i18n.h"
#include "index.h"
#include "input_document.h"  // read_source_start
#include "jobs/thread_names.h"
#include "json_diff/flatten.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Encoding detection looks at no more than this first part of the other file (1 MiB), so a huge
// file need not be read whole to be opened.
constexpr std::uint64_t kSampleBytes = 1'048'576;

ImU32 role_colour(ColourRole role) { return pack_abgr(role_text_colour(role, style_is_dark())); }

// A value of 80 characters passes unchanged, while one of 81 becomes its first 79 and the
// ellipsis, which makes 80 again.
std::string shown_value(const std::string& value) {
    if (take_chars(value, kJsonDiffValueChars).size() == value.size()) return value;
    return take_chars(value, kJsonDiffValueChars - 1) + "\xE2\x80\xA6";
}

// The other file as a text, read straight from its source.
std::expected<PieceTree, std::string> open_other(const fs::path& path) {
    auto source = open_source(path, false);
    if (!source) return std::unexpected(system_error_text(source.error()));
    const std::uint64_t size = (*source)->size();
    const std::uint64_t n = std::min(size, kSampleBytes);
    auto sample = read_source_start(**source, n);
    if (!sample) return std::unexpected(sample.error());
    // Tells the detectors whether the sample is the entire file or stops somewhere inside it; a
    // file of exactly 1,048,576 bytes still counts as whole.
    const bool whole = n == size;
    const DetectedEncoding detected = detect_encoding(*sample, whole);
    const EncodingGuess guess = sniff_encoding(*sample, whole, detected.kind, detected.bom_len);
    return PieceTree::open(*source, LineIndex::from_blocks(size, {}), guess.encoding).snapshot();
}

// The comparison itself; the error text of a failure, none for success or a cancel.
std::optional<std::string> compare_json(const fs::path& other, const PieceTree& text, std::vector<JsonChange>& batch,
                                        const JobSlot<JsonDiffState>& state, const CancelFlag& cancel,
                                        const ProgressPair& progress, const RepaintNotifier& repaint) {
    // The other file is opened first, so one that cannot be read is reported before any time goes
    // into flattening the tab.
    auto b_text = open_other(other);
    if (!b_text) return b_text.error();
    auto flat_a = flatten_json_paths(text, "a.flat", cancel, &progress);
    if (!flat_a) {
        if (flat_a.error().is_cancelled()) return std::nullopt;
        return flat_a.error().message;
    }
    auto flat_b = flatten_json_paths(*b_text, "b.flat", cancel, &progress);
    if (!flat_b) {
        // The first flattened file exists by now and the clean-up at the end is not reached from
        // here, so it has to be removed before returning.
        remove_temp_copy(*flat_a);
        if (flat_b.error().is_cancelled()) return std::nullopt;
        return flat_b.error().message;
    }
    std::optional<std::string> error;
    auto source_a = open_source(*flat_a, false);
    auto source_b = open_source(*flat_b, false);
    if (!source_a) {
        error = system_error_text(source_a.error());
    } else if (!source_b) {
        error = system_error_text(source_b.error());
    } else {
        JsonDiffContext context;
        context.a = *source_a;
        context.b = *source_b;
        context.sink = [&](const JsonChange& change) { return push_json_diff_row(batch, change, state, repaint); };
        const DiffOutcome outcome = diff_json_rows(cancel, &progress, context);
        // A cancel gives no error text even if the context holds an error, so the caller sees it
        // as it would a success.
        if (outcome == DiffOutcome::ReadFailed || (outcome != DiffOutcome::Cancelled && context.error)) {
            error = "could not read the flattened files";
        }
    }
    // Reached after a success, a failure and a cancel alike, so neither temporary file outlives
    // the comparison.
    remove_temp_copy(*flat_a);
    remove_temp_copy(*flat_b);
    return error;
}

bool json_panels_ready(const Document* doc) { return doc && doc->ready() && !doc->hex_view(); }

}  // namespace

bool push_json_diff_row(std::vector<JsonChange>& batch, const JsonChange& change, const JobSlot<JsonDiffState>& state,
                        const RepaintNotifier& repaint) {
    batch.push_back(change);
    if (batch.size() < kJsonDiffBatch) return true;
    const bool go_on = state.update([&](JsonDiffState& s) {
        // Tested only for a full batch and before adding it, so the list can pass the limit: 390
        // batches make 99,840 rows, the 391st brings them to 100,096, and the 392nd is held back.
        // json_diff_job appends that waiting batch at the end, for 100,352 rows.
        if (s.rows.size() >= kJsonDiffMaxRows) {
            s.capped = true;
            return false;
        }
        s.rows.insert(s.rows.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        return true;
    });
    if (!go_on) return false;
    // The records have been moved from, so the batch must be emptied before the next change is
    // pushed, or the hollow ones would be sent again.
    batch.clear();
    notify(repaint);
    return true;
}

void json_diff_job(const fs::path& other, const PieceTree& text, const JobSlot<JsonDiffState>& state,
                   const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint) {
    std::vector<JsonChange> batch;
    std::optional<std::string> error = compare_json(other, text, batch, state, cancel, progress, repaint);
    // The last partial batch, the error and done are set in one update, so whoever sees done also
    // sees every row. With 300 changes, 256 went out earlier and 44 follow here. An error leaves
    // the rows already listed in place.
    state.update([&](JsonDiffState& s) {
        s.rows.insert(s.rows.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        s.error = std::move(error);
        s.done = true;
    });
    notify(repaint);
}

std::optional<JsonDiffRowText> json_diff_row_text(const JsonChange& change) {
    // Both values must be tested for first, because a changed value would otherwise match the
    // added case below.
    if (change.old_value && change.new_value) {
        return JsonDiffRowText{change.path + ": " + shown_value(*change.old_value) + " \xE2\x86\x92 " +
                                   shown_value(*change.new_value),
                               JsonDiffRowKind::Changed};
    }
    if (change.new_value) {
        return JsonDiffRowText{change.path + ": " + translate("added") + " " + shown_value(*change.new_value),
                               JsonDiffRowKind::Added};
    }
    if (change.old_value) {
        return JsonDiffRowText{change.path + ": " + translate("removed") + " " + shown_value(*change.old_value),
                               JsonDiffRowKind::Removed};
    }
    return std::nullopt;
}

bool JsonDiffPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    // Depends on the active tab: one without a run hides the panel although it stays switched on,
    // and going back to a compared tab shows its run again.
    return switched_on() && json_panels_ready(doc) && runs_.contains(doc->id());
}

const JsonDiffRun* JsonDiffPanel::run_of(std::uint64_t document_id) const { return runs_.find(document_id); }

bool JsonDiffPanel::running() const { return some_run_going(runs_); }

void JsonDiffPanel::start(App& app, const fs::path& other) {
    Document* doc = app.active_document();
    if (!json_panels_ready(doc)) return;
    JsonDiffRun run;
    run.other = path_to_string_lossy(other);
    run.progress = ProgressPair::new_pair(doc->text_length());
    // draw compares this with the tab's current version to mark the result as stale after an edit.
    run.version = doc->version();
    // Stored before the worker starts, which gets a copy of its own; replacing or dropping the
    // stored run therefore leaves the worker nothing dangling.
    runs_.put(doc->id(), run);
    set_switched_on(true);
    // The snapshot is taken here, before the worker runs, so later edits do not change the text
    // being compared.
    spawn_worker(thread_names::json_diff, [run, other, text = doc->tree.snapshot(), repaint = app.repaint] {
        json_diff_job(other, text, run.state, run.cancel, run.progress, repaint);
    });
    notify(app.repaint);
}

void JsonDiffPanel::draw(const App& app, WindowFrame&) {
    choice_.reset();
    DockedPanel panel("json-diff", *this, 180);
    const Document* doc = app.active_document();
    if (!doc) return;
    const JsonDiffRun* found = runs_.find(doc->id());
    if (!found) return;
    const JsonDiffRun& run = *found;
    // The rows are drawn inside the update, where they can be read by reference instead of copying
    // a list of up to about a hundred thousand records each frame.
    run.state.update([&](const JsonDiffState& state) {
        const bool stale = run.version != doc->version();
        ImGui::AlignTextToFramePadding();
        // Needs done and no error, so a comparison still running without rows reads as 0
        // differences and not as the same JSON.
        const bool same = state.done && state.rows.empty() && !state.error;
        const std::string headline =
            same ? translate_format("Same JSON as {other}", {{"other", run.other}})
                 : translate_format("{n} JSON differences with {other}",
                                    {{"n", group_thousands(state.rows.size())}, {"other", run.other}});
        if (same) ImGui::PushStyleColor(ImGuiCol_Text, role_colour(ColourRole::Good));
        outside_text(headline);
        if (same) ImGui::PopStyleColor();
        note_item("json-diff/headline", true, headline);
        if (state.capped) {
            ImGui::SameLine();
            const std::string capped =
                translate_format("(list capped at {n})", {{"n", group_thousands(kJsonDiffMaxRows)}});
            outside_text(capped);
            note_item("json-diff/capped", true, capped);
        }
        const JobLine line{.running = !state.done,
                           .fraction = run.progress.fraction(),
                           .stale = stale,
                           .run_again = false,
                           .stale_first = true};
        if (job_line("json-diff", line).cancel) choice_ = Cancel{};
        at_row_end(ImGui::GetFrameHeight());
        if (ImGui::Button("\u00d7")) choice_ = Close{};
        note_item("json-diff/close");
        if (state.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, role_colour(ColourRole::Bad));
            outside_text(*state.error);
            ImGui::PopStyleColor();
            note_item("json-diff/error", true, *state.error);
        }
        if (ImGui::BeginChild("json-diff-list")) {
            clipped_list(state.rows.size(), [&](std::size_t i) {
                const JsonChange& change = state.rows[i];
                const std::optional<JsonDiffRowText> row = json_diff_row_text(change);
                // Rows can hold equal text, so the index keeps their ImGui ids apart.
                ImGui::PushID(static_cast<int>(i));
                // A record with neither value keeps its place as an empty row.
                const std::string text = row ? row->text : std::string();
                // Changed rows keep the normal colour. The push and the pop both test this one
                // flag, so they stay balanced.
                const bool coloured = row && row->kind != JsonDiffRowKind::Changed;
                if (coloured) {
                    ImGui::PushStyleColor(ImGuiCol_Text, row->kind == JsonDiffRowKind::Added
                                                             ? role_colour(ColourRole::Good)
                                                             : role_colour(ColourRole::Bad));
                }
                // outside_row must stay first in the condition, because it draws the row and would
                // be skipped for added rows if it came after the other tests. An added value is
                // absent from the active tab, so a click on it has nowhere to go.
                if (outside_row(text, false) && row && row->kind != JsonDiffRowKind::Added) choice_ = GoToPath{change.path};
                if (coloured) ImGui::PopStyleColor();
                note_item(fmt::format("json-diff/row/{}", i), true, text);
                ImGui::PopID();
            });
        }
        // ImGui wants EndChild even when BeginChild returned false, so it stands outside the
        // block.
        ImGui::EndChild();
    });
}

void JsonDiffPanel::apply(App& app) {
    // Comes before the early return, so the runs of closed tabs are dropped in frames without a
    // choice too.
    runs_.drop_closed([&](std::uint64_t id) { return app.find_tab(id) != nullptr; });
    // Emptied as it is read, so one click is carried out once.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    // Only hides the panel: the run is kept, and a comparison under way is not cancelled.
    if (std::holds_alternative<Close>(*choice)) set_switched_on(false);
    Document* doc = app.active_document();
    if (std::holds_alternative<Cancel>(*choice) && doc) {
        if (auto* run = runs_.find(doc->id())) run->cancel.set();
    }
    if (const auto* go = std::get_if<GoToPath>(&*choice)) {
        // The structure panel is opened first, since the jump to the path goes through it.
        open_json_structure(app);
        start_go_to_path(app, go->path);
    }
    notify(app.repaint);
}

bool json_diff_running(const App& app) { return app.windows.find<JsonDiffPanel>().running(); }

void run_compare_json(CommandContext& context, Command) {
    // The callback gets the active tab from start, so the tab compared is the one active when the
    // callback runs, and its readiness is tested then.
    pick_file_and_start(context.app, translate("Compare JSON with"),
                        {FileDialogFilter{std::string(translate("JSON")), {"*.json"}}}, [](App& app, const fs::path& other) {
        app.windows.find<JsonDiffPanel>().start(app, other);
    });
}

}  // namespace quorvel
