// Small reads over a document text that several engines share: the multi-condition line test of
// the line filters and the two per-line callbacks built on it, the line bounds of a fold, the
// byte spans of a block selection, table fields read from spans, the rows of a replace preview,
// and the draining of a child process's output pipes. None of them keeps state between calls,
// and none of them raises on a failed read: each says so in its result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoding.h"
#include "search/query.h"
#include "text/rows.h"
#include "text/tree.h"

namespace quorvel {

// One term of a line test: the line passes when (the matcher finds something) differs from
// `negated`.
struct LineCondition {
    std::shared_ptr<const Matcher> matcher;
    bool negated = false;
};

// The answer of a line test. PatternFailed: a condition's expression hit its backtracking limits
// (the error text goes to the caller); never taken for "no match".
enum class LineTestResult : std::uint8_t { Fails = 0, Passes = 1, ReadFailed = 2, PatternFailed = 3 };

// At most this many bytes of a line are tested.
inline constexpr std::uint64_t kLineTestLimit = 16'777'216;

// Tests the line [line_start, line_end) (its break included) against every condition, in order,
// on at most its first 16 MiB after the content start, with one trailing break (and then one CR)
// removed. No conditions: Passes without reading. `pattern_error` receives the text of a
// PatternFailed answer.
LineTestResult line_passes_conditions(const PieceTree& text, const std::vector<LineCondition>& conditions,
                                      std::uint64_t line_start, std::uint64_t line_end,
                                      std::string* pattern_error = nullptr);

// A per-line callback of a line walk: (line start, line end) → go on.
using LineVisitor = std::function<bool(std::uint64_t start, std::uint64_t end)>;
// A sink of kept lines: (start, end, is_context) → go on.
using KeptLineSink = std::function<bool(std::uint64_t start, std::uint64_t end, bool is_context)>;

// Counts the lines that pass into `counter`; a failed test (read or pattern) sets `failed`.
// Always goes on. The captured references must outlive the callback.
LineVisitor count_passing_line(std::uint64_t& counter, bool& failed, const PieceTree& text,
                               const std::vector<LineCondition>& conditions);
// Hands each passing line to `sink` as (start, end, false) and answers what the sink answers; a
// failed test sets `failed` and goes on; a failing line goes on.
LineVisitor forward_passing_line(KeptLineSink sink, bool& failed, const PieceTree& text,
                                 const std::vector<LineCondition>& conditions);

// Start of the line holding `offset`, looked for within 1 MiB before it (only LF counts); the
// content start when no LF is found and offset ≤ 1 MiB; none when farther or a read failed.
std::optional<std::uint64_t> line_start_within(const PieceTree& text, std::uint64_t offset);

// A folded range: `start` where the opening line starts, `hide_from` the start of the line
// after it, `end` the start of the closing line, `lines` the hidden lines.
struct Fold {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t hide_from = 0;
    std::uint64_t lines = 0;
    bool operator==(const Fold&) const = default;
};

// The fold between an opening offset `a` and a closing offset `b`; none when the pair spans fewer
// than two lines or a boundary cannot be found within 1 MiB. Only LF bytes count as breaks.
std::optional<Fold> fold_from_pair(const PieceTree& text, std::uint64_t a, std::uint64_t b);

// For each row, the offsets at the start and end display columns; none when any row fails.
std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> block_row_spans(
    const PieceTree& text, const std::vector<VisualLine>& rows, std::uint32_t start_column,
    std::uint32_t end_column);

// One row of a replace preview: where the match starts, its text and its replacement, decoded.
struct PreviewRow {
    std::uint64_t start = 0;
    std::string matched;
    std::string replacement;
    friend bool operator==(const PreviewRow&, const PreviewRow&) = default;
};

// The replacement bytes (document encoding) of the match [start, end); none when they cannot be
// computed (then the row shows an empty replacement).
using MatchReplacer = std::function<std::optional<std::string>(std::uint64_t start, std::uint64_t end)>;

// The sink of a replace preview: appends the row of the match [a, b) (its first 200 bytes) to
// `rows` and answers whether the list is still shorter than `limit`.
bool push_preview_row(const PieceTree& text, const Encoding& encoding, const MatchReplacer& replacer,
                      std::vector<PreviewRow>& rows, std::size_t limit, std::uint64_t a, std::uint64_t b);

// Bodies of the threads that drain a child's output pipes: read `fd` to its end, close it and
// return what was read (a read error ends the reading). The text form gives "" for bytes that are
// not valid UTF-8.
std::string read_pipe_to_string(int fd);
std::string read_pipe_to_end(int fd);

}  // namespace quorvel
