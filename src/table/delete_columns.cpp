/*
 * Deletes columns from a delimited table by finding the byte ranges to cut and copying what lies
 * between them. for_each_csv_row walks the text window by window through the quote machine, whose
 * delimiter and terminator events DeleteSink turns into ascending cuts, joining adjacent ones
 * before handing them on. delete_columns_job_scan receives those cuts and appends the kept bytes
 * to the output unchanged. The column list must be strictly ascending, since the lookup, the
 * largest column and the early loop exit rely on it.
 */
#include "table/delete_columns.h"

#include <algorithm>
#include <optional>

#include "table/quote_machine.h"
#include "text/tree.h"

namespace quorvel {
namespace {

// Field offsets are absolute in the document, not relative to the window, so a record may span
// windows. Only the current record's starts are held, at most largest + 2 of them.
struct DeleteSink {
    static constexpr bool wants_quoted_terminators = false;

    const std::vector<std::uint64_t>& columns;
    const CutSink& sink;
    std::uint64_t largest = 0;
    std::size_t width = 1;
    EncodingKind kind = EncodingKind::Utf8;
    bool strip_cr = true;

    std::vector<std::uint64_t> field_starts;
    std::uint64_t delimiters = 0;
    bool complete = false;
    std::uint64_t records = 0;
    bool has_pending = false;
    std::uint64_t pending_start = 0;
    std::uint64_t pending_end = 0;
    bool stopped = false;
    bool prev_window_cr = false;

    const unsigned char* window = nullptr;
    std::size_t window_size = 0;
    std::uint64_t base = 0;

    std::string_view window_view() const { return {reinterpret_cast<const char*>(window), window_size}; }

    bool listed(std::uint64_t c) const {
        return columns.size() == 1 ? columns.front() == c : std::binary_search(columns.begin(), columns.end(), c);
    }

    // Holds one range back so that touching cuts merge: deleting columns 0 and 1 of "a,b,c" gives
    // [0, 2) and [2, 4), handed on as [0, 4). The window passed along is the current one, which
    // may begin after the held range.
    bool cut(std::uint64_t start, std::uint64_t end) {
        if (end <= start) return true;
        if (has_pending && pending_end == start) {
            pending_end = end;
            return true;
        }
        if (has_pending && !sink(pending_start, pending_end, window_view(), base)) {
            stopped = true;
            return false;
        }
        has_pending = true;
        pending_start = start;
        pending_end = end;
        return true;
    }

    bool flush() {
        if (!has_pending) return true;
        has_pending = false;
        if (!sink(pending_start, pending_end, {}, 0)) {
            stopped = true;
            return false;
        }
        return true;
    }

    // The cuts of a record of `n` fields that ended at `end` before its listed columns were cut.
    bool record_ranges(std::uint64_t n, std::uint64_t end) {
        // The last kept field decides which delimiters go: listed fields before it lose the
        // delimiter after them, those behind it the one in front. Deleting 0 and 2 of "a,b,c" cuts
        // [0, 2) and [3, 5), leaving "b".
        std::optional<std::uint64_t> kept;
        for (std::uint64_t f = n; f-- > 0;) {
            if (!listed(f)) {
                kept = f;
                break;
            }
        }
        // With no field kept the line break still stays, so the record becomes an empty line.
        if (!kept) return cut(field_starts[0], end);
        for (const std::uint64_t c : columns) {
            if (c >= *kept) break;
            if (!cut(field_starts[c], field_starts[c + 1])) return false;
        }
        if (*kept + 1 < n) return cut(field_starts[*kept + 1] - width, end);
        return true;
    }

    void delimiter(std::size_t at) {
        if (complete || stopped) return;
        ++delimiters;
        field_starts.push_back(base + at + width);
        if (delimiters != largest + 1) return;
        // Field largest + 1 exists: every listed column lies before a kept field.
        complete = true;
        for (const std::uint64_t c : columns) {
            if (!cut(field_starts[c], field_starts[c + 1])) return;
        }
    }

    bool terminator(std::size_t at) {
        const std::uint64_t p = base + at;
        ++records;
        std::uint64_t end = p;
        if (strip_cr) {
            // In "a,b" followed by CRLF the CR at 3 belongs to the line break, so deleting column
            // 1 cuts [1, 3) and leaves CRLF whole. A terminator that opens a window finds its CR
            // through the flag saved from the window before.
            const bool cr = at >= width ? read_unit(kind, window + at - width) == 0x0D : prev_window_cr;
            if (cr) end = std::max(p - width, field_starts.back());
        }
        if (!complete && !stopped && !record_ranges(delimiters + 1, end)) return false;
        if (stopped) return false;
        field_starts.assign(1, p + width);
        delimiters = 0;
        complete = false;
        return true;
    }

