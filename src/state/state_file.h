// What command mode reads of the state file: its saved searches (`saved=` lines), from the
// state file of this run or from a settings file the user names. Command mode only reads.
#pragma once

#include <filesystem>
#include <vector>

#include "error.h"
#include "state/data_folder.h"
#include "state/records.h"

namespace quorvel {

// The saved searches of a state or settings file, in file order; the system's error when the
// file cannot be read or is not UTF-8 text.
IoResult<std::vector<SavedSearch>> read_saved_searches(const std::filesystem::path& path);

}  // namespace quorvel
