// What command mode removes when Ctrl-C, SIGTERM or SIGHUP ends it: the temporaries it writes
// beside its outputs (registered here while they exist), and every copy and spill folder of this
// process in the unpacked-copies folder. The signal's handler only wakes a waiting thread; that
// thread removes the files, holding the list for good so that no new path joins it, and then
// ends the process with the same signal, so the caller still sees what ended it.
#pragma once

#include <filesystem>

namespace quorvel {

// Installs the handlers of SIGINT, SIGTERM and SIGHUP and starts the waiting thread (once per
// process); SIGXFSZ is ignored, so that a write past the file-size limit fails with "File too
// large" instead of ending the program. Call before the command runs.
void install_interrupt_cleanup();

// A file or folder (removed with what it holds) to delete when a signal ends the process.
// Register a path before creating it, so that there is no moment when it exists unlisted. Both
// do nothing until install_interrupt_cleanup has run.
void remove_on_interrupt(const std::filesystem::path& path);
// Takes one registration of `path` back: it was moved to its final name or deleted.
void forget_on_interrupt(const std::filesystem::path& path);

}  // namespace quorvel
