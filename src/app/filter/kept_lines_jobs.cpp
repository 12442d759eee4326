/*
 * Runs the active tab's line filter again over a snapshot of its text to save the kept lines to a
 * file, to copy them, or to collect the edits that delete either them or the others. The entry
 * points at the end read the App, build a request and start a worker or task; the functions above
 * them work from that request alone. Results come back as messages, each sent before the repaint
 * is asked for, so that the frame can find it. Collecting only builds a batch of edits and leaves
 * the document unchanged.
 */
#include "app/filter/kept_lines_jobs.h"

#include <system_error>

#include "app/app.h"
#include "app/format.h"
#include "app/tabs/output_paths.h"
#include "compress_out.h"
#include "file/atomic_replace.h"
#include "file/file_writer.h"
#include "file/paths.h"
#include "filter/kept_lines.h"
#include "filter/output.h"
#include "i18n.h"
#include "jobs/thread_names.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

// Writes to a new file beside the target and swaps it in last, so a failed or cancelled body
// leaves the target as it was. The order matters: finish completes the compressed output, sync
// brings it to disk, and close comes before the replace.
std::variant<OutputWritten, TaskOutcome> write_output_file(const fs::path& target, const OutputBody& body) {
    const fs::path temp = temp_path_beside(target);
    auto file = FileWriter::create_new(temp, kOutputBuffer);
    if (!file) return TaskOutcome{TaskOutcome::Failed{describe_save_error(file.error(), target)}};
    // Taken from the target's name, since the temporary name need not carry the same ending.
    const Compression compression = compression_from_path(target);
    auto fail = [&](const IoError& error) {
        remove_quietly(temp);
        return TaskOutcome{TaskOutcome::Failed{describe_save_error(error, target)}};
    };
    auto writer = CompressedWriter::create(compression, std::move(*file));
    if (!writer) return fail(writer.error());
    const IoResult<KeptOutput> written = body(writer->byte_writer());
    if (!written) return fail(written.error());
    if (written->cancelled) {
        remove_quietly(temp);
        return TaskOutcome{TaskOutcome::Cancelled{}};
    }
    auto finished = std::move(*writer).finish();
    if (!finished) return fail(finished.error());
    if (auto synced = finished->sync(); !synced) return fail(synced.error());
    finished->close();
    if (auto replaced = replace_file_atomically(temp, target, false); !replaced)
        return TaskOutcome{TaskOutcome::Failed{replaced.error()}};
    OutputWritten out{written->lines, written->bytes, std::nullopt};
    std::error_code ec;
    // The lines and bytes above count what the body wrote, before compression. A failed size query
    // only leaves compressed empty, as the file is already in place.
    if (compression != Compression::None) {
        if (const auto on_disk = fs::file_size(target, ec); !ec) out.compressed = on_disk;
    }
    return out;
}

TaskOutcome save_kept_lines_to(const KeptLinesScan& request, const fs::path& target, const CancelFlag& cancel,
                               const ProgressPair* progress) {
    if (progress) progress->total.store(request.text.len());
    auto done = write_output_file(target, [&](const ByteWriter& out) {
        return filter_lines_raw(request.text, *request.matcher, request.options, term_conditions(request.terms),
                                cancel, progress, out);
    });
    if (auto* outcome = std::get_if<TaskOutcome>(&done)) return std::move(*outcome);
    const OutputWritten& written = std::get<OutputWritten>(done);
    std::string message = translate_format("Saved {lines} lines ({size}) to {file}.",
                                           {{"lines", group_thousands(written.lines)},
                                            {"size", format_size(written.bytes)},
                                            {"file", display_path(target)}});
    if (written.compressed)
        message += " " + translate_format("Compressed to {size}.", {{"size", format_size(*written.compressed)}});
    return {TaskOutcome::Done{std::move(message), target}};
}

