// JSON differences from the line diff: two JSON documents flattened into sorted lines
// "path = value" are compared line by line, and each change of the diff becomes values added,
// removed or changed at a path. Pairs of lines with the same path and value inside one change
// (reported only because of the diff's windows) disappear.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compare/line_diff.h"
#include "file.h"

namespace quorvel {

// One JSON difference: old only means removed, new only added, both changed.
struct JsonChange {
    std::string path;
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
    friend bool operator==(const JsonChange&, const JsonChange&) = default;
};

// Takes one difference; answers true to go on, false to stop.
using JsonChangeSink = std::function<bool(const JsonChange&)>;

struct JsonDiffContext {
    SharedSource a;  // the flattened old document
    SharedSource b;  // the flattened new document
    bool changed = false;  // set before each difference handed on
    JsonChangeSink sink;
    std::optional<std::string> error;  // a failed read of a change's lines
};

struct PathValue {
    std::string path;
    std::string value;
};

// Finished (0), Stopped (1: the sink stopped, or reading a change's lines failed and its text
// is in the context's error), Cancelled (2) or ReadFailed (3: the line diff's own reads).
DiffOutcome diff_flat_json(const CancelFlag& cancel, const ProgressPair* progress, JsonDiffContext& context);
DiffOutcome diff_json_rows(const CancelFlag& cancel, const ProgressPair* progress, JsonDiffContext& context);

// Up to `count` lines of `source` from `offset`, without their LF (a CR stays), as UTF-8 with
// invalid sequences replaced. Lines of any length are read whole.
IoResult<std::vector<std::string>> read_lines_at(const ByteSource& source, std::uint64_t offset, std::uint64_t count);

// Split at the first " = "; without one the whole line is the path and the value is empty.
PathValue split_path_value(std::string_view line);
std::vector<PathValue> parse_path_values(const std::vector<std::string>& lines);

}  // namespace quorvel
