/*
 * Writes the part of the active document between two times to a file. Without a target,
 * export_lines_between_times asks for one and calls itself again with the answer; with one, it
 * settles the date of the end and starts a task over a snapshot. The task turns the times into a
 * byte range, copies that range and reports the result as a TaskFinished message.
 */
#include "app/logs/values/export_between.h"

#include <memory>
#include <utility>

#include "app/app.h"
#include "app/document/document.h"
#include "app/tabs/output_paths.h"
#include "compress_out.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "log/times.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Rounds down to midnight for times before 1970 too: -1 ms gives day -1 and so -86'400'000, where
// plain division would cut to day 0, the midnight after it.
std::int64_t day_start(std::int64_t ms) {
    const std::int64_t day = ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
    return day * kDayMs;
}

// The name the document would be saved under: its file's name, or the tab's name and ".txt".
std::string suggested_file_name(const Document& doc) {
    if (const auto path = doc.path()) return path->filename().string();
    return doc.tab_name() + ".txt";
}

}  // namespace

std::optional<Timestamp> end_on_start_day(const std::optional<Timestamp>& from, const std::optional<Timestamp>& to) {
    // Only an end without a date after a start with one is changed; an absent time on either side,
    // or any other mix, returns the end as it came.
    if (!from || !to || to->has_date || !from->has_date) return to;
    Timestamp end = *to;
    end.ms = day_start(from->ms) + to->time_of_day();
    end.has_date = true;
    // Strictly less: 23:00 to 23:00 stays on the start's day and does not become a span of 24
    // hours.
    if (end.ms < from->ms) end.ms += kDayMs;
    return end;
}

TaskOutcome export_between_times(const PieceTree& text, const std::optional<Timestamp>& from,
                                 const std::optional<Timestamp>& to, const fs::path& target,
                                 const ProgressPair* progress, const CancelFlag& cancel) {
    const TimeSearchResult<ByteRange> range = time_range_to_byte_range(text, from, to, cancel);
    if (!range) {
        // Cancelling is told apart first because it is no error; the other search failures share
        // one message.
        if (range.error() == TimeSearchFailure::Cancelled) return {TaskOutcome::Cancelled{}};
        return {TaskOutcome::Failed{std::string(translate("The document has no timestamps to go by."))}};
    }
    // An empty or reversed range ends here, before the copy is called with the target.
    if (range->end <= range->start) return {TaskOutcome::Failed{std::string(translate("No lines between these times."))}};
    CompressedCopyResult copied = save_compressed_copy(text, range->start, range->end, target, progress, cancel);
    switch (copied.kind) {
    case CompressedCopyResult::Kind::Saved: return {TaskOutcome::Done{std::move(copied.message), target}};
    case CompressedCopyResult::Kind::Cancelled: return {TaskOutcome::Cancelled{}};
    case CompressedCopyResult::Kind::Failed: break;
    }
    return {TaskOutcome::Failed{std::move(copied.message)}};
}

void export_lines_between_times(App& app, std::optional<Timestamp> from, std::optional<Timestamp> to,
                                std::optional<fs::path> target) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (!target) {
        // The callback keeps the document's id and not its pointer, since the tab may be gone by
        // the time a path is chosen.
        ask_output_path_then(app, translate("Export lines"), suggested_file_name(*doc) + ".between.txt",
                             [from, to, id = doc->id()](App& app, const fs::path& chosen) {
                                 // The lines are the active tab's: one no longer in front exports nothing.
                                 const Document* now = app.active_document();
                                 if (now && now->id() == id) export_lines_between_times(app, from, to, chosen);
                             });
        return;
    }
    // Must come before the task captures the end, which would otherwise still lack its date.
    to = end_on_start_day(from, to);
    start_task(app.tasks, std::string(translate("Exporting lines between times")),
               [text = doc->tree.snapshot(), from, to, target = *target, sender = app.message_sender,
                repaint = app.repaint](TaskEntry task) {
                   const ProgressPair progress{task.done, task.total};
                   TaskOutcome outcome = export_between_times(text, from, to, target, &progress, task.cancel);
                   (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task.id});
                   notify(repaint);
               });
}

}  // namespace quorvel
