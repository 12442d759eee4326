// The shares of App construction beyond the record's own defaults: the windows' remembered
// values read into their records, and the last steps once the requested files are open (the
// cleanup of old unpacked copies, raising the window for a hand-off, and the instance server
// of a normal run).
#pragma once

#include "app/app.h"
#include "app/shell/startup.h"
#include "app/window_states.h"

namespace quorvel {

// Reads the log sources, alert options and patterns, user tools and folder side bar the state
// file remembered into the App (each only when present; damaged entries are dropped).
void apply_remembered_windows(App& app, const RememberedWindows& remembered);

// After the request was applied: in a normal run the `cleanup-unpacked` job and, when a lock
// path was found, the instance server; in every run the window raise that a second launch's
// request asks for.
void finish_app_construction(App& app, const AppCreation& creation);

}  // namespace quorvel
