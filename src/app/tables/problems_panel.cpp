/*
 * Checks the rows of a table on a worker thread, lists the faulty ones in a docked panel and saves
 * them to a file. Jobs are kept by document id, each with the document version it was started on,
 * and results count as stale once that version changes. The worker fills a shared state slot in
 * batches while draw reads it. Drawing only records the user's choice and typed text; apply
 * carries them out afterwards, where the app may be changed.
 */
#include "app/tables/problems_panel.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/ops/convert/output_beside.h"
#include "app/format.h"
#include "view/table_view.h"
#include "app/tables/table_tabs.h"
#include "app/tabs/output_paths.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "jobs/thread_names.h"
#include "table/scanner.h"
#include "text/tree.h"

namespace quorvel {

namespace {

// How many bytes from the start of the data are read to find the header row when saving.
constexpr std::uint64_t kHeaderScan = 65'536;
// Copying in blocks bounds the buffer and sets how often cancelling is noticed. A row range of
// 10,000,000 bytes goes out as two blocks of 4,194,304 and one of 1,611,392.
constexpr std::uint64_t kCopyBlock = 4'194'304;


// Strips spaces and tabs only; the result is a view into the caller's text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The active tab when it is loaded and shown as a table.
const Document* table_tab(const App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready() || !doc->table_view || !table_with_dialect(app, doc->id())) return nullptr;
    return doc;
}

}  // namespace

// Turns the typed one-based numbers into zero-based columns. Pieces that are empty, zero, too
// large or not entirely digits are skipped without a message, while order and duplicates are kept:
// "3, +5, 0, 2x" gives 2 and 4.
std::vector<std::uint64_t> parse_number_columns(std::string_view text) {
    std::vector<std::uint64_t> columns;
    while (true) {
        const auto comma = text.find(',');
        std::string_view piece = trim(text.substr(0, comma));
        // from_chars does not accept a leading plus, so one is removed first.
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
        // The end test rejects trailing characters such as the x in "2x", and n > 0 keeps the
        // subtraction from wrapping round.
        if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size() && n > 0) columns.push_back(n - 1);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return columns;
}

std::string row_problem_text(const RowProblem& p) {
    // Columns are counted from zero in the problem and from one for the reader.
    const std::string column = std::to_string(p.col + 1);
    switch (p.kind) {
    case RowProblemKind::Fields:
        return translate_format("{got} fields instead of {want}",
                                {{"got", std::to_string(p.got)}, {"want", std::to_string(p.want)}});
    case RowProblemKind::StrayQuote: return translate_format("column {n}: a stray quote", {{"n", column}});
    case RowProblemKind::Unclosed: return translate_format("column {n}: a quote that is never closed", {{"n", column}});
    case RowProblemKind::Control: return translate_format("column {n}: a control character", {{"n", column}});
    case RowProblemKind::NotNumber: return translate_format("column {n}: not a number", {{"n", column}});
    case RowProblemKind::Huge: return std::string(translate("longer than 64 KB, not checked"));
    }
    return {};
}

