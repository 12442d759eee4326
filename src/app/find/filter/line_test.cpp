/*
 * Decides whether a line passes a document's filter, and walks a text applying that decision.
 * line_passes_filter judges one line. filter_lines_by_test hands the passing lines of a range to a
 * sink through walk_passing_lines, with context where asked, while for_each_tested_line goes over
 * the whole text on the calling thread and reports failing lines too. Both walks answer with a
 * SearchStatus that keeps a refusing callback, a failed read and a failed pattern apart.
 */
#include "app/find/filter/line_test.h"

#include <algorithm>
#include <optional>

#include "jsonq/query.h"
#include "lines.h"
#include "log/fields.h"

namespace quorvel {

namespace {

// Whether the matcher finds something in the line; a pattern error sets `error`.
bool finds_in_line(const Matcher& matcher, std::string_view line, std::uint64_t base, std::optional<std::string>& error) {
    bool found = false;
    LastMatch last;
    matcher.for_each_match(line, base, 0, line.size() + 1, line.size(), last, [&](std::uint64_t, std::uint64_t) {
        found = true;
        return false;
    });
    // `error` is written only on failure, so callers pass it in empty and look at it before they
    // use the result.
    if (last.error) error = std::move(last.error);
    return found;
}

constexpr std::uint64_t kCheckEvery = 4'096;

// The walk under both entry points: each line of [a, b) with its test result, in order. A line
// whose end is not known yet is held until the next line (or the end of the text) shows it.
template <class OnLine>
SearchStatus walk_tested_lines(const PieceTree& text, const LineTest& test, std::uint64_t a, std::uint64_t b,
                               const CancelFlag* cancel, const ProgressPair* progress, const OnLine& on_line,
                               std::string* pattern_error) {
    const std::uint64_t len = text.len();
    const std::uint64_t content_start = std::min(text.encoding().content_start, len);
    LineReader reader(text, content_start);
    std::uint64_t read_lines = 0;
    bool open = false;
    std::uint64_t open_start = 0;
    bool open_passes = false;
    std::uint64_t open_piece_end = 0;
    for (;;) {
        // The count starts at 0, so a walk that is already cancelled ends before reading a line.
        // Further pieces of a long line count as well.
        if (read_lines % kCheckEvery == 0) {
            if (cancel && cancel->is_set()) return SearchStatus::Cancelled;
            if (progress) progress->done.store(content_start + reader.consumed());
        }
        IoResult<std::optional<LinePiece>> next = reader.next_line();
        if (!next) return SearchStatus::ReadFailed;
        ++read_lines;
        const std::optional<LinePiece>& line = *next;
        // A piece that starts exactly where the last one ended has no break before it, so it
        // lengthens the held line without being tested. In "ab\ncd" the first line's bytes end at
        // 2 and the next line starts at 3, so they stay separate.
        if (line && open && line->offset == open_piece_end) {
            open_piece_end += line->bytes.size();  // a further piece of a long line
            continue;
        }
        // For "ab\ncd" the callback gets (0, 3) and then (3, 5), the end of the text closing the
        // last line.
        const std::uint64_t next_start = line ? line->offset : len;
        if (open && !on_line(open_start, next_start, open_passes)) return SearchStatus::Stopped;
        open = false;
        // This comes after the held line was reported, so reaching b does not lose it. The line's
        // start is compared, so a line that begins before b is reported whole.
        if (!line || line->offset >= b) break;
        if (line->offset < a) continue;
        std::string error;
        const LineTestResult r = line_passes_filter(test, line->bytes, line->offset, &error);
        if (r == LineTestResult::PatternFailed) {
            if (pattern_error) *pattern_error = std::move(error);
            return SearchStatus::PatternFailed;
        }
        open = true;
        open_start = line->offset;
        open_piece_end = line->offset + line->bytes.size();
        open_passes = r == LineTestResult::Passes;
    }
    if (progress) progress->done.store(len);
    return SearchStatus::Done;
}

}  // namespace

LineTestResult line_passes_filter(const LineTest& test, std::string_view line, std::uint64_t base,
                                  std::string* pattern_error, LogColumnCursor* cursor) {
    std::optional<std::string> error;
    bool found = false;
    // With neither a field query nor a matcher, `found` stays false, and the line gets past the
    // main condition only when invert is set.
    if (test.field_query) {
        static const FieldValueReader reader = [](std::string_view text, std::string_view key, bool logfmt) {
            return field_value_in_line(text, key, logfmt);
        };
        found = test.field_query->matches_line(reader, line, cursor);
    } else if (test.matcher) {
        found = finds_in_line(*test.matcher, line, base, error);
    }
    const auto failed = [&] {
        if (pattern_error) *pattern_error = std::move(*error);
        return LineTestResult::PatternFailed;
    };
    // The error is checked first, because the answer of a search that failed must not decide the
    // line.
    if (error) return failed();
    // With invert set, a line containing the match has found == invert and fails, while one
    // without it goes on to the terms.
    if (found == test.invert) return LineTestResult::Fails;
    for (const LineCondition& term : test.terms) {
        const bool term_found = finds_in_line(*term.matcher, line, base, error);
        if (error) return failed();
        if (term_found == term.negated) return LineTestResult::Fails;
    }
    return LineTestResult::Passes;
}

SearchStatus filter_lines_by_test(const PieceTree& text, const LineTest& test, const FilterSpec& options,
                                  const CancelFlag& cancel, const ProgressPair* progress, const KeptLineSink& sink,
                                  const FilterTools& tools, std::string* pattern_error, const LineTestWalk& walk) {
    FilterSpec requested = options;
    // Set before probe_spec, so that the spec and the context filter built from it follow the same
    // inversion as the line test.
    requested.invert = test.invert;
    const FilterSpec spec = probe_spec(text, requested, tools.has_timestamp);
    const std::uint64_t len = text.len();
    // The end is clamped to the text and the start to the end, so a <= b holds. In a text of 300
    // bytes, a range of 50 to 500 becomes 50 to 300, and 400 to 500 becomes empty at 300.
    const std::uint64_t b = spec.range ? std::min(spec.range->end, len) : len;
    const std::uint64_t a = spec.range ? std::min(spec.range->start, b) : 0;
    if (progress) progress->total.store(len);
    std::optional<ContextFilter> context;
    if (filter_uses_context(spec)) context.emplace(spec, text, a, b, tools.has_timestamp);
    const PassingLineSink on_line = [&](std::uint64_t s, std::uint64_t e) {
        return context ? context->emit_match(s, e, sink) : sink(s, e, false);
    };
    // Each thread tests with a column cursor of its own; the test itself is shared read-only.
    const RawLineTestFactory make_test = [&test]() -> RawLineTest {
        std::shared_ptr<LogColumnCursor> cursor;
        if (test.field_query) cursor = test.field_query->column_cursor();
        // The closure shares ownership of its cursor but refers to `test`, which therefore has to
        // outlive the walk.
        return [&test, cursor](std::string_view line, std::uint64_t base, std::string* error) {
            return line_passes_filter(test, line, base, error, cursor.get());
        };
    };
    const SearchStatus status =
        walk_passing_lines(text, a, b, make_test, &cancel, progress, on_line, pattern_error, walk);
    // Checked before the walk's own status, so that a failed context read is reported as such
    // whatever status the walk ended with.
    if (context && context->read_failed) return SearchStatus::ReadFailed;
    if (status != SearchStatus::Done) return status;
    // Context lines after the last passing line may still be due, and they are flushed only once
    // the walk has run to its end. A false answer means a failed read or a sink that refused a
    // line.
    if (context && !context->flush_after_context(len, sink)) {
        return context->read_failed ? SearchStatus::ReadFailed : SearchStatus::Stopped;
    }
    return SearchStatus::Done;
}

SearchStatus for_each_tested_line(const PieceTree& text, const LineTest& test,
                                  const std::function<bool(std::uint64_t, std::uint64_t, bool)>& visit,
                                  std::string* pattern_error) {
    return walk_tested_lines(text, test, 0, text.len(), nullptr, nullptr, visit, pattern_error);
}

}  // namespace quorvel