CopiedLines copy_kept_lines(const KeptLinesScan& request, std::uint64_t limit) {
    std::string buffer;
    const ByteWriter into_buffer = [&](std::string_view bytes) -> IoStatus {
        // Checked before appending, so the buffer never exceeds limit: with a limit of 100 and 90
        // bytes held, 10 more fit and 11 fail.
        if (buffer.size() + bytes.size() > limit) return std::unexpected(collect_limit_error());
        buffer.append(bytes);
        return {};
    };
    const CancelFlag never;
    const IoResult<KeptOutput> written = filter_lines_raw(request.text, *request.matcher, request.options,
                                                          term_conditions(request.terms), never, nullptr, into_buffer);
    if (!written) {
        if (is_collect_limit_error(written.error())) {
            return {true, translate_format("The lines are larger than {size}. Use “Save lines…” instead.",
                                           {{"size", format_size(limit)}})};
        }
        return {true, written.error().message};
    }
    // Bytes before content_start are not text, so they are left off the copy. The min keeps substr
    // from throwing when there was no output.
    const std::uint64_t skip = std::min<std::uint64_t>(request.text.encoding().content_start, buffer.size());
    return {false, request.text.encoding().decode_to_string(std::string_view(buffer).substr(skip))};
}

// Turns the filter's answer into edits that replace ranges with nothing. The result has three
// forms: too_many_runs set, a deletion, or neither of them when a scan did not finish.
CollectResult collect_lines_to_delete(const KeptLinesScan& request, CollectMode mode, std::size_t max_runs) {
    const PieceTree& text = request.text;
    const std::uint64_t len = text.len();
    const std::uint64_t content_start = std::min<std::uint64_t>(text.encoding().content_start, len);
    std::vector<FilterRange> kept;
    std::uint64_t kept_lines = 0;
    const CancelFlag never;
    // The very decision of the scan: what the list shows is what goes (or stays).
    const KeptLineSink sink = [&](std::uint64_t s, std::uint64_t e, bool) {
        ++kept_lines;
        // The clamp keeps the bytes before content_start out of the runs. Touching lines join into
        // one run: 0 to 10 and 10 to 20 become 0 to 20, while kept_lines still counts two.
        s = std::max(s, content_start);
        if (!kept.empty() && kept.back().end == s) {
            kept.back().end = e;
        } else {
            kept.push_back({s, e});
        }
        // Stops at the first run past the limit: with max_runs at 2, the third run is stored and
        // ends the scan, and the size of 3 is what the check below sees.
        return kept.size() <= max_runs;
    };
    const SearchStatus status = filter_lines(text, *request.matcher, request.options, term_conditions(request.terms),
                                             never, nullptr, sink);
    CollectResult result;
    // Tested before the status, because a scan stopped by the sink did not run to its end either.
    if (kept.size() > max_runs) {
        result.too_many_runs = true;
        return result;
    }
    if (status != SearchStatus::Done) return result;
    LinesDeletion deletion;
    if (mode == CollectMode::DeleteKept) {
        for (const FilterRange& r : kept) deletion.edits.push_back({r.start, r.end, {}});
        deletion.lines = kept_lines;
    } else {
        // Collects the gaps between the kept runs. In a text from 0 to 100 with 10 to 20 and 40 to
        // 50 kept, they are 0 to 10, 20 to 40 and 50 to 100: one more than the runs, so the limit
        // has to be tested again.
        std::uint64_t from = content_start;
        std::vector<FilterRange> gaps;
        for (const FilterRange& r : kept) {
            if (r.start > from) gaps.push_back({from, r.start});
            from = r.end;
        }
        if (from < len) gaps.push_back({from, len});
        if (gaps.size() > max_runs) {
            result.too_many_runs = true;
            return result;
        }
        for (const FilterRange& g : gaps) {
            std::uint64_t lines = 0;
            // The sink counted only kept lines, so the gaps are walked for a count of their own. A
            // walk that returns anything but 1 gives no deletion at all rather than a partial one.
            if (for_each_line_in_range(text, g.start, g.end, never, [&](std::uint64_t, std::uint64_t) {
                    ++lines;
                    return true;
                }) != 1)
                return result;
            deletion.lines += lines;
            deletion.edits.push_back({g.start, g.end, {}});
        }
    }
    result.deletion = std::move(deletion);
    return result;
}

namespace {

// Pairs the filter's settings with the tree as it is now, not as it was when the filter ran.
// Saving and deleting compare versions first for that reason; copying filters the current text.
std::optional<KeptLinesScan> request_of_active(const App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->filter || !doc->filter->request.matcher) return std::nullopt;
    const FilterRequest& r = doc->filter->request;
    return KeptLinesScan{doc->tree.snapshot(), r.matcher, r.options, r.terms};
}

