// The monospace fonts installed on the system, found from the file names in the font folders
// alone (no font file is opened), each under a readable family name, for the Font window.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A folder of font files and how many levels of subfolders a scan enters (0: its files only).
struct FontDir {
    std::filesystem::path folder;
    int depth = 0;
};

// What decides the font folders; the program fills it from the environment once.
struct FontDirSettings {
    std::optional<std::filesystem::path> windir;        // WINDIR: its Fonts folder
    std::optional<std::filesystem::path> local_appdata;  // LOCALAPPDATA: Microsoft/Windows/Fonts
    bool fontconfig = true;                              // add the folders fontconfig knows
};

// The font folders in scan order: WINDIR's, LOCALAPPDATA's, then fontconfig's (each with its
// subfolders listed by fontconfig itself, so at depth 0).
std::vector<FontDir> font_dirs(const FontDirSettings& settings);
// The settings of the process environment.
FontDirSettings font_dir_settings_from_environment();

struct InstalledFont {
    std::string name;
    std::filesystem::path path;
    bool operator==(const InstalledFont&) const = default;
};

// Calls `found` for every file in `folder`, and in its subfolders down to `depth` levels, whose
// name ends in .ttf, .otf or .ttc (in any case). A link to a folder is never entered; a link to
// a file counts as the file.
void visit_font_files(const std::filesystem::path& folder, int depth,
                      const std::function<void(const std::filesystem::path&)>& found);
// Appends the monospace fonts of one folder (entering subfolders that are not links while
// depth is above 0).
void collect_monospace_fonts(const std::filesystem::path& folder, int depth, std::vector<InstalledFont>& list);
// Every folder's fonts, ordered by lower-cased name (stable), neighbouring equal names once.
std::vector<InstalledFont> list_system_fonts(const std::vector<FontDir>& dirs);

// Whether a lower-cased file name without its extension names a styled variant: it holds one
// of "bold", "italic", "oblique", "light", "thin", "black", "medium", "semibold", "heavy",
// "extra", "condensed", "nerd" or "propo".
bool is_styled_font_stem(std::string_view lower_stem);

// The display name of a font file's stem ("JetBrainsMono-Regular" -> "Jet Brains Mono").
std::string font_display_name(std::string stem);

}  // namespace quorvel
