// The structure panel's state and jobs: the tree of a JSON or XML document that never reads the
// whole text (the top-level value first, then at most 200 children of a row per listing job), and
// the path tools (copy the caret's path, go to a typed path) that run on the same snapshots. The
// panel keeps each tab's state; results come back through the drain to the panel's `take` and
// are applied only to the state built for the version they were started for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/structure/json/structure_state.h"
#include "jobs.h"
#include "json/children.h"

namespace quorvel {

struct App;
class Document;
class PieceTree;

// Children listed per request.
inline constexpr std::size_t kStructureBatch = 200;

// What a structure job sends back (AppMessage::JsonPathResult).
struct StructureResult {
    struct Children {
        std::size_t row = 0;
        std::variant<ChildBatch, std::string> value;  // the batch, or an error text
    };
    struct CaretPath {
        bool error = false;
        std::string text;  // the path, or the error text
    };
    struct PathFound {
        std::variant<std::pair<std::uint64_t, std::uint64_t>, std::string> value;  // start and end, or an error
    };
    std::variant<Children, CaretPath, PathFound> value;
    // The path job that answered: only the one started last may show its outcome, even when an
    // older one got past its stop check before the newer request set its flag.
    std::optional<CancelFlag> job;
};

// The tab's tree, which the structure panel keeps: none until the panel has first shown the tab.
StructureState* structure_state(App& app, std::uint64_t document_id);
const StructureState* structure_state(const App& app, std::uint64_t document_id);

// Whether the tab is read as XML: by the language in force (an override, the file name, else
// what was detected at load); everything else is read as JSON.
bool structure_reads_xml(const Document& doc);

// Builds the active tab's state when it has none or it was built for another version, and
// lists the root's children. Reads the text only up to the top-level value.
void open_json_structure(App& app);
// Opens a row and, unless all its children are listed, starts listing the next batch.
void expand_structure_node(App& app, std::size_t row);
// The path tools of the active tab: each cancels the path job that runs.
void start_path_at_caret(App& app);
void start_go_to_path(App& app, const std::string& text);

// Applies a JsonPathResult to the tree of its tab, when that tree was built for `version`.
void apply_structure_result(StructureState* state, Document& doc, StructureResult&& result, std::uint64_t version);

// One line of the drawn tree: a row at its depth, or the show-more line of a row.
struct StructureLine {
    std::size_t row = 0;
    std::uint32_t depth = 0;
    bool show_more = false;
    friend bool operator==(const StructureLine&, const StructureLine&) = default;
};
// The lines in drawing order: depth first, children in document order, a row's show-more line
// after all its listed children and their open subtrees.
std::vector<StructureLine> structure_lines(const StructureState& state);

// "$" or "/" for the root, "[n]" for an element without a name, else the name.
std::string structure_row_label(const StructureState& state, std::size_t row);
// The short text of a row's value, read from the document (at most 120 bytes for JSON, 400 for XML).
std::string structure_value_summary(const PieceTree& tree, const OutlineNode& row, bool is_xml);

}  // namespace quorvel
