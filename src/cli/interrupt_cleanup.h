// What command mode removes when Ctrl-C, SIGTERM or SIGHUP ends it: the sets of files it was
// writing or moving into place (undone, file/file_set.h), the temporaries it writes beside its
// outputs (registered here while they exist), and every copy and spill folder of this process in
// the unpacked-copies folder. The signal's handler only wakes a waiting thread; that
// thread removes the files, holding the list for good so that no new path joins it, and then
// ends the process with the same signal, so the caller still sees what ended it.
#pragma once

#include <filesystem>
#include <functional>

namespace quorvel {

// Makes the process ready to clean up (once per process; later calls do nothing); SIGXFSZ is
// ignored, so that a write past the file-size limit fails with "File too large" instead of
// ending the program. Call before the command runs. The handlers of SIGINT, SIGTERM and SIGHUP
// and their waiting thread start only when the command first registers a path here or first
// creates a copy folder (create_temp_output_folder): before that a signal finds nothing of this
// process to remove, and its default action ends the process just as the handler would, so a
// command that writes no temporaries starts no thread. `first_temporary` runs once at that
// moment, before the temporary exists, on the thread that makes it.
void install_interrupt_cleanup(std::function<void()> first_temporary = {});

// A file or folder (removed with what it holds) to delete when a signal ends the process.
// Register a path before creating it, so that there is no moment when it exists unlisted. Both
// do nothing until install_interrupt_cleanup has run.
void remove_on_interrupt(const std::filesystem::path& path);
// Takes one registration of `path` back: it was moved to its final name or deleted.
void forget_on_interrupt(const std::filesystem::path& path);

}  // namespace quorvel
