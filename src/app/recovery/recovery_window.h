// The window that offers the unsaved edits of ended processes (Restore, Save text as…,
// Discard) and the program's recovery settings read once at start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/recovery/recovery_state.h"

namespace quorvel {

struct App;

// Draws the window while journals are offered and runs at most one action after it is drawn
// (Restore before Save text as… before Discard).
void draw_recovery_window(App& app);

// The journal folder: QUORVEL_RECOVERY_DIR when set and not empty, else "recovery" beside the
// state file, else none; QUORVEL_JOURNAL_REST_MS (a test's shorter pause before a journal is
// written).
RecoveryOptions recovery_options_from_environment(const std::optional<std::filesystem::path>& state_file);

}  // namespace quorvel