// The worker's side of a check. Batches make rows appear while the scan is still going, and the
// last update settles the state as failed, cancelled or complete. A failure or a cancel keeps the
// rows already delivered.
void check_rows_job(const PieceTree& tree, const CheckOptions& options, const JobSlot<ProblemsState>& state,
                    const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint,
                    std::chrono::milliseconds batch_every, std::uint64_t window) {
    TableCheckReport report;
    // The expected width is worked out before the scan, as the report carries it into the row
    // checks.
    report.expected = expected_field_count(tree, options.dialect, options.header, cancel);
    // The engine's publisher fills its own list; each delivery is moved on into the panel's state.
    CheckPublisher publisher;
    publisher.interval = batch_every;
    publisher.repaint = [&] {
        // The batch is swapped for an empty list within the update, so no row is delivered twice.
        auto batch = publisher.slot.update([](std::vector<ProblemRow>& b) { return std::exchange(b, {}); });
        state.update([&](ProblemsState& s) { s.rows.insert(s.rows.end(), batch.begin(), batch.end()); });
        notify(repaint);
    };
    bool read_failed = false;
    const WalkOutcome outcome = table_problems_scan(tree, options, cancel, &progress, report, read_failed, &publisher, window);
    state.update([&](ProblemsState& s) {
        // A read failure is tested first, so it is reported even when the user has cancelled as
        // well.
        if (read_failed || outcome == WalkOutcome::ReadFailed) {
            s.error = std::string(translate("Could not read the document."));
        } else if (outcome == WalkOutcome::Cancelled || cancel.is_set()) {
            // Rows found since the last delivery are still pending in the publisher and would
            // otherwise be missing from the cancelled list.
            s.rows.insert(s.rows.end(), publisher.pending.begin(), publisher.pending.end());
            s.cancelled = true;
        } else {
            // The report's full list replaces the delivered batches; appending it would show those
            // rows twice.
            s.rows = std::move(report.bad_rows);
            s.records = report.records;
            s.fields_per_row = report.expected.value_or(0);
            s.capped = report.truncated;
        }
        // Set in the same update as the results, so a reader that sees done also sees the final
        // rows and counts.
        s.done = true;
    });
    notify(repaint);
}

// A complete check gives, for example, "3 of 120 rows have problems (5 fields per row)". While
// running, or after an error or a cancel, the total is not known, so only the rows found are
// counted. The draw code splits the complete form at its last " (".
std::string problems_summary(const ProblemsState& s) {
    const std::string n = group_thousands(s.rows.size());
    if (s.done && !s.error && !s.cancelled)
        return translate_format("{n} of {records} rows have problems", {{"n", n}, {"records", group_thousands(s.records)}}) +
               " " + translate_format("({fields} fields per row)", {{"fields", std::to_string(s.fields_per_row)}});
    return translate_format("{n} rows with problems", {{"n", n}});
}

// Writes the bytes before the data, the header row if it is wanted, then the given ranges
// unchanged. The ranges are half-open byte offsets into the tree and must be in ascending order,
// because the header test looks at the first one only. It stops at the first cancel or error,
// leaving whatever was already written to the caller.
SavedRows write_problem_rows(const PieceTree& tree, const Dialect& dialect, bool header,
                             const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, const ByteWriter& out,
                             const CancelFlag& cancel, const ProgressPair* progress) {
    SavedRows result;
    const std::uint64_t len = tree.len();
    // The data begins after both the byte-order mark and any skipped lead-in, but never past the
    // end: start 7, content start 3 and length 100 give 7.
    const std::uint64_t data = std::min(std::max(dialect.start, tree.encoding().content_start), len);
    std::string buffer;
    // Copies [a, b) in blocks; false when it stopped (cancel, read or write error).
    const auto copy = [&](std::uint64_t a, std::uint64_t b) {
        b = std::min(b, len);
        while (a < b) {
            // Checked before each block, so a cancel waits for at most one block to be read and
            // written.
            if (cancel.is_set()) {
                result.cancelled = true;
                return false;
            }
            const std::uint64_t e = std::min(b, a + kCopyBlock);
            const auto [ok, n] = tree.read_into(a, e, buffer);
            if (!ok) {
                result.error = document_read_error();
                return false;
            }
            if (auto written = out(std::string_view(buffer.data(), n)); !written) {
                result.error = written.error();
                return false;
            }
            if (progress) progress->done.add(n);
            a = e;
        }
        return true;
    };
    // The byte-order mark and a "sep=" line (or any bytes before the data) keep the file readable
    // the same way.
    if (data > 0) {
        const auto [ok, n] = tree.read_into(0, data, buffer);
        if (!ok) return {false, document_read_error()};
        if (auto written = out(std::string_view(buffer.data(), n)); !written) return {false, written.error()};
    }
    // When the first range starts at the data itself, the header is already among the rows and
    // would be written twice.
    if (header && !ranges.empty() && ranges.front().first > data) {
        auto sample = tree.read_vec(data, std::min(len, data + kHeaderScan));
        if (!sample) return {false, document_read_error()};
        // Tells the scanner whether the sample reaches the end of the text or was cut off, in
        // which case its last record may be unfinished.
        const bool complete = data + kHeaderScan >= len;
        const auto records = scan_records(tree.encoding(), ScanOptions{true, dialect}, *sample, complete, 1);
        if (!records.empty()) {
            const auto& first = records.front();
            // The record's offsets are relative to the sample, not the tree. Copying up to next
            // rather than to the end of the fields takes the line break along, so the first saved
            // row starts on its own line.
            if (auto written = out(std::string_view(*sample).substr(first.start, first.next - first.start)); !written)
                return {false, written.error()};
        }
    }
    for (const auto& [a, b] : ranges) {
        // The reason for stopping is already in result, set by copy.
        if (!copy(a, b)) return result;
    }
    return result;
}

