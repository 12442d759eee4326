// Opening what a launch or a hand-off asked for, one local file at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvel {

struct App;

// Opens the file (or activates its tab) at the 1-based line when one is given. A followed file
// without a line shows its end: at once when its text is there, else once it has loaded.
// `follow` is ORed into the tab's follow switch.
void open_requested_file(App& app, bool follow, const std::filesystem::path& path, std::optional<std::uint64_t> line);

}  // namespace quorvel
