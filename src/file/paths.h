// Small operations on paths, file names and labels that many subsystems share: the absolute
// form of a path for system calls, the readable form for messages, whether a file lives on a
// slow or remote drive, the newest rotated sibling of a watched file, and two text cutters.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The path made absolute (unchanged when that fails). Linux has no extended-length form, so
// this is the whole of what the system's file calls need.
std::filesystem::path wide_long_path(const std::filesystem::path& path);

// The path's text for messages; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Whether the file lives on a network file system, a removable disk or an optical disc (such
// files are read in blocks instead of mapped). False when the system cannot tell.
bool is_remote_drive(const std::filesystem::path& path);

// The newest regular-file sibling of `path` whose name begins with the file's stem, that is not
// the file itself and was written no more than 120 seconds before `now`; on equal times the one
// listed later wins. None when there is none, the folder cannot be listed, or the path has no
// folder part (a bare file name).
std::optional<std::filesystem::path> find_rotated_successor(const std::filesystem::path& path,
                                                            std::chrono::system_clock::time_point now);

// A name without its last extension: "app.jsonl" gives "app"; a name without ".", one whose only
// "." is its first character, and ".." stay whole. For the names proposed for derived files.
std::string name_stem(std::string_view name);

// At most 40 characters: a longer text becomes its first 39 characters and "…".
std::string truncate_to_40_chars(std::string_view text);

// The first `max_chars` characters with every control character (U+0000–U+001F,
// U+007F–U+009F) replaced by a space.
std::string preview_text(std::string_view text, std::size_t max_chars);

}  // namespace quorvel