// The panel follows the active tab: switched on, it still stays hidden for a document that has had
// no check.
bool ProblemsPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return switched_on() && doc && jobs_.contains(doc->id());
}

const ProblemsJob* ProblemsPanel::job_of(std::uint64_t document_id) const { return jobs_.find(document_id); }

// Looks at the jobs of all documents, not just the active one.
bool ProblemsPanel::running() const { return some_run_going(jobs_); }

// Starts a check of the active tab, or explains in the status bar why it can't. It serves both the
// command and the panel's run again.
void ProblemsPanel::start(App& app) {
    const std::vector<std::uint64_t> columns = parse_number_columns(number_columns);
    if (!table_tab(app)) {
        app.set_status(std::string(translate("Open the file as a table first (View → Table view).")));
        return;
    }
    Document* doc = app.active_document();
    ProblemsJob job;
    job.progress = ProgressPair::new_pair(doc->text_length());
    // Remembered so that draw and save_rows can tell when the text has changed and the stored
    // offsets no longer fit it.
    job.version = doc->version();
    // The panel reads the job stored here while the worker fills its own copy, so copies of
    // ProblemsJob must refer to the same state, cancel flag and progress.
    jobs_.put(doc->id(), job);
    set_switched_on(true);
    const TableGrid& grid = *table_grid_of(app, doc->id());
    const CheckOptions options{*grid.dialect, grid.has_header, columns};
    // The worker reads a snapshot, so later edits do not disturb a running check.
    spawn_worker(thread_names::check_rows, [job, options, text = doc->tree.snapshot(), repaint = app.repaint] {
        check_rows_job(text, options, job.state, job.cancel, job.progress, repaint);
    });
    notify(app.repaint);
}

