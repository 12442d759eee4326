/*
 * Mines templates from a text and turns the results into row text or a CSV file. The mining job
 * and its window meet in a SharedPatterns: the job stores snapshots, then the final result, under
 * its mutex and asks for a repaint each time. export_patterns stands apart from this, working on
 * rows of its own and returning a TaskOutcome.
 */
#include "app/logs/tools/patterns_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "app/format.h"
#include "compress_out.h"
#include "file/atomic_replace.h"
#include "file/file_writer.h"
#include "file/paths.h"
#include "i18n.h"

namespace quorvel {

namespace fs = std::filesystem;

void run_patterns_job(const PieceTree& text, const std::optional<std::vector<std::uint64_t>>& lines,
                      const CancelFlag& cancel, const ProgressPair& progress, const std::shared_ptr<SharedPatterns>& shared,
                      const RepaintNotifier& repaint, std::chrono::milliseconds publish_every,
                      const LineTimesOptions& blocks) {
    // Each snapshot replaces the list and both counts under one lock, so a reader never sees
    // figures from two snapshots.
    const PatternSink sink = [&](const PatternSummary& snapshot) {
        {
            std::lock_guard lock(shared->mutex);
            shared->state.list = snapshot.patterns;
            shared->state.lines_seen = snapshot.lines_seen;
            shared->state.other_lines = snapshot.other_lines;
        }
        // Sent after the lock is released, so that the frame it wakes need not wait for this
        // thread.
        notify(repaint);
    };
    // Null stands for the whole text. A present but empty list is still passed as a list, so it
    // does not turn into the whole text.
    WalkResult<PatternSummary> mined = mine_patterns(text, lines ? &*lines : nullptr, cancel, &progress, sink, publish_every, blocks);
    {
        std::lock_guard lock(shared->mutex);
        PatternsState& state = shared->state;
        if (mined) {
            state.list = std::move(mined->patterns);
            state.lines_seen = mined->lines_seen;
            state.other_lines = mined->other_lines;
        } else if (mined.error().kind == WalkFailureKind::Cancelled) {
            // The list is left as the last snapshot, or absent when none was published.
            state.cancelled = true;
        } else {
            state.error = mined.error().error.message;
        }
        // Set under the same lock as the result, so whoever sees done also sees the list, the
        // error or the cancelled mark.
        state.done = true;
    }
    notify(repaint);
}

bool patterns_running(const PatternsRun& run) {
    std::lock_guard lock(run.shared->mutex);
    return !run.shared->state.done;
}

std::vector<std::uint32_t> order_rarest_first(const std::vector<MessagePattern>& rows) {
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorts indices and leaves rows in place. Counts 5, 2, 2 with first offsets 0, 90, 40 give the
    // order 2, 1, 0.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (rows[a].lines != rows[b].lines) return rows[a].lines < rows[b].lines;
        return rows[a].first_offset < rows[b].first_offset;
    });
    return order;
}

std::string_view pattern_level_word(std::uint8_t level) {
    static constexpr std::array<std::string_view, 4> kWords = {"ERROR", "WARN", "INFO", "DEBUG"};
    // A level of 4 or more gives an empty word, which template_row_text pads to five spaces, so
    // the templates still line up.
    return level < kWords.size() ? kWords[level] : std::string_view();
}

std::string template_row_text(const MessagePattern& row) {
    return fmt::format("{:>10}  {:<5}  {}", group_thousands(row.lines), pattern_level_word(row.level), row.template_text);
}

std::string patterns_csv_name(std::string_view document_name) { return std::string(document_name) + ".patterns.csv"; }

TaskOutcome export_patterns(const fs::path& target, const std::vector<MessagePattern>& rows) {
    // Beside the target means on the same file system, which an atomic rename needs.
    const fs::path temp = fresh_temp_beside(target);
    auto file = FileWriter::create_new(temp, kOutputBuffer);
    if (!file) return {TaskOutcome::Failed{describe_save_error(file.error(), target)}};
    // Whatever fails after the temporary file exists leaves neither it nor a half-written target.
    const auto failed = [&](std::string text) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return TaskOutcome{TaskOutcome::Failed{std::move(text)}};
    };
    const Compression compression = compression_from_path(target);
    auto writer = CompressedWriter::create(compression, std::move(*file));
    if (!writer) return failed(describe_save_error(writer.error(), target));
    // On failure the inner block destroys the writer first, so that it lets go of the file before
    // failed removes it.
    if (auto wrote = write_patterns_csv(rows, writer->byte_writer()); !wrote) {
        { const CompressedWriter dropped = std::move(*writer); }
        return failed(describe_save_error(wrote.error(), target));
    }
    auto finished = std::move(*writer).finish();
    if (!finished) return failed(describe_save_error(finished.error(), target));
    // The data is synced and the file closed before the replacement, so that a crash does not
    // leave the target's name on unwritten contents.
    if (auto flushed = finished->sync(); !flushed) return failed(describe_save_error(flushed.error(), target));
    finished->close();
    if (auto replaced = replace_file_atomically(temp, target, false); !replaced) return failed(replaced.error());
    std::string message = translate_format("Saved {n} templates to {file}.",
                                           {{"n", group_thousands(rows.size())}, {"file", display_path(target)}});
    // The export has already succeeded here, so an unreadable size merely drops the sentence about
    // compression.
    std::error_code ec;
    const auto size = fs::file_size(target, ec);
    if (!ec && compression != Compression::None)
        message += " " + translate_format("Compressed to {size}.", {{"size", format_size(size)}});
    return {TaskOutcome::Done{std::move(message), target}};
}

}  // namespace quorvel
