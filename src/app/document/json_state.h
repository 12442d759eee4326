// What a tab keeps of its folds, of the last move to a time, and of its JSON structure (the
// state of the structure panel). Results reach these records only through the drain.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs.h"
#include "json/children.h"  // ChildKind
#include "json/path.h"
#include "snippets.h"  // Fold

namespace quorvel {

// The folds of a tab, sorted by start, and the document version they were made for.
struct FoldList {
    std::vector<Fold> folds;
    std::uint64_t version = 0;
};

// Where a move to a time (of every tab at once) placed the caret, and at which version.
struct TimeMoveMark {
    std::uint64_t version = 0;
    std::uint64_t offset = 0;
};

// One row of the structure panel's tree: a listed value (or XML element) and what is known of
// its children. Rows are only appended, so the indices in `children` stay valid while listings run.
struct OutlineNode {
    std::vector<std::size_t> children;  // row indices, in document order
    StructureChild child;               // for the root: no name, ordinal 0, the document's end
    ChildCursor cursor;                 // where the next listing resumes; its end state before the first one too
    bool expanded = false;
    bool loaded = false;   // a listing (or its error) has come back
    bool loading = false;  // a listing runs
};

// The structure panel of a tab, built for one version of the document.
struct StructureState {
    std::vector<OutlineNode> rows;  // row 0 is the top-level value
    std::string path_text;          // the go-to-path field
    std::string message;            // results and errors of the path tools
    std::optional<std::string> error;
    std::uint64_t version = 0;
    std::optional<CancelFlag> path_job;  // the running copy-path or go-to-path job
    bool is_xml = false;
};

}  // namespace quorvel
