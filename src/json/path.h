// JSON paths: the steps from the root to one value, their text form ("$", ".key" for keys made
// of letters, digits, "-" and "_", a bracketed double-quoted key for others, "[n]" for indexes
// from 0), the parser of that form, and the walks that relate paths and byte offsets: going to
// a path, the path at an offset, and checkpoints every few MiB so that the path of an offset deep
// in a huge document is found by walking one interval instead of the whole prefix.
//
// The walks read through JsonCursor and keep an explicit stack of open containers; they never
// recurse and never hold more than one window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs.h"
#include "json/cursor.h"
#include "json/error.h"
#include "text/tree.h"

namespace quorvel {

// Interval of the breadcrumb's checkpoints.
inline constexpr std::uint64_t kJsonCheckpointInterval = 8'388'608;

struct JsonPathStep {
    enum class Kind : std::uint8_t { Key, Index };
    Kind kind = Kind::Key;
    std::string key;          // Key: the decoded member name
    std::uint64_t index = 0;  // Index: the element number from 0

    static JsonPathStep of_key(std::string k) { return {Kind::Key, std::move(k), 0}; }
    static JsonPathStep of_index(std::uint64_t i) { return {Kind::Index, {}, i}; }
    bool is_key() const { return kind == Kind::Key; }
    friend bool operator==(const JsonPathStep&, const JsonPathStep&) = default;
};

struct JsonPath {
    std::vector<JsonPathStep> steps;  // empty: the root

    // The path of a text: errors "empty key", "missing ] after {}", "not an index: [{}]".
    static JsonResult<JsonPath> parse(std::string_view text);
    friend bool operator==(const JsonPath&, const JsonPath&) = default;
};

std::string json_path_text(const std::vector<JsonPathStep>& steps);

// One open array or object during a path walk.
struct JsonContainerFrame {
    std::optional<std::string> key;  // the member being read; none before the first key
    std::uint64_t index = 0;         // the current element of an array
    std::uint64_t offset = 0;        // where the current member or element starts
    bool is_object = false;
    bool expecting_key = false;
    bool between_elements = false;
    friend bool operator==(const JsonContainerFrame&, const JsonContainerFrame&) = default;
};

// The walk state at the token starting at `offset`.
struct JsonCheckpoint {
    std::vector<JsonContainerFrame> stack;  // outermost first
    std::uint64_t offset = 0;
    friend bool operator==(const JsonCheckpoint&, const JsonCheckpoint&) = default;
};

struct JsonValueRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const JsonValueRange&, const JsonValueRange&) = default;
};

// The value a path names: errors "{} not found", "{} is not an array", "{} is not an object"
// (with the path text so far) and the cursor's texts. Duplicate keys resolve to the first.
JsonResult<JsonValueRange> find_json_path(const PieceTree& tree, const std::vector<JsonPathStep>& steps,
                                          const CancelFlag& cancel, std::size_t window = kJsonWindow);

// The steps of the path of the value holding `target`, each with the offset where that member or
// element begins, walking from `from`.
JsonResult<std::vector<std::pair<JsonPathStep, std::uint64_t>>> json_path_at_offset(
    const PieceTree& tree, const JsonCheckpoint& from, std::uint64_t target, const CancelFlag& cancel,
    std::size_t window = kJsonWindow);

// json_path_at_offset from the content start, steps only.
JsonResult<std::vector<JsonPathStep>> json_path_from_start(const PieceTree& tree, std::uint64_t target,
                                                           const CancelFlag& cancel, std::size_t window = kJsonWindow);

// Checkpoints at the first token at or after every `interval` bytes, the first one an empty stack
// at the content start. Fails only with "cancelled"; broken JSON or a read failure ends the list
// early. Progress: total is the document length, done the offset of the last checkpoint.
JsonResult<std::vector<JsonCheckpoint>> build_json_checkpoints(const PieceTree& tree, std::uint64_t interval,
                                                               const CancelFlag& cancel,
                                                               const ProgressPair* progress = nullptr,
                                                               std::size_t window = kJsonWindow);

}  // namespace quorvel