void ProblemsPanel::draw(const App& app, WindowFrame&) {
    // Choices live for one frame. When several controls fire in the same frame, the one drawn last
    // wins.
    choice_.reset();
    typed_columns_.reset();
    DockedPanel panel("problems", *this, 180);
    const Document* doc = app.active_document();
    if (!doc) return;
    const ProblemsJob* found = jobs_.find(doc->id());
    if (!found) return;
    const ProblemsJob& job = *found;
    job.state.update([&](const ProblemsState& state) {
        const bool stale = job.version != doc->version();
        ImGui::AlignTextToFramePadding();
        const std::string summary = problems_summary(state);
        // Splits off the bracketed part so it can be drawn dimmed: "3 of 120 rows have problems"
        // stays strong and "(5 fields per row)" follows it.
        const std::string strong = state.done && !state.error && !state.cancelled
                                       ? summary.substr(0, summary.rfind(" ("))
                                       : summary;
        outside_text(strong);
        if (strong.size() < summary.size()) {
            ImGui::SameLine();
            // The extra 1 skips the space before the bracket.
            ImGui::TextDisabled("%s", summary.c_str() + strong.size() + 1);
        }
        note_item("problems/summary", true, summary);
        if (state.cancelled) {
            ImGui::SameLine(0, 0);
            outside_text(translate(" (cancelled)"));
        }
        if (state.capped) {
            ImGui::SameLine();
            outside_text(translate_format("(list capped at {n})", {{"n", group_thousands(kCheckProblemLimit)}}));
        }
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::SameLine();
        outside_text(translate("Number columns:"));
        ImGui::SameLine();
        // Draw edits a copy and hands a change over through typed_columns_; apply stores it before
        // any new run, so pressing Enter checks with the text just typed.
        std::string columns = number_columns;
        ImGui::SetNextItemWidth(70);
        if (ImGui::InputTextWithHint("##problems-columns", "3, 5", &columns, ImGuiInputTextFlags_EnterReturnsTrue))
            choice_ = RunAgain{};
        if (columns != number_columns) typed_columns_ = columns;
        note_item("problems/columns", true, number_columns);
        const JobLine line{.running = !state.done,
                           .fraction = job.progress.fraction(),
                           .stale = stale,
                           .run_again_when_done = true};
        const JobLineChoice chosen = job_line("problems", line);
        if (chosen.cancel) choice_ = Cancel{};
        if (chosen.run_again) choice_ = RunAgain{};
        const std::string save = std::string(translate("Save rows…"));
        const float save_width = ImGui::CalcTextSize(save.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
        // Reserves the width of the save button, the square close button and the gap between them,
        // which puts the pair at the right edge.
        at_row_end(save_width + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x);
        // The saved rows are byte ranges of the checked text, so an edited document must be
        // checked again first. The partial list of a cancelled or failed check may be saved.
        const bool can_save = state.done && !stale && !state.rows.empty();
        ImGui::BeginDisabled(!can_save);
        if (ImGui::Button(save.c_str())) choice_ = Save{};
        ImGui::EndDisabled();
        note_item("problems/save", can_save);
        ImGui::SameLine();
        if (ImGui::Button("\u00d7")) choice_ = Close{};
        note_item("problems/close");
        if (state.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, error_text_colour());
            outside_text(*state.error);
            ImGui::PopStyleColor();
            note_item("problems/error", true, *state.error);
        }
        if (state.rows.empty()) {
            // The all-clear is shown only after a complete check; an empty list that is still
            // running, failed or cancelled proves nothing.
            if (state.done && !state.error && !state.cancelled) {
                const std::string_view none = translate("Every row has the same number of fields, and nothing else looks wrong.");
                outside_text(none);
                note_item("problems/none", true, none);
            }
            return;
        }
        if (ImGui::BeginChild("problems-list")) {
            clipped_list(state.rows.size(), [&](std::size_t i) {
                const ProblemRow& row = state.rows[i];
                const LineNumber line = doc->tree.line_of_offset(row.row_start);
                const std::string number = (line.exact ? "" : "~") + group_thousands(line.line + 1);
                const std::string text = translate_format("line {n}", {{"n", number}}) + "  " + row_problem_text(row.problem);
                // Keeps the ids of rows apart even when their texts are the same.
                ImGui::PushID(static_cast<int>(i));
                // Rows of an outdated check stay readable but no longer jump, as their offsets may
                // point elsewhere by now.
                if (outside_row(text, false) && !stale) choice_ = Jump{row.row_start};
                note_item(fmt::format("problems/row/{}", i), true, text);
                ImGui::PopID();
            });
        }
        // ImGui wants EndChild whatever BeginChild returned, unlike the combo and table calls.
        ImGui::EndChild();
    });
}

