// The structure panel's tree of one tab: its rows, listed on demand, and what the path tools
// above it show, built for one version of the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "json/children.h"

namespace quorvel {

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
