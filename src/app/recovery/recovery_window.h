// The window that offers the unsaved edits of ended processes (Restore, Save text as…,
// Discard), the program's recovery settings read once at start-up, and the save dialog that
// asks where a recovered text goes.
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
// written) and QUORVEL_TEST_SAVE_AS (the save dialog's answer in tests; empty: cancelled).
RecoveryOptions recovery_options_from_environment(const std::optional<std::filesystem::path>& state_file);

// The desktop's save dialog (zenity, with the texts as arguments); none when cancelled or when
// no dialog could be shown.
std::optional<std::filesystem::path> ask_save_path_with_dialog(const std::string& title, const std::string& proposed_name);

}  // namespace quorvel
