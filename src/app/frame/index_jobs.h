// The background indexes the frame keeps up to date for the active tab without any command: the
// row index of a tab shown as a table (`csv-records`) and the highlighting checkpoints of a long
// source file (`hl-index`, kept by the code view: app/ops/code/highlight_index.h). The due rules
// are pure; the start cancels a stale job and begins a new one over a snapshot. A tab that is not
// active keeps its index and job untouched.
#pragma once

#include <cstdint>

#include "app/document/document.h"

namespace quorvel {

struct App;
struct RowIndexJob;

// Whether the tab needs a new row index job: it has a detected dialect, is shown as a table and
// is loaded, and `built` (its last job, if any) is not for the current version with the same
// delimiter, quote and data start.
bool row_index_due(const Document& doc, const RowIndexJob* built);

// Step 18: the row index, then the highlighting checkpoints of the active tab, when due.
void start_due_index_jobs(App& app);

}  // namespace quorvel
