// The children of one JSON container without reading the rest of the document: batched
// listings with a resume point (the structure panel, conversions, folding), the members of an
// object held in memory (a JSON Lines record, a log line), the array the array conversions
// work on, and the containers at one nesting depth turned into folds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "json/cursor.h"
#include "json/error.h"
#include "snippets.h"
#include "text/tree.h"

namespace quorvel {

enum class ChildKind : std::uint8_t { Object = 0, Array = 1, String = 2, Other = 3 };

// One listed child of a JSON or XML container.
struct StructureChild {
    std::optional<std::string> name;  // the decoded key of an object member
    std::uint64_t ordinal = 0;        // among its siblings, from 0 across batches
    std::uint64_t start = 0;          // first byte of the value
    std::uint64_t end = 0;            // just after the value
    ChildKind kind = ChildKind::Other;
    friend bool operator==(const StructureChild&, const StructureChild&) = default;
};

// Where a listing resumes. `Boundary` given means "start at the opening bracket"; returned it
// means that no more children follow.
enum class ChildContainer : std::uint8_t { Array = 0, Object = 1, Boundary = 2 };

struct ChildCursor {
    std::uint64_t offset = 0;
    std::uint64_t ordinal = 0;
    ChildContainer container = ChildContainer::Boundary;

    static ChildCursor fresh() { return {}; }
    bool is_end() const { return container == ChildContainer::Boundary; }
    friend bool operator==(const ChildCursor&, const ChildCursor&) = default;
};

struct ChildBatch {
    std::vector<StructureChild> children;
    ChildCursor next;
};

// At most `max` children of the container whose opening bracket is at `offset` (or from the
// resume cursor). A value that is not a container has no children.
JsonResult<ChildBatch> list_json_children(const PieceTree& tree, std::uint64_t offset, const ChildCursor& from,
                                          std::size_t max, const CancelFlag& cancel, std::size_t window = kJsonWindow);

// One member of an object held in memory; positions are byte offsets in that text.
struct JsonMember {
    std::string key;
    std::size_t value_start = 0;
    std::size_t value_end = 0;
    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// The members of the object at the start of `text` (after white space); bytes after its
// closing brace are not looked at. None when the text is not an object of that shape.
std::optional<std::vector<JsonMember>> json_object_members(std::string_view text);

// The position after the value starting at `start`, or none when no value ends there.
std::optional<std::size_t> json_value_end(std::string_view text, std::size_t start);

struct LocatedArray {
    std::uint64_t offset = 0;  // the opening bracket
    std::string path;          // "$" or "$." and the key as decoded
    friend bool operator==(const LocatedArray&, const LocatedArray&) = default;
};

// The top-level array, or the first array member among the first 1,000 members of a top-level
// object. Errors "no array in the file's top-level object", "the file is not a JSON array or
// object" and the cursor's texts.
JsonResult<LocatedArray> locate_json_array(const PieceTree& tree, const CancelFlag& cancel,
                                           std::size_t window = kJsonWindow);

struct JsonFolds {
    std::vector<Fold> folds;
    bool truncated = false;  // some depth held more than 1,000,000 containers
};

// Containers kept per depth by json_fold_ranges.
inline constexpr std::size_t kJsonFoldCap = 1'000'000;

// The folds of every object and array at nesting depth `depth` (the top-level value is depth 0).
JsonResult<JsonFolds> json_fold_ranges(const PieceTree& tree, std::uint32_t depth, const CancelFlag& cancel,
                                       std::size_t window = kJsonWindow);

// The folds of (start, end) container ranges; ranges without a fold are dropped.
std::vector<Fold> json_folds_from_ranges(const PieceTree& tree, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges);

}  // namespace quorvel