    void quoted_terminator(std::size_t) {}
};

}  // namespace

CsvRowsResult for_each_csv_row(const PieceTree& tree, const Dialect& dialect, const std::vector<std::uint64_t>& columns,
                               const CancelFlag& cancel, const ProgressPair* progress, const CutSink& sink,
                               std::uint64_t window) {
    // Without columns nothing is walked and the record count is 0; the caller's final copy then
    // takes the whole text.
    if (columns.empty()) return {0, WalkOutcome::Done};
    const Encoding& enc = tree.encoding();
    const auto [start, end] = walk_range(tree, dialect, 0, tree.len());
    DeleteSink d{columns, sink};
    d.largest = columns.back();
    d.width = unit_width(enc);
    d.kind = enc.kind;
    d.strip_cr = !enc.cr_only;
    d.field_starts.assign(1, start);
    const MachineUnits units = machine_units(enc, dialect.delim, dialect.quote, true);
    // Lives outside the window callback so that a quoted field crossing a window edge stays
    // quoted.
    QuoteState state = QuoteState::FieldStart;
    const WalkOutcome outcome = with_units(enc.kind, [&]<class U>() {
        return detail::scan_windows(tree, start, end, cancel, progress, window,
                                    [&](const unsigned char* bytes, std::size_t n, std::uint64_t base) {
                                        d.window = bytes;
                                        d.window_size = n;
                                        d.base = base;
                                        std::size_t at = 0;
                                        while (at < n) {
                                            at = run_quote_machine<U>(bytes, at, n, state, units, d);
                                            if (d.stopped) return false;
                                            if (n - at < U::width) break;
                                        }
                                        if (n >= U::width)
                                            d.prev_window_cr = read_unit(enc.kind, bytes + (n - n % U::width) - U::width) == 0x0D;
                                        return true;
                                    });
    });
    if (outcome != WalkOutcome::Done) return {d.records, outcome};
    d.window = nullptr;
    d.window_size = 0;
    // A last record without a line break gets no terminator event, so it is counted and cut here.
    // Text that ends in a line break leaves field_starts[0] at the end and adds no record.
    if (d.field_starts[0] < end) {
        ++d.records;
        if (!d.complete && !d.record_ranges(d.delimiters + 1, end)) return {d.records, WalkOutcome::Stopped};
    }
    if (!d.flush()) return {d.records, WalkOutcome::Stopped};
    return {d.records, WalkOutcome::Done};
}

std::expected<DeleteColumnsDone, DeleteColumnsFailure> delete_columns_job_scan(
    const PieceTree& tree, const Dialect& dialect, const std::vector<std::uint64_t>& columns, std::string& out,
    const CancelFlag& cancel, const ProgressPair* progress, std::uint64_t window) {
    const std::uint64_t len = tree.len();
    out.clear();
    // Cuts only shrink the text, so this capacity lasts for the whole run. A cancelled or failed
    // run leaves the output partly filled.
    out.reserve(len);
    // Starts at 0, not at the walk's start, so bytes in front of the walked range are kept.
    std::uint64_t last_end = 0;
    bool read_failed = false;
    // Kept bytes [a, b): from the window where they lie in it, else read from the snapshot.
    const auto keep = [&](std::uint64_t a, std::uint64_t b, std::string_view win, std::uint64_t win_start) {
        if (b <= a) return true;
        // The value b means nothing comes from the window: a range that begins before it is read
        // whole from the tree, even if its tail lies inside.
        const std::uint64_t from_window = a >= win_start && a < win_start + win.size() ? a : b;
        if (from_window < b) {
            const std::uint64_t stop = std::min(b, win_start + win.size());
            out.append(win.substr(a - win_start, stop - a));
            a = stop;
        }
        if (a < b) {
            const MaybeView view = tree.read_range(a, b);
            if (!view) return !(read_failed = true);
            out.append(view->as_chars());
        }
        return true;
    };
    const CsvRowsResult rows = for_each_csv_row(
        tree, dialect, columns, cancel, progress,
        [&](std::uint64_t start, std::uint64_t end, std::string_view win, std::uint64_t win_start) {
            if (!keep(last_end, start, win, win_start)) return false;
            last_end = end;
            return true;
        },
        window);
    const auto could_not_read = [] {
        return std::unexpected(DeleteColumnsFailure{DeleteColumnsFailureKind::ReadFailed, "could not read the document"});
    };
    if (read_failed) return could_not_read();
    if (rows.outcome == WalkOutcome::Cancelled)
        return std::unexpected(DeleteColumnsFailure{DeleteColumnsFailureKind::Cancelled, {}});
    if (rows.outcome != WalkOutcome::Done) return could_not_read();
    // Text behind the last cut has no later cut to trigger its copy.
    if (!keep(last_end, len, {}, 0)) return could_not_read();
    return DeleteColumnsDone{rows.records, len, out.size()};
}

}  // namespace quorvel
