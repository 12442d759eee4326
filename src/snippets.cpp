/*
 * Answers small questions about a PieceTree by reading a bounded byte range and working on the raw
 * bytes. line_passes_conditions is the core of the two line visitors, and line_start_within finds
 * both outer edges of a fold. The visitors report trouble through a caller's flag, the other
 * document helpers through their return value. The two pipe readers at the end are separate and
 * touch only a file descriptor.
 */
#include "snippets.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorvel {
namespace {

// Also the distance fold_from_pair looks forward for the end of the opening line.
constexpr std::uint64_t kLookBack = 1'048'576;
constexpr std::uint64_t kPreviewBytes = 200;

// Whether `bytes` ends with the code unit of ASCII character `c` in the document encoding.
bool ends_with_unit(std::string_view bytes, const Encoding& enc, char c) {
    if (!enc.utf16()) return !bytes.empty() && bytes.back() == c;
    if (bytes.size() < 2) return false;
    // `hi` is merely the earlier byte. Both bytes must be compared: in little-endian text U+0A00
    // is stored as 00 0A, so its last byte alone would pass for a line feed.
    const char hi = bytes[bytes.size() - 2];
    const char lo = bytes[bytes.size() - 1];
    return enc.kind == EncodingKind::Utf16Le ? (hi == c && lo == 0) : (hi == 0 && lo == c);
}

}  // namespace

LineTestResult line_passes_conditions(const PieceTree& text, const std::vector<LineCondition>& conditions,
                                      std::uint64_t line_start, std::uint64_t line_end, std::string* pattern_error) {
    if (conditions.empty()) return LineTestResult::Passes;
    const Encoding& enc = text.encoding();
    const std::uint64_t first = std::max(line_start, enc.content_start);
    // The outer max keeps the range from running backwards when the line ends before the content
    // start. When a line is longer than the limit, the bytes past it, its break included, are not
    // seen.
    const std::uint64_t last = std::max(first, std::min(line_end, first + kLineTestLimit));
    const MaybeView view = text.read_range(first, last);
    if (!view) return LineTestResult::ReadFailed;
    std::string_view bytes = view->as_chars();
    const std::size_t unit = enc.unit();
    if (ends_with_unit(bytes, enc, enc.cr_only ? '\r' : '\n')) bytes.remove_suffix(unit);
    // Runs whether or not a break was removed above, so "abc\r\n" and a last line "abc\r" are both
    // tested as "abc".
    if (ends_with_unit(bytes, enc, '\r')) bytes.remove_suffix(unit);
    for (const LineCondition& condition : conditions) {
        bool found = false;
        LastMatch last;
        condition.matcher->for_each_match(bytes, first, 0, bytes.size() + 1, bytes.size(), last,
                                          [&](std::uint64_t, std::uint64_t) {
                                              // One match settles a condition, so the callback
                                              // answers false at the first.
                                              found = true;
                                              return false;
                                          });
        // Checked before `found`: a search that broke off has found nothing yet, and a negated
        // condition would take that for a pass.
        if (last.error) {
            if (pattern_error) *pattern_error = *last.error;
            return LineTestResult::PatternFailed;
        }
        // Conditions are joined by "and", so the first one that is not met decides. A plain
        // condition fails with found = false, a negated one with found = true.
        if (found == condition.negated) return LineTestResult::Fails;
    }
    return LineTestResult::Passes;
}

// `failed` is only ever set to true, so the caller clears it before the walk. Lines whose test
// failed are not in `counter`, which makes the count complete only if `failed` is still false
// afterwards.
LineVisitor count_passing_line(std::uint64_t& counter, bool& failed, const PieceTree& text,
                               const std::vector<LineCondition>& conditions) {
    return [&counter, &failed, &text, &conditions](std::uint64_t start, std::uint64_t end) {
        const LineTestResult r = line_passes_conditions(text, conditions, start, end);
        if (r == LineTestResult::Passes) ++counter;
        if (r == LineTestResult::ReadFailed || r == LineTestResult::PatternFailed) failed = true;
        return true;
    };
}

LineVisitor forward_passing_line(KeptLineSink sink, bool& failed, const PieceTree& text,
                                 const std::vector<LineCondition>& conditions) {
    return [sink = std::move(sink), &failed, &text, &conditions](std::uint64_t start, std::uint64_t end) {
        const LineTestResult r = line_passes_conditions(text, conditions, start, end);
        if (r == LineTestResult::Passes) return sink(start, end, false);
        if (r == LineTestResult::ReadFailed || r == LineTestResult::PatternFailed) failed = true;
        return true;
    };
}

