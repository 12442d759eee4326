// The record walk that every whole-table feature shares: `for_each_record` reads a document in
// 4 MiB windows, runs the quote machine over every code unit and hands each record, with the
// document offsets of its fields, to a per-record action. It keeps only offsets, so records of
// any length and documents of any size cost the same memory; actions that read cells set their
// own limits (see table/fields.h). The walk is a template so each action's code sits inside the
// loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "table/dialect_types.h"
#include "table/quote_machine.h"
#include "text/tree.h"

namespace quorvel {

enum class WalkOutcome : std::uint8_t { Done = 0, Stopped = 1, Cancelled = 2, ReadFailed = 3 };

inline constexpr std::uint64_t kWalkWindow = 4'194'304;
// Fields one record may have. A record is only offsets to the walk, but every action that turns
// it into cells pays per field, and a line of a few megabytes of delimiters (an unquoted binary
// or a broken export) would cost gigabytes. Sixty-four times the widest sheet a workbook holds.
inline constexpr std::size_t kRecordFieldCap = 1'048'576;

// One record as the walk hands it on: its span [start, next) includes its terminator (a final
// record without one ends at the range end); the fields exclude the terminator and, in an LF
// document, a CR right before it.
struct WalkRecord {
    std::uint64_t start = 0;
    std::uint64_t next = 0;
    const std::vector<FieldSpan>& fields;
    // The walk's current window, valid during the call: cells inside it can be read from it
    // without asking the tree (empty for the final record of a walk).
    std::string_view window = {};
    std::uint64_t window_start = 0;
    // The record has more than kRecordFieldCap fields; `fields` holds the first kRecordFieldCap
    // of them. Actions that use a record's fields refuse it.
    bool too_many_fields = false;
};

// The range a walk covers: [from, to) clamped to the text, never before the table's data start
// (the larger of the dialect's start and the content start).
inline std::pair<std::uint64_t, std::uint64_t> walk_range(const PieceTree& tree, const Dialect& dialect,
                                                          std::uint64_t from, std::uint64_t to) {
    const std::uint64_t len = tree.len();
    const std::uint64_t end = std::min(to, len);
    const std::uint64_t data = std::min(std::max(dialect.start, tree.encoding().content_start), len);
    return {std::min(std::max(from, data), end), end};
}

namespace detail {

template <class Action>
struct WalkSink {
    static constexpr bool wants_quoted_terminators = false;
    Action& action;
    std::vector<FieldSpan> spans;
    const unsigned char* window = nullptr;
    std::size_t window_size = 0;
    std::uint64_t base = 0;
    std::uint64_t record_start = 0;
    std::uint64_t field_start = 0;
    std::size_t width = 1;
    EncodingKind kind = EncodingKind::Utf8;
    bool strip_cr = true;
    bool prev_window_cr = false;  // the last unit of the previous window was CR
    bool stopped = false;
    bool too_many_fields = false;  // the current record passed kRecordFieldCap

