// Writing the comparison as a unified diff, and applying a unified diff file to the active
// document as one edit. Both run as tasks of the App's task list over snapshots; the document
// changes only when the patch's result arrives and the document is still as it was.
#pragma once

#include <filesystem>
#include <string>

#include "app/comparison/compare/patch_commands.h"

namespace quorvel {

struct App;

// The name the save dialog proposes: "{doc}-vs-{other}.diff" for another file, "{doc}.diff"
// for the saved file or the backup ("a" for a document without a file).
std::string default_diff_name(const App& app);
// Asks where to save the comparison's diff and saves it there.
void ask_save_compare_diff(App& app);
// Starts the task "Saving the diff" into `output`.
void save_compare_diff(App& app, const std::filesystem::path& output);
// Checks the patch file and starts the task "Applying {file}" on the active document.
void apply_patch_file(App& app, const std::filesystem::path& patch);
// A patch's size for its refusal: at least once and at most four times divided by 1024, with
// two decimals and KB, MB, GB or TB.
std::string patch_size_text(std::uint64_t bytes);

}  // namespace quorvel
