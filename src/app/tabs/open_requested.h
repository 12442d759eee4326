// Opening what a launch or a hand-off asked for, one local file at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/open_request.h"

namespace quorvel {

struct App;

// Opens the file (or activates its tab) at the 1-based line when one is given. A followed file
// without a line shows its end: at once when its text is there, else once it has loaded.
// `follow` is ORed into the tab's follow switch.
void open_requested_file(App& app, bool follow, const std::filesystem::path& path, std::optional<std::uint64_t> line);

// The files, standard-input copy and search of a launch or a hand-off: each file or remote
// address in a tab, the capture followed as "stdin", the search run once the last tab is there.
void handle_open_request(App& app, const OpenRequest& request);

}  // namespace quorvel