std::optional<std::uint64_t> line_start_within(const PieceTree& text, std::uint64_t offset) {
    const std::uint64_t from = offset > kLookBack ? offset - kLookBack : 0;
    const MaybeView view = text.read_range(from, offset);
    if (!view) return std::nullopt;
    const std::string_view bytes = view->as_chars();
    const std::size_t at = bytes.rfind('\n');
    // The view ends just before `offset`, so a line feed at `offset` itself counts as part of the
    // line it ends. For offset 2,000,000 the view starts at 951,424, and a last line feed at
    // position 10 in it gives 951,435.
    if (at != std::string_view::npos) return from + at + 1;
    // Without a line feed, only a view that began at byte 0 proves that this is the first line.
    if (offset <= kLookBack) return text.encoding().content_start;
    return std::nullopt;
}

std::optional<Fold> fold_from_pair(const PieceTree& text, std::uint64_t a, std::uint64_t b) {
    const std::optional<std::uint64_t> start = line_start_within(text, a);
    if (!start) return std::nullopt;
    const MaybeView view = text.read_range(a, std::min(a + kLookBack, text.len()));
    if (!view) return std::nullopt;
    const std::size_t lf = view->as_chars().find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    const std::uint64_t hide_from = a + lf + 1;
    const std::optional<std::uint64_t> end = line_start_within(text, b);
    // Rejects pairs on one line, on neighbouring lines or in reverse order. For "f {\n  x\n}" with
    // a = 2 and b = 8, hide_from is 4 and the end is 8, which hides one line. For "{\n}" both are
    // 2, so there is nothing to hide.
    if (!end || hide_from >= *end) return std::nullopt;
    const std::uint64_t end_line = text.line_of_offset(*end).line;
    const std::uint64_t hide_line = text.line_of_offset(hide_from).line;
    // Comparing first keeps the unsigned subtraction from wrapping.
    const std::uint64_t lines = end_line > hide_line ? end_line - hide_line : 1;
    return Fold{*start, *end, hide_from, std::max<std::uint64_t>(lines, 1)};
}

std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> block_row_spans(
    const PieceTree& text, const std::vector<VisualLine>& rows, std::uint32_t start_column,
    std::uint32_t end_column) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.reserve(rows.size());
    for (const VisualLine& row : rows) {
        const auto a = offset_at_column(text, row.start, row.end, start_column);
        const auto b = offset_at_column(text, row.start, row.end, end_column);
        // One failing row drops the whole result, so a returned span always has the same index as
        // its row.
        if (!a || !b) return std::nullopt;
        spans.emplace_back(*a, *b);
    }
    return spans;
}

bool push_preview_row(const PieceTree& text, const Encoding& encoding, const MatchReplacer& replacer,
                      std::vector<PreviewRow>& rows, std::size_t limit, std::uint64_t a, std::uint64_t b) {
    PreviewRow row;
    row.start = a;
    // A failed read leaves `matched` empty but the row is still added. Only this text is cut to
    // 200 bytes: the replacer below gets the whole match and its result is kept in full.
    if (const MaybeView view = text.read_range(a, std::min(b, a + kPreviewBytes))) {
        row.matched = encoding.decode_to_string(view->as_chars());
    }
    if (replacer) {
        if (const std::optional<std::string> bytes = replacer(a, b)) row.replacement = encoding.decode_to_string(*bytes);
    }
    rows.push_back(std::move(row));
    // The row is stored before the test, so with a limit of 3 the third row is kept and answers
    // false.
    return rows.size() < limit;
}

std::string read_pipe_to_end(int fd) {
    std::string out;
    char buffer[65'536];
    // On a pipe, read returns 0 only once every write end is closed. A write end still open in
    // this process would therefore keep the thread waiting here after the child has exited.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
    return out;
}

std::string read_pipe_to_string(int fd) {
    std::string bytes = read_pipe_to_end(fd);
    // Checked on the complete output, since a multi-byte character may be split between two reads.
    if (!is_valid_utf8(bytes)) return {};
    return bytes;
}

}  // namespace quorvel
