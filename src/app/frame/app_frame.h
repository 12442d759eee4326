// The App in the window's frame: building it when the window exists and running each of the
// frame's steps by name (app_frame.cpp, run_frame_step: the drain, the keys, the upkeep, the
// panels, the central view, the dialogs, the end of the frame), each slot followed by the
// features' steps of that slot from their records, plus the window placement restored at the
// first frame and written at exit.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/shell/frame_loop.h"
#include "app/shell/startup.h"

namespace quorvel {

namespace platform {
class A11yBridge;
}

struct AppFrameOptions {
    // The state file; the placement file lies beside it. None: no placement file.
    std::optional<std::filesystem::path> state_file;
    // Read and write the placement (an ordinary interactive run only).
    bool restore_placement = false;
    // When set, every frame whose visible text changed writes the view's rows to this file:
    // one line per row, "{start}\t{end}\t{line number}\t{text}" (tabs and line breaks in the text
    // written as \t and \n), after a first line "tab {active}/{count} {name}" and the active
    // document's caret, layout and view lines ("view wrap {0|1} font {points} goto {0|1} …").
    std::optional<std::filesystem::path> view_dump;
    // The accessibility bridge the frames fill nodes for while a screen reader listens.
    platform::A11yBridge* a11y = nullptr;
};

// The state file's location (state_file_path over this process's environment): none when
// QUORVEL_NO_STATE is set (to any value), else the portable folder's state.txt, else
// state.txt in $APPDATA/Pendrasolve, $XDG_CONFIG_HOME/Pendrasolve or ~/.config/Pendrasolve.
std::optional<std::filesystem::path> default_state_file_path();

// Fills `hooks` with the App's steps, each one call of run_frame_step; the hooks keep `app`
// alive. The raw input hook stays the seam through which the self-test feeds its scripted input.
void install_app_frame(std::shared_ptr<App> app, FrameHooks& hooks, AppFrameOptions options);

// The App creator for start-up: the interface language chosen from the creation's locale
// variables, a new App, the hooks, and the placement in a normal run.
AppCreator make_app_creator();

}  // namespace quorvel