constexpr std::string_view kStaleText = "The document changed since the filter ran. Run the filter again first.";

}  // namespace

// An empty result means no objection, but also that there is no filter, a case that
// request_of_active then catches.
std::optional<std::string> collect_lines_refusal(const App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->filter) return std::nullopt;
    if (!doc->editable()) return std::string(translate("The document is read-only"));
    if (doc->filter->version != doc->version()) return std::string(translate(kStaleText));
    const FilterSpec& o = doc->filter->request.options;
    // Lines around matches block only a filter that is not inverted: with before at 2, a plain
    // filter is refused and an inverted one passes.
    const bool blocked = o.invert ? (o.column || o.range)
                                  : (o.before > 0 || o.after > 0 || o.column || o.whole_entries || o.range);
    if (blocked) return std::string(translate("Turn off the lines around matches, the column and the time range first."));
    return std::nullopt;
}

void save_kept_lines(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->filter) return;
    if (doc->filter->version != doc->version()) {
        app.error_text = std::string(translate(kStaleText));
        return;
    }
    std::optional<KeptLinesScan> request = request_of_active(app);
    if (!request) return;
    const std::optional<fs::path> target = ask_output_path(app, translate("Save lines"), doc->name + ".lines.txt");
    if (!target) return;
    start_task(app.tasks, std::string(translate("Saving lines")),
               [request = std::move(*request), target = *target, sender = app.message_sender,
                repaint = app.repaint](TaskEntry task) mutable {
                   const ProgressPair progress{task.done, task.total};
                   TaskOutcome outcome = save_kept_lines_to(request, target, task.cancel, &progress);
                   (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task.id});
                   notify(repaint);
               });
}

void copy_kept_lines_to_clipboard(App& app) {
    std::optional<KeptLinesScan> request = request_of_active(app);
    if (!request) return;
    // The id is read here because the worker gets no App. The active document exists, since the
    // request was just built from it.
    const std::uint64_t document_id = app.active_document()->id();
    spawn_worker(thread_names::copy_lines, [request = std::move(*request), document_id, sender = app.message_sender,
                                            repaint = app.repaint]() mutable {
        CopiedLines copied = copy_kept_lines(request);
        msg::CopyText m;
        m.is_error = copied.is_error;
        m.text = std::move(copied.text);
        m.document_id = document_id;
        (void)sender.send(std::move(m));
        notify(repaint);
    });
}

void collect_lines(App& app, CollectMode mode) {
    if (std::optional<std::string> refusal = collect_lines_refusal(app)) {
        app.set_status(std::move(*refusal));
        return;
    }
    std::optional<KeptLinesScan> request = request_of_active(app);
    if (!request) return;
    const Document& doc = *app.active_document();
    app.find_bar.message = std::string(translate("Finding the lines…"));
    spawn_worker(thread_names::collect_lines,
                 [request = std::move(*request), mode, document_id = doc.id(), version = doc.version(),
                  sender = app.message_sender,
                  repaint = app.repaint]() mutable {
                     CollectResult found = collect_lines_to_delete(request, mode);
                     if (found.too_many_runs) {
                         // The rewrite of the file on disk that would serve this is not part of
                         // this build: the document stays as it is and the notice says so.
                         (void)sender.send(msg::NoticeText{translate_format(
                             "More than {n} separate runs of lines; no line was deleted.",
                             {{"n", group_thousands(kMaxDeleteRuns)}})});
                         notify(repaint);
                         return;
                     }
                     msg::LinesToDelete m;
                     m.document_id = document_id;
                     m.version = version;
                     // With no lines to delete, or after an unfinished scan, the message still
                     // goes out, but without a batch. Otherwise the batch is built here on the
                     // worker, and its offsets belong to the version sent along.
                     if (found.deletion && found.deletion->lines > 0) {
                         m.batch = std::make_unique<EditBatch>(request.text.build_batch(found.deletion->edits));
                         m.lines = found.deletion->lines;
                     }
                     (void)sender.send(std::move(m));
                     notify(repaint);
                 });
}

}  // namespace quorvel