// Saves the rows of the active document's finished check. The conditions of the save button are
// tested again here against the document as it is now.
void ProblemsPanel::save_rows(App& app) {
    const Document* doc = app.active_document();
    if (!doc) return;
    const ProblemsJob* job = jobs_.find(doc->id());
    if (!job || job->version != doc->version()) return;
    // Only the offsets are copied out, so the panel's state is not needed while the user picks a
    // path. An unfinished check yields an empty list, which ends the save below.
    auto ranges = job->state.update([](const ProblemsState& s) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> r;
        if (!s.done) return r;
        r.reserve(s.rows.size());
        for (const ProblemRow& row : s.rows) r.emplace_back(row.row_start, row.row_end);
        return r;
    });
    if (ranges.empty()) return;
    // Off the table view the text is read as a plain comma table from its first byte.
    const TableGrid* grid = doc->table_view ? table_with_dialect(app, doc->id()) : nullptr;
    const Dialect dialect = grid ? *grid->dialect : Dialect{};
    const bool header = grid && grid->has_header;
    // Taken before the path is asked for, so the ranges still match the text if the document is
    // edited in the meantime.
    auto snapshot = doc->tree.snapshot();
    ask_output_path_then(app, translate("Save rows"), doc->tab_name() + ".problems.csv",
                         [snapshot = std::move(snapshot), dialect, header, ranges = std::move(ranges)](App& app, const std::filesystem::path& target) {
        start_task(app.tasks, std::string(translate("Saving rows")),
                   [snapshot, dialect, header, ranges, target,
                    sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                       // The total covers the rows alone, just as write_problem_rows adds progress
                       // only for ranges: [100, 150) and [300, 420) make 170 bytes.
                       std::uint64_t total = 0;
                       for (const auto& [a, b] : ranges) total += b - a;
                       entry.total.store(total);
                       const ProgressPair progress{entry.done, entry.total};
                       auto outcome = std::make_shared<TaskOutcome>(write_output_beside(target, [&](const ByteWriter& out) {
                           OutputBodyResult r;
                           const SavedRows saved = write_problem_rows(snapshot, dialect, header, ranges, out, entry.cancel, &progress);
                           r.cancelled = saved.cancelled;
                           r.error = saved.error;
                           r.message = translate_format("Saved {n} rows to {file}.",
                                                        {{"n", group_thousands(ranges.size())}, {"file", target.string()}});
                           return r;
                       }));
                       (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                       notify(repaint);
                   });
                         });
}

// Carries out what the last draw recorded. Both records are taken out first, so nothing is acted
// on twice.
void ProblemsPanel::apply(App& app) {
    // Forgets the jobs of closed tabs before any choice looks one up.
    jobs_.drop_closed([&](std::uint64_t id) { return app.find_tab(id) != nullptr; });
    const auto choice = std::exchange(choice_, std::nullopt);
    const auto typed = std::exchange(typed_columns_, std::nullopt);
    // Must come before the run-again step, because start reads number_columns.
    if (typed) number_columns = *typed;
    // Closing hides the panel and leaves the job in place; a running check goes on.
    if (chosen<Close>(choice)) set_switched_on(false);
    Document* doc = app.active_document();
    if (chosen<Cancel>(choice) && doc) {
        // Only sets the flag; the worker notices it and marks the state as cancelled and done
        // itself.
        if (auto* run = jobs_.find(doc->id())) run->cancel.set();
    }
    if (chosen<RunAgain>(choice)) start(app);
    // The offset was recorded during drawing, so it is checked against the current length before
    // the jump.
    if (const Jump* jump = chosen<Jump>(choice); jump && doc && jump->offset <= doc->text_length())
        doc->jump_to_offset(jump->offset);
    if (chosen<Save>(choice)) save_rows(app);
    if (choice || typed) notify(app.repaint);
}

// Asks for less than start does: a tab in table view enables the command, and start reports in the
// status bar if the table cannot be checked yet.
bool check_rows_enabled(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->table_view;
}

bool check_rows_running(const App& app) { return app.windows.find<ProblemsPanel>().running(); }

void run_check_rows(CommandContext& c, Command) { c.app.windows.find<ProblemsPanel>().start(c.app); }

}  // namespace quorvel
