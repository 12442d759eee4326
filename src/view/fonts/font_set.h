// The font set the text is drawn with: named font data (shared file bytes and a face index) and
// the ordered font lists of the proportional and the monospace family; for each character the
// first font of a family's list that has it is used. The set is rebuilt whole from the built-in
// fonts, the user's font file and the process-wide list of fallback fonts, which only grows and
// whose bytes every later set shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "view/fonts/font_file.h"
#include "view/fonts/installed_fonts.h"

namespace quorvel {

struct FontData {
    FontBytes bytes;
    int face_index = 0;
    std::filesystem::path path;  // where the bytes came from (diagnostics)
};

struct FontSet {
    std::map<std::string, FontData> fonts;
    std::vector<std::string> proportional;
    std::vector<std::string> monospace;
};

inline constexpr std::string_view kBuiltInMonospaceName = "Hack";
inline constexpr std::string_view kUserFontName = "user-mono";
inline constexpr std::string_view kFallbackNamePrefix = "fallback-";

struct FallbackFont {
    std::filesystem::path path;
    FontBytes bytes;  // face 0
};

// The ordered, growing list of loaded fallback fonts, behind one mutex. Entries are never
// removed and a path is held at most once.
class FallbackFontList {
public:
    // A copy of the entries in order (the bytes are shared, not copied).
    std::vector<FallbackFont> entries() const;
    std::size_t size() const;
    // Whether any entry maps `c`.
    bool any_has_char(char32_t c) const;
    // Adds the font unless its path is there already (true either way).
    bool insert(FallbackFont font, bool at_front);
    // Moves the first entry whose path is in `paths` (tried in order for each entry) to the
    // front; false when none is.
    bool move_first_of_to_front(const std::vector<std::filesystem::path>& paths);

private:
    mutable std::mutex mutex_;
    std::vector<FallbackFont> fonts_;
};

// The process's list and the flag the fallback worker sets after adding to it.
FallbackFontList& fallback_font_list();
std::atomic<bool>& fonts_changed();

// Where a font file of the system lives: a name beginning with "/" as it is; else the name in
// WINDIR's Fonts folder when that is set; else (the Linux counterpart) the installed file of
// that name that fontconfig knows, when `settings.fontconfig`. The file is not checked.
std::optional<std::filesystem::path> system_font_path(std::string_view name, const FontDirSettings& settings);

// Loads `path` into `list` when face 0 maps `c`; true when the file is (now or already) there.
bool add_fallback_font(FallbackFontList& list, const std::filesystem::path& path, char32_t c, bool at_front);

// The Chinese font files in order of preference.
const std::vector<std::string_view>& chinese_font_files();

struct FontSetInputs {
    const FontSet* defaults = nullptr;           // the built-in set the new one starts from
    std::optional<std::filesystem::path> user_font;
    bool chinese_interface = false;
    FontDirSettings dirs;
    FallbackFontList* fallbacks = nullptr;
};

struct BuiltFontSet {
    FontSet set;
    bool monospaced = true;
};

// Builds the whole set: the defaults with "Hack" at the end of the proportional list, the
// user's font first in the monospace list, the Chinese font moved or added to the front of the
// fallback list for a Chinese interface, then every fallback font appended to both lists as
// "fallback-N". A user font that cannot be used gives the person's message and changes nothing.
std::expected<BuiltFontSet, std::string> build_font_set(const FontSetInputs& inputs);

// The built-in set: "Hack" (the system's Hack Regular, else its monospace face) leading the
// monospace list, the system's sans-serif face the proportional one. Read once per process.
const FontSet& built_in_font_set();

}  // namespace quorvel
