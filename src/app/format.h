// Pure helpers that turn numbers, paths and versions into the texts the interface and the job
// messages show (sizes, file-name cleaning and character cuts live in textutil.h). No state, no failure and no translation: callers put the results into
// translated texts through named placeholders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/app_message.h"
#include "textutil.h"  // format_size, sanitize_file_name, take_chars

namespace quorvel {

// Decimal with "," between groups of three digits: 1234567 -> "1,234,567".
std::string group_thousands(std::uint64_t n);

// The path's last component for display (bytes that are not UTF-8 become U+FFFD); the whole
// path for display when it has none (a root, or a path ending in "..").
inline std::string file_name_for_display(const std::filesystem::path& path) { return path_to_string_lossy(path); }

// "major.minor.patch" in decimal.
std::string display_version(const std::array<std::uint64_t, 3>& version);

// "$" then each step: an index as "[n]", a plain key (letters, digits, "-" and "_") as ".key",
// any other key as ["key"] with each double quote written \".
std::string json_path_to_text(std::span<const JsonPathStep> steps);

}  // namespace quorvel
