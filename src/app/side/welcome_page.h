// The welcome page: what a user who started the program with nothing to open sees over the
// empty document (the open commands, recent files, a sample log to try the program on and the
// chords of five common commands), and the sample log's job that the page starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/ui/window_set.h"

namespace quorvel {

struct App;

// Draws the page's contents into the current window and reports what was picked.
WelcomeChoice welcome_page(const App& app);

// The percentage the progress bar shows for `written` of `target` bytes (a target of 0 counts
// as 1; never above 100).
int sample_log_percent(std::uint64_t written, std::uint64_t target);

// Where the sample log goes: the override when set, else the default in the temporary folder.
std::filesystem::path sample_log_target(const App& app);

// Opens the sample log when a whole one is already there, else starts writing it on a worker
// (nothing happens while one is being written). The frame opens it once it is written.
void start_sample_log(App& app);

// The frame's step: a finished sample log opens in a tab, or its failure shows in the error window.
void take_sample_log(App& app);

// Installs the page's body into the panel host.
void install_welcome_page(App& app);

}  // namespace quorvel
