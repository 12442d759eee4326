// Publishing a set of new files into a folder all or nothing, also when the process is killed
// half-way. The files are written into one hidden staging folder inside the target folder,
// ".{base}.{pid}-{ns}.{machine}.quorvel.tmp". Once every file is complete, one rename turns the staging
// folder into ".{base}.{pid}-{ns}.{machine}.quorvel.done": from that moment the set counts as written.
// Its files are then moved to their names one by one (never over an existing file) and the
// folder is removed. A run that was killed before the rename left only a staging folder, which
// the next run into the folder removes; one killed during the moves left a done folder, whose
// remaining files the next run moves into place first. Only this user's folders of processes
// that no longer run are touched, never a link.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "error.h"

namespace quorvel {

// The staging folder for a set named `base` in `folder`, created 0700 (the files written into
// it keep their own modes once moved).
IoResult<std::filesystem::path> create_staging_folder(const std::filesystem::path& folder, std::string_view base);

// Marks the set in `staging` complete and moves each of `names` (files inside it) into the
// folder that holds `staging`, in order. A name that is taken fails with EEXIST (kind
// AlreadyExists); the files moved so far are removed again and the staging folder with them, so
// a failure leaves nothing of the set; `failed` (when given) gets the target the failure
// concerns.
IoStatus publish_staged_set(const std::filesystem::path& staging, const std::vector<std::filesystem::path>& names,
                            std::filesystem::path* failed = nullptr);

// For fault-injection tests only: called after the rename that marks a set complete (with 0) and
// after each move (with the number of files moved), so a test can kill the process there.
using PublishStepHook = void (*)(int moved);
void set_publish_step_hook(PublishStepHook hook);

// What killed runs left in `folder`: removes their staging folders and finishes the moves of
// their done folders (a file whose name was taken meanwhile stays in its done folder).
void finish_interrupted_sets(const std::filesystem::path& folder);

}  // namespace quorvel
