// What the file comparison keeps from frame to frame beside the panel's run: a comparison that
// waits for its tab to load, the side-by-side comparison (the tab compared, the text on the right
// and the result the job shares), whether the side-by-side view is shown, and the difference
// marks of the compared tab. The differences panel holds it; a tab's marks go when the tab does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/ui/tab_states.h"
#include "compare/panel_diff.h"
#include "jobs/job_slot.h"

namespace quorvel {

struct App;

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

// The line starts of the last comparison's differences on a tab, in file order.
using DifferenceMarks = std::vector<std::uint64_t>;

struct CompareState {
    std::optional<PendingCompare> pending;
    std::optional<SideBySideCompare> side_by_side;
    bool side_by_side_shown = false;
    TabStates<DifferenceMarks> marks;
};

// The comparison's state, held by the differences panel.
CompareState& compare_state(App& app);
const CompareState& compare_state(const App& app);

// The tab's difference marks: none for a tab the comparison did not mark.
const DifferenceMarks* difference_marks(const App& app, std::uint64_t document_id);

}  // namespace quorvel