    void delimiter(std::size_t at) {
        if (spans.size() < kRecordFieldCap) spans.push_back({field_start, base + at});
        else too_many_fields = true;
        field_start = base + at + width;
    }
    bool terminator(std::size_t at) {
        const std::uint64_t abs = base + at;
        std::uint64_t field_end = abs;
        if (strip_cr) {
            const bool cr = at >= width ? read_unit(kind, window + at - width) == 0x0D : prev_window_cr;
            if (cr) field_end = abs - width;
        }
        if (spans.size() < kRecordFieldCap) spans.push_back({field_start, std::max(field_end, field_start)});
        else too_many_fields = true;
        if (!action(WalkRecord{record_start, abs + width, spans,
                                std::string_view(reinterpret_cast<const char*>(window), window_size), base,
                                too_many_fields})) {
            stopped = true;
            return false;
        }
        spans.clear();
        too_many_fields = false;
        record_start = field_start = abs + width;
        return true;
    }
    void quoted_terminator(std::size_t) {}
};

// The window loop every document-wide scanner shares: [start, end) read in windows of `window`
// bytes (a whole number of units), the cancel flag read after each read, progress stored after
// each window. `scan(bytes, n, base)` answers false to stop (Stopped).
template <class Scan>
WalkOutcome scan_windows(const PieceTree& tree, std::uint64_t start, std::uint64_t end, const CancelFlag& cancel,
                         const ProgressPair* progress, std::uint64_t window, Scan&& scan) {
    const std::size_t w = tree.encoding().utf16() ? 2 : 1;
    window = std::max<std::uint64_t>(w, window - window % w);
    if (progress) progress->total.store(end);
    for (std::uint64_t pos = start; pos < end;) {
        const std::uint64_t stop = std::min(end, pos + window);
        const MaybeView view = tree.read_range(pos, stop);
        if (!view || view->size() != stop - pos) return WalkOutcome::ReadFailed;
        if (cancel.is_set()) return WalkOutcome::Cancelled;
        if (!scan(reinterpret_cast<const unsigned char*>(view->as_slice().data()), view->size(), pos))
            return WalkOutcome::Stopped;
        pos = stop;
        if (progress) progress->done.store(stop);
    }
    return WalkOutcome::Done;
}

template <class Units, class Action>
WalkOutcome walk_units(const PieceTree& tree, const Dialect& dialect, std::uint64_t start, std::uint64_t end,
                       const CancelFlag& cancel, const ProgressPair* progress, Action& action, std::uint64_t window) {
    constexpr std::size_t w = Units::width;
    const Encoding& enc = tree.encoding();
    const MachineUnits units = machine_units(enc, dialect.delim, dialect.quote, true);
    WalkSink<Action> sink{action, {}};
    sink.record_start = sink.field_start = start;
    sink.width = w;
    sink.kind = enc.kind;
    sink.strip_cr = !enc.cr_only;
    QuoteState state = QuoteState::FieldStart;
    const WalkOutcome outcome =
        scan_windows(tree, start, end, cancel, progress, window, [&](const unsigned char* bytes, std::size_t n, std::uint64_t base) {
            sink.window = bytes;
            sink.window_size = n;
            sink.base = base;
            std::size_t at = 0;
            while (at < n) {
                at = run_quote_machine<Units>(bytes, at, n, state, units, sink);
                if (sink.stopped) return false;
                if (n - at < w) break;
            }
            if (n >= w) sink.prev_window_cr = read_unit(enc.kind, bytes + (n - n % w) - w) == 0x0D;
            return true;
        });
    if (outcome != WalkOutcome::Done) return outcome;
    if (end - sink.record_start < w) return WalkOutcome::Done;
    if (sink.spans.size() < kRecordFieldCap) sink.spans.push_back({sink.field_start, end});
    else sink.too_many_fields = true;
    return action(WalkRecord{sink.record_start, end, sink.spans, {}, 0, sink.too_many_fields}) ? WalkOutcome::Done
                                                                                               : WalkOutcome::Stopped;
}

}  // namespace detail

// Walks the records of [from, to) (see walk_range) and calls `action(const WalkRecord&)` for
// each; the action answers false to stop the walk (its own state says why). The cancel flag is
// read once per window, after the window's read; `progress` gets total = the range end and
// done = each window's end. `window` is 4 MiB; tests shrink it to push seams into small texts.
template <class Action>
WalkOutcome for_each_record(const PieceTree& tree, const Dialect& dialect, std::uint64_t from, std::uint64_t to,
                            const CancelFlag& cancel, const ProgressPair* progress, Action&& action,
                            std::uint64_t window = kWalkWindow) {
    const auto [start, end] = walk_range(tree, dialect, from, to);
    return with_units(tree.encoding().kind, [&]<class U>() {
        return detail::walk_units<U>(tree, dialect, start, end, cancel, progress, action, window);
    });
}

}  // namespace quorvel
