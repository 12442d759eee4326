/*
 * Reads the App, its windows and the active document once and copies what the status bar needs
 * into a StatusFacts value. The App-wide facts (hints, tasks, message) come first and are the only
 * ones filled when no tab is active. Caret, selection and line facts follow for a ready document
 * only, and the remaining facts for a tab in either state. Running jobs are read through their
 * counters, so gathering does not wait for one to finish. A fact whose source has nothing keeps
 * its default, which the item code takes as "leave this item out".
 */
#include "app/status_bar/status_facts.h"

#include <mutex>

#include <algorithm>

#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/document/line_commands.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/search/find_all_run.h"
#include "app/logs/fields/id_tracing.h"
#include "app/logs/fields/logfields_commands.h"
#include "app/logs/live/alerts_window.h"
#include "app/logs/report/caret_time_gap.h"
#include "app/logs/tools/merge_logs.h"
#include "app/status_bar/status_bar.h"
#include "file/read_worker.h"
#include "i18n.h"
#include "index.h"

namespace quorvel {

std::string command_label_with_chord(Command command, const KeyBindings& bindings) {
    return text_with_chord(std::string(translate(command_title(command))), command, bindings);
}

namespace {

// The place after a final line break (or in an empty text) counts as a line where the caret can
// go, but holds no text: the bar counts the lines as Properties and the reports do (and as
// `wc -l` does for a text that ends with a break).
bool text_has_last_empty_line(const Document& doc) {
    // A text that holds nothing is answered before its ending is looked at. For "a\nb\n" the
    // ending gives true, and the caller lowers the tree's count of 3 to 2.
    return doc.text_length() <= doc.text_start() || text_ends_with_break(doc);
}

// The pair can come out as 120 of 100 when both counters rise between the two reads. It is passed
// on as read, and progress_fraction_of clamps the share to 1.
ProgressFacts progress_of(const ProgressCounter& done, const ProgressCounter& total) {
    // The total first: a worker raises done after total, so a late total only clamps.
    const std::uint64_t t = total.get();
    return ProgressFacts{done.get(), t};
}

// Each step needs the one before it: the caret's line, then where that line starts, then the width
// of the bytes between. An early return leaves the later facts at their defaults, and column_text
// turns each such combination into "?", "~n" or "…".
void gather_position(const Document& doc, StatusFacts& f) {
    const PieceTree& tree = doc.tree;
    f.caret = doc.caret();
    const LineNumber line = tree.line_of_offset(f.caret);
    f.line = line.line;
    f.line_exact = line.exact;
    const std::optional<LineStart> start = tree.line_start(line.line);
    if (!start) {
        f.line_start_state = LineStartState::NotLocated;
        return;
    }
    f.line_start = start->offset;
    f.line_start_state = start->exact ? LineStartState::Exact : LineStartState::Estimated;
    // The offsets are unsigned, so the caret is compared with the start before the subtraction,
    // which would otherwise wrap to a huge distance. A caret exactly kColumnReadLimit bytes into
    // its line is still measured.
    if (!start->exact || f.caret < start->offset || f.caret - start->offset > kColumnReadLimit) return;
    // Only the bytes of the caret's line before it, at most 128 KiB: the bar never walks the text.
    if (const MaybeView bytes = tree.read_range(start->offset, f.caret); bytes && bytes->size() == f.caret - start->offset)
        f.column_width = tree.encoding().display_width(bytes->as_chars(), start->offset);
}

}  // namespace

StatusFacts gather_status_facts(const App& app, const StatusFields& fields, std::chrono::steady_clock::time_point now) {
    StatusFacts f;
    f.json_crumb_setting = app.settings.json_crumb;
    f.line_hint = command_label_with_chord(Command(cmd::kGotoLine), app.key_bindings);
    f.offset_hint = command_label_with_chord(Command(cmd::kGotoOffset), app.key_bindings);
    f.follow_chord = chord_display_text(app.key_bindings.chord_for_command(Command(cmd::kFollowId)));
    for (const TaskEntry& task : app.tasks.tasks) f.tasks.push_back(TaskFacts{task.id, task.label, progress_of(task.done, task.total)});
    if (const auto& message = app.status.message) {
        const auto age = std::max(now - message->set_at, std::chrono::steady_clock::duration::zero());
        f.message = MessageFacts{message->text, message->path, std::chrono::duration_cast<std::chrono::milliseconds>(age),
                                 message->refused};
    }

    const Document* doc = app.active_document();
    if (!doc) return f;
    f.has_tab = true;
    f.ready = doc->ready();
    f.version = doc->version();
    const PieceTree& tree = doc->tree;
    if (f.ready) {
        gather_position(*doc, f);
        // The field switches are tested here as well as in left_groups, so that a time or a
        // selection summary nobody sees is not worked out every frame.
        if (fields[2]) f.caret_delta_ms = caret_time_delta(app);
        f.extra_cursors = doc->selections.size();
        for (FoundId& id : follow_id_at_caret(app)) f.ids.push_back(FoundIdFacts{std::move(id.key), std::move(id.value)});
        if (fields[1] && doc->has_selection()) {
            // The summary keeps its character count in the document's cache; that is all it changes.
            if (const auto summary = const_cast<Document*>(doc)->selection_summary())
                f.selection = StatusFacts::Selection{summary->lines, summary->lines_exact, summary->chars, summary->bytes};
            if (fields[2]) f.selection_span_ms = selection_time_span(*doc);
        }
        if (doc->block) {
            // A block can be drawn leftwards and the cells are unsigned, so the smaller is taken
            // from the larger: anchor 12 and caret 5 give 7.
            const std::uint32_t a = doc->block->anchor_cell, c = doc->block->caret_cell;
            f.block_columns = a > c ? a - c : c - a;
        }
        const LineTotal lines = tree.line_count();
        // The empty last line is taken off an estimated count too; whether the result is exact
        // stays the tree's answer.
        f.lines = lines.lines - (text_has_last_empty_line(*doc) ? 1 : 0);
        f.lines_exact = lines.exact;
    }

    // From here on the facts are filled for a tab that is not ready as well, so unpacking and work
    // on disk can show their progress.
    if (doc->unpack_job) f.unpack = progress_of(doc->unpack_job->done, doc->unpack_job->total);
    if (doc->on_disk_op) {
        f.disk_op = TaskFacts{0, doc->on_disk_op->label,
                              progress_of(doc->on_disk_op->progress.done, doc->on_disk_op->progress.total)};
    }
    f.follow = doc->follow;
    f.rotations = doc->rotations;
    // Rules without a match yet still make a fact with 0 hits, so the bell shows. A tab with no
    // rules gets none.
    if (const TabAlerts* alerts = app.windows.find<AlertsDialog>().tab_alerts(doc->id()); alerts && !alerts->rules.empty())
        f.alerts = AlertFacts{alerts->rules.size(), alerts->matched};
    f.hex_view = doc->hex_view();
    f.table_view = doc->table_view;
    if (doc->table_dialect) f.table.delimiter = doc->table_dialect->delim;
    // Only a link by time has a skew. An offset of 0 is still a value and shows as 0.000.
    if (doc->split_partner && doc->split_partner->sync == SplitSync::Time) f.link_skew_ms = doc->time_link_offset_ms;
    if (const std::shared_ptr<FindAllJob> job = find_all_run(app, doc->id())) {
        bool running = false;
        {
            // The lock covers the done flag alone; the counters are read after it is released. The
            // shared pointer held above keeps the job and its mutex alive meanwhile.
            std::lock_guard lock(job->mutex);
            running = !job->state.done;
        }
        if (running) f.find_all = progress_of(job->progress.done, job->progress.total);
    }
    f.nav_running = doc->nav_cancel.has_value();
    f.read_only = doc->read_only();
    f.size = doc->text_length();
    f.line_breaks = doc->line_breaks;
    f.line_break_conversion = doc->line_break_conversion;
    f.lone_cr_breaks = doc->lone_cr_breaks;
    f.cr_only = tree.encoding().cr_only;
    f.encoding = tree.encoding().kind;
    f.encoding_choice = doc->encoding_choice;
    const ByteSource* source = tree.source().get();
    f.read_mode = source ? std::string(source->kind_name()) : std::string("empty");
    if (source && source->is_remote() && source->worker()) {
        f.remote = RemoteReadFacts{source->worker()->bytes_read(), source->size(), source->worker()->read_failed()};
    }
    if (const LineIndex* index = tree.line_index().get()) {
        f.index.complete = index->complete();
        f.index.indexed = index->indexed_bytes();
        f.index.length = index->file_len();
        f.index.elapsed = index->elapsed();
    } else {
        f.index.complete = true;  // a text without a file has nothing to index
    }
    if (const std::vector<std::string>* merged = app.windows.find<MergeLogsDialog>().merge_sources(doc->id()))
        f.merged_files = *merged;
    // A breadcrumb without a version has no computed path yet, so it makes no fact.
    if (const JsonCrumbState* crumb = app.windows.find<StatusBar>().json_crumbs().find(doc->id()); crumb && crumb->version) {
        JsonCrumbFacts facts;
        // Only the last kCrumbSteps steps are copied: a path of 6 steps gives first = 2 and copies
        // steps 2 to 5, while a path of 3 gives first = 0 and copies all of them.
        facts.first = crumb->parts.size() - std::min(crumb->parts.size(), kCrumbSteps);
        for (std::size_t i = facts.first; i < crumb->parts.size(); ++i) {
            const auto& [step, offset] = crumb->parts[i];
            facts.parts.push_back(JsonCrumbStep{step.key, step.is_key() ? std::nullopt : std::optional(step.index), offset});
        }
        facts.path = crumb->path_text;
        facts.version = crumb->version;
        facts.caret = crumb->caret;
        facts.stale = crumb->stale;
        if (crumb->checkpoint_job) facts.job = progress_of(crumb->checkpoint_job->progress.done, crumb->checkpoint_job->progress.total);
        f.json_crumb = std::move(facts);
    }
    if (doc->origin_path()) {
        f.path = doc->origin_path();
    } else {
        f.path = doc->path();
    }
    return f;
}

}  // namespace quorvel
