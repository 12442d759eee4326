// The check of a name typed for a new file, a new folder or a rename, and the selection the name
// field starts with for a rename. A name that passes never leaves its folder: separators, "."
// and ".." are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// None when the name can be used, else the (English) sentence to show: "Type a name." or
// "This name cannot be used for a file.".
std::optional<std::string_view> validate_file_name(std::string_view name);

// The characters a rename selects first: up to the last "." when that is not the first
// character, else the whole name (counted in characters, not bytes).
std::size_t rename_selection_chars(std::string_view name);

}  // namespace quorvel
