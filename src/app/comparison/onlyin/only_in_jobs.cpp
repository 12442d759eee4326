/*
 * Runs the line comparison of two text snapshots for three uses: filling the panel's list, saving
 * to a file, and copying listed lines. The list run and the save run both drive only_in, which
 * hands over the offset in A of each line to keep, and differ in the sink that takes it. Copying
 * compares nothing again: it reads the lines at offsets an earlier list run found.
 */
#include "app/comparison/onlyin/only_in_jobs.h"

#include <chrono>
#include <string>

#include "app/format.h"
#include "compare/only_in.h"
#include "filter/kept_lines.h"
#include "i18n.h"

namespace quorvel {

namespace fs = std::filesystem;

void run_only_in_list(const PieceTree& a, const PieceTree& b, const CompareOptions& options,
                      const JobSlot<OnlyInResult>& slot, const CancelFlag& cancel, const ProgressPair& progress,
                      const RepaintNotifier& repaint) {
    const auto started = std::chrono::steady_clock::now();
    // The total covers both texts because the engine works through both: lengths of 300 and 500
    // bytes give 800. It is set before the run so that the fraction has its divisor from the
    // start.
    progress.total.store(a.len() + b.len());
    OnlyInListSink sink(slot, repaint);
    const OnlyInOutcome outcome = only_in(a, b, options, kOnlyInSpillThreshold, cancel, &progress,
                                          [&sink](std::uint64_t offset) { return sink(offset); });
    sink.finish(outcome, started);
}

TaskOutcome save_only_lines_to(const PieceTree& a, const PieceTree& b, const CompareOptions& options,
                               const fs::path& target, const CancelFlag& cancel, const ProgressPair* progress) {
    if (progress) progress->total.store(a.len() + b.len());
    // Declared outside the writer because the message below needs the count after the writer has
    // returned.
    std::uint64_t only = 0;
    auto done = write_output_file(target, [&](const ByteWriter& out) -> IoResult<KeptOutput> {
        std::uint64_t bytes = 0;
        // Passes each chunk on and adds up the sizes, so the result can report the bytes before
        // any compression.
        const ByteWriter counted = [&](std::string_view chunk) -> IoStatus {
            bytes += chunk.size();
            return out(chunk);
        };
        WriteOnlyLine sink{a, counted, std::nullopt};
        const OnlyInOutcome outcome = only_in(a, b, options, kOnlyInSpillThreshold, cancel, progress,
                                              [&sink](std::uint64_t offset) { return sink(offset); });
        // A write error stops the run early, which the engine reports as done: the kept error wins.
        if (sink.error) return io_fail(*sink.error);
        if (outcome.status == OnlyInStatus::Failed)
            return io_fail(outcome.error ? *outcome.error : IoError::other("reading the text failed"));
        only = outcome.counts.only;
        return KeptOutput{outcome.status == OnlyInStatus::Cancelled, only, bytes};
    });
    // A TaskOutcome here means that no output was written, so it is returned as it stands;
    // otherwise the variant holds the details of the written file.
    if (auto* outcome = std::get_if<TaskOutcome>(&done)) return std::move(*outcome);
    const OutputWritten& written = std::get<OutputWritten>(done);
    std::string message = translate_format("Saved {n} lines to {file}.",
                                           {{"n", group_thousands(only)}, {"file", path_to_string_lossy(target)}});
    if (written.compressed)
        message += " " + translate_format("Compressed to {size}.", {{"size", format_size(*written.compressed)}});
    return {TaskOutcome::Done{std::move(message), target}};
}

CopiedLines copy_only_lines(const PieceTree& a, const std::vector<std::uint64_t>& offsets, std::uint64_t limit) {
    // Collects the lines in A's own encoding and decodes them once at the end. The limit therefore
    // counts encoded bytes: in UTF-16 a plain letter counts as two.
    std::string buffer;
    const ByteWriter into_buffer = [&](std::string_view bytes) -> IoStatus {
        buffer.append(bytes);
        return {};
    };
    for (const std::uint64_t offset : offsets) {
        if (IoStatus written = write_line_at(a, offset, into_buffer); !written) return {true, written.error().message};
        // Checked after each line, so the buffer passes the limit by at most one line before the
        // copy is given up. Exactly `limit` bytes still pass.
        if (buffer.size() > limit) {
            return {true, translate_format("The lines are larger than {size}. Use “Save lines…” instead.",
                                           {{"size", format_size(limit)}})};
        }
    }
    return {false, a.encoding().decode_to_string(buffer)};
}

}  // namespace quorvel
