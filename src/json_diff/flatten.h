// JSON documents flattened for their structural comparison: one line "path = value" per leaf
// (strings, numbers, true, false, null, empty containers), object members sorted by key and
// array elements by index, values compacted but otherwise as written. Two flattened files are
// compared by the line diff (compare/json_changes.h), whose changes become the change lines
// written here ("$.a: 1 -> 2", "$.b: added 3", "$.c: removed 4").
//
// The walk is iterative over a stack of work items whose paths share their prefixes; arrays are
// streamed in index order in batches, so no container size is capped and no difference is
// hidden. Memory stays bounded by the pending siblings and one 8 MiB write buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/json_changes.h"
#include "jobs.h"
#include "json/error.h"
#include "json/path.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

// Object members listed before an object is written as one line of its own text.
inline constexpr std::uint64_t kFlattenObjectLimit = 100'000;
// Nesting levels a flattened document may have. Every level lists its children by reading all
// of its text, so the work grows with the bytes times the depth: a million nested brackets
// (2 MB) would take hours. Real documents stay far below this.
inline constexpr std::uint64_t kFlattenDepthLimit = 1'000;

// The value text without white space outside strings.
std::string compact_json_text(std::string_view bytes);

// The path text of a flat line: json_path_text, with the control characters and backslashes of
// bracketed keys written as JSON escapes so that a key can never split or blur its line.
std::string flat_path_text(const std::vector<JsonPathStep>& steps);

// Writes "{path} = {compacted value}\n".
IoStatus write_flat_line(const ByteWriter& writer, std::string_view path_text, std::string_view value);

// The document flattened into a new temporary file called `name`; the caller removes it
// (remove_temp_copy). Errors: "JSON must be UTF-8", "more text after the JSON value",
// "the JSON is nested deeper than 1000 levels" (kind Invalid), the
// cursor's and listing's texts, the system's texts; cancelled (kind Cancelled). A failed or
// cancelled run leaves no file behind.
JsonResult<std::filesystem::path> flatten_json_paths(const PieceTree& text, std::string_view name,
                                                     const CancelFlag& cancel, const ProgressPair* progress = nullptr);

// The sink of diff_flat_json writing change lines; a write error is kept and stops the diff.
class JsonChangeWriter {
public:
    explicit JsonChangeWriter(ByteWriter writer) : writer_(std::move(writer)) {}
    // Writes one change line; false (stop) after a failed write.
    bool write_json_change(const JsonChange& change);
    const std::optional<IoError>& error() const { return error_; }
    std::uint64_t lines() const { return lines_; }

private:
    ByteWriter writer_;
    std::optional<IoError> error_;
    std::uint64_t lines_ = 0;
};

enum class JsonDiffResult : std::uint8_t { Same = 0, Different = 1, Cancelled = 2 };

// The command mode's diff of two flat files, writing change lines to `writer`. Errors: the
// system's text for a file that cannot be opened, "could not read the flattened files", the
// writer's text.
JsonResult<JsonDiffResult> diff_flattened_json(const std::filesystem::path& a, const std::filesystem::path& b,
                                               const CancelFlag& cancel, const ByteWriter& writer);

}  // namespace quorvel
