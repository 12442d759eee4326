// The frame's own work between the drain and the dialogs that no window owns: a file comparison
// waiting for its tab to load, the side-by-side comparison and its right-hand document, and the
// table column actions of the frame and the table tool windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compare/panel_diff.h"
#include "jobs.h"
#include "jobs/job_slot.h"

namespace quorvel {

// A file comparison asked for a tab that was still loading.
struct PendingCompare {
    std::uint64_t document_id = 0;
    std::filesystem::path other;
    std::uint8_t options = 0;  // the comparison's option bits, as the comparison takes them
};

// The side-by-side comparison: the text on the right (another file, or the saved file of the
// compared tab), the tab compared, and the result the comparison job shares.
struct SideBySideCompare {
    std::optional<std::filesystem::path> other_file;  // none: the compared tab's saved file
    std::uint64_t compared_document_id = 0;
    JobSlot<FileCompareResult> result;
    std::optional<std::size_t> marks_copied;  // the difference count last copied to the tab
};

// A table column action the table view reported (the table subsystem's own record).
// `action` is a TableActionKind (app/tables/table_actions.h); which other fields count depends on it.
struct TableColumnAction {
    std::uint64_t document_id = 0;
    std::uint8_t action = 0;
    std::uint64_t column = 0;
    bool flag = false;        // sort: descending; move: to the right
    std::uint64_t count = 0;  // freeze: columns frozen; export: the format
    std::vector<std::uint64_t> columns;
    std::vector<std::string> names;
};

struct FrameWork {
    std::optional<PendingCompare> pending_compare;
    std::optional<SideBySideCompare> side_by_side;
    bool side_by_side_shown = false;
    std::vector<TableColumnAction> table_actions;  // reported by the table view this frame
};

}  // namespace quorvel
