// The command text of a user-defined external tool is a template: placeholders are filled from
// the active tab before the text is run by a shell. File names and selected text are outside
// input, so every inserted value goes in as one POSIX single-quoted word (a placeholder that the
// template already wraps in quotes is replaced together with its quotes), and the template is
// read in one pass: text that a value brings in is never expanded again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Placeholders: {file} the path, {dir} its folder, {line} and {col} (1-based, decimal) and
// {selection} (empty when the caller has none).
std::string expand_tool_placeholders(std::string_view template_text, const std::optional<std::filesystem::path>& file,
                                     std::uint64_t line, std::uint64_t column, std::string_view selection);

}  // namespace quorvel
