// The conversions of the active document as tasks of the status bar's task list: JSON Lines
// opened as a table (a CSV file with a column per key, in a tab of its own), the items of a JSON
// array saved as JSON Lines, and JSON Lines saved as one JSON array. Each reads a snapshot of the
// text, so edits meanwhile do not change its output, and leaves nothing behind when it fails or
// is cancelled.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/ops/convert/json_convert_commands.h"
#include "app/task_outcome.h"
#include "jobs.h"
#include "text/tree.h"

namespace quorvel {

struct App;


// The task bodies. `output` of the table lies in a folder of its own in the unpacked-copies
// folder; `target` of an export is the file the user chose.
TaskOutcome json_lines_table_job(const PieceTree& text, const std::filesystem::path& output, const std::string& title,
                                 const CancelFlag& cancel, const ProgressPair& progress);
TaskOutcome export_json_items_job(const PieceTree& text, const std::filesystem::path& target, const CancelFlag& cancel,
                                  const ProgressPair& progress);
TaskOutcome export_json_array_job(const PieceTree& text, const std::filesystem::path& target, const CancelFlag& cancel,
                                  const ProgressPair& progress);

// The starters, for the active document once it has loaded.
void start_jsonl_to_table(App& app);
void start_export_jsonl(App& app);
void start_export_json_array(App& app);

}  // namespace quorvel
