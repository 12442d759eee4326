// The font set handed to the text layer: built from the built-in fonts, the user's font file
// and the fallback fonts, at start-up, when the user picks a font, when the interface language
// changes, and at the first frame after the fallback worker loaded new fonts.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

class TextLayer;

// Builds the whole font set and installs it into `layer`: true when the font is monospaced
// (always with no path), else the person's message, the set in use staying as it was.
std::expected<bool, std::string> load_user_font(TextLayer& layer, const std::optional<std::filesystem::path>& path);

// Once per frame: when the fallback worker set `fonts_changed`, clears it and rebuilds the set
// with `path` (with the built-in font instead when that fails). Answers whether it rebuilt.
bool reload_font_if_requested(TextLayer& layer, const std::optional<std::filesystem::path>& path);

}  // namespace quorvel
