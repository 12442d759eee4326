// The last steps of App construction once the requested files are open: the cleanup of old
// unpacked copies, raising the window for a hand-off, and the instance server of a normal run.
#pragma once

#include "app/app.h"
#include "app/shell/startup.h"

namespace quorvel {

// After the request was applied: in a normal run the `cleanup-unpacked` job and, when a lock
// path was found, the instance server; in every run the window raise that a second launch's
// request asks for.
void finish_app_construction(App& app, const AppCreation& creation);

}  // namespace quorvel
