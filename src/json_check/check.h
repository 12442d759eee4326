// The JSON checker: whether a document is well-formed JSON (RFC 8259) and, when it is not,
// where its first problem lies, in plain words. Checks one value per document, or one value per
// non-blank line (JSON Lines, every bad line listed up to 10,000 problems).
//
// A single forward pass over the bytes in 1 MiB windows with an explicit stack of open brackets
// (eight bytes per level, at most kJsonCheckMaxDepth levels): it never builds a tree, never
// decodes values and never recurses, so memory stays bounded by the window, the stack and the
// problem list whatever the size of the file. A long JSON Lines record is checked whole, however
// long, without being held in memory. Problems carry document byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs.h"
#include "json/error.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::size_t kJsonCheckWindow = 1'048'576;
// Open brackets a check keeps track of; one more is the problem "nesting is too deep".
inline constexpr std::size_t kJsonCheckMaxDepth = 10'000'000;
// Problems a JSON Lines check keeps.
inline constexpr std::size_t kJsonLinesMaxProblems = 10'000;

struct JsonProblem {
    std::string message;
    std::uint64_t offset = 0;
    friend bool operator==(const JsonProblem&, const JsonProblem&) = default;
};

struct JsonCheckReport {
    std::vector<JsonProblem> problems;
    std::uint64_t values = 0;   // values checked without a problem, nested ones included
    std::uint64_t records = 0;  // JSON Lines: non-blank lines checked
    bool capped = false;        // JSON Lines: later problems were dropped
};

// Sizes a check runs with; tests shrink them so that window seams fall inside small texts.
struct JsonCheckSizes {
    std::size_t window = kJsonCheckWindow;
    std::size_t max_depth = kJsonCheckMaxDepth;
};

// The text from its content start (after a byte-order mark) checked as one JSON value. Errors:
// cancelled (kind Cancelled), a failed read (kind ReadFailed, "could not read the file") or a
// UTF-16 text (kind Invalid, "JSON must be UTF-8"); a cancelled check never yields a report. Progress: total is the text length, done is set to it
// at the end.
JsonResult<JsonCheckReport> check_json_document(const PieceTree& text, const CancelFlag& cancel,
                                                const ProgressPair* progress = nullptr, JsonCheckSizes sizes = {});

// Told each problem a JSON Lines check keeps, as soon as it is found.
using JsonProblemSink = std::function<void(const JsonProblem&)>;

// Every non-blank line checked as one JSON value; a UTF-16 text is refused with "JSON Lines must
// be UTF-8". Progress, when given, is the bytes consumed.
JsonResult<JsonCheckReport> check_json_lines(const PieceTree& text, const CancelFlag& cancel,
                                             const ProgressPair* progress = nullptr, JsonCheckSizes sizes = {},
                                             const JsonProblemSink& on_problem = {});

}  // namespace quorvel
