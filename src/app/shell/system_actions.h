// Handing a path to the desktop from the window (the tab menu, the status bar and the folder
// side bar call it): show it in its folder, open a terminal there, or open it with its default
// application. The program runs on its own; a thread named "shell" waits for it, never the
// window.
#pragma once

#include <filesystem>

#include "platform/system_open.h"

namespace quorvel {

struct App;

// Starts the action's program; when it cannot start, the error window says so with the
// system's reason.
void open_in_system(App& app, const std::filesystem::path& path, platform::SystemAction action);

}  // namespace quorvel
