/*
 * Turns the files in the font folders into a sorted list of named monospace fonts. The folder
 * order comes from font_dirs; visit_font_files walks one folder and hands font files to a
 * callback, through which collect_monospace_fonts filters and names them, and list_system_fonts
 * merges the results. The folder order matters to the end, because of neighbouring fonts with
 * equal names the one scanned first survives. Nothing is cached here, so each listing reads the
 * folders again.
 */
#include "view/fonts/installed_fonts.h"

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Searched as plain substrings of a lower-cased stem, so entries must be lower case and match
// inside longer words: "code" accepts "firacode".
constexpr std::array<std::string_view, 11> kMonospaceWords = {
    "mono", "code", "consol", "hack", "iosevka", "inconsolata", "menlo", "monaco", "courier", "fixed", "terminal"};
constexpr std::array<std::string_view, 13> kStyleWords = {"bold",  "italic", "oblique",  "light", "thin",
                                                          "black", "medium", "semibold", "heavy", "extra",
                                                          "condensed", "nerd", "propo"};

std::string lower(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) utf8::append(out, char32_t(u_tolower(UChar32(utf8::next(text, i)))));
    return out;
}

bool contains_any(std::string_view text, auto words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }

// The file name as text, invalid bytes replaced.
std::string name_text(const fs::path& name) {
    const std::string raw = name.string();
    std::string out;
    for (std::size_t i = 0; i < raw.size();) utf8::append(out, utf8::next(raw, i));
    return out;
}

}  // namespace

bool is_styled_font_stem(std::string_view lower_stem) { return contains_any(lower_stem, kStyleWords); }

std::string font_display_name(std::string stem) {
    // Suffixes go before separators become spaces, since each is recognised by its leading dash or
    // underscore. The match is case-sensitive.
    for (std::string_view suffix : {"-Regular", "_Regular", "-R"}) {
        while (ends_with(stem, suffix)) stem.resize(stem.size() - suffix.size());
    }
    std::replace(stem.begin(), stem.end(), '-', ' ');
    std::replace(stem.begin(), stem.end(), '_', ' ');
    std::string out;
    bool after_lower = false;
    for (std::size_t i = 0; i < stem.size();) {
        const char32_t c = utf8::next(stem, i);
        // A space is added just where a capital directly follows a lower-case letter, so runs of
        // capitals stay whole: "IBMPlexMono" becomes "IBMPlex Mono". A separator resets the flag,
        // so "Fira-Code" gets one space, not two.
        if (after_lower && u_isUUppercase(UChar32(c))) out += ' ';
        utf8::append(out, c);
        after_lower = u_isULowercase(UChar32(c));
    }
    return out;
}

void visit_font_files(const fs::path& folder, int depth, const std::function<void(const fs::path&)>& found) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that is absent or unreadable simply contributes no fonts.
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::directory_entry& entry = *it;
        std::error_code e;
        // Links are tested first because is_directory follows them: a link back to a parent folder
        // would otherwise be entered again at each remaining level.
        if (entry.is_symlink(e)) {
            if (fs::is_directory(entry.path(), e)) continue;
        } else if (entry.is_directory(e)) {
            if (depth > 0) visit_font_files(entry.path(), depth - 1, found);
            continue;
        }
        std::string extension = entry.path().extension().string();
        for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (extension == ".ttf" || extension == ".otf" || extension == ".ttc") found(entry.path());
    }
}

void collect_monospace_fonts(const fs::path& folder, int depth, std::vector<InstalledFont>& list) {
    visit_font_files(folder, depth, [&](const fs::path& path) {
        const std::string file = name_text(path.filename());
        const std::string lowered = lower(file);
        // These file names are abbreviations that would give a poor display name or, like "cour"
        // and "lucon", contain none of the monospace words, so they are matched before the general
        // test.
        if (lowered == "consola.ttf") return list.push_back({"Consolas", path});
        if (lowered == "cour.ttf") return list.push_back({"Courier New", path});
        if (lowered == "lucon.ttf") return list.push_back({"Lucida Console", path});
        const std::string stem = file.substr(0, file.rfind('.'));
        const std::string lowered_stem = lower(stem);
        // A style word overrules a monospace word: "JetBrainsMono-Bold" has "mono" but is dropped
        // for "bold".
        if (!contains_any(lowered_stem, kMonospaceWords) || is_styled_font_stem(lowered_stem)) return;
        list.push_back({font_display_name(stem), path});
    });
}

std::vector<InstalledFont> list_system_fonts(const std::vector<FontDir>& dirs) {
    std::vector<InstalledFont> list;
    for (const FontDir& d : dirs) collect_monospace_fonts(d.folder, d.depth, list);
    std::stable_sort(list.begin(), list.end(), [](const InstalledFont& a, const InstalledFont& b) { return lower(a.name) < lower(b.name); });
    std::vector<InstalledFont> out;
    for (InstalledFont& f : list) {
        // The comparison is exact although the sort ignores case, so "Hack" and "hack" both stay.
        if (!out.empty() && out.back().name == f.name) continue;
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<FontDir> font_dirs(const FontDirSettings& settings) {
    std::vector<FontDir> dirs;
    if (settings.windir) dirs.push_back({*settings.windir / "Fonts", 0});
    if (settings.local_appdata) dirs.push_back({*settings.local_appdata / "Microsoft" / "Windows" / "Fonts", 0});
    if (!settings.fontconfig) return dirs;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return dirs;
    if (FcStrList* list = FcConfigGetFontDirs(config)) {
        while (FcChar8* dir = FcStrListNext(list)) dirs.push_back({fs::path(reinterpret_cast<const char*>(dir)), 0});
        FcStrListDone(list);
    }
    // FcInitLoadConfigAndFonts returns a configuration owned by the caller, which must be released
    // here.
    FcConfigDestroy(config);
    return dirs;
}

FontDirSettings font_dir_settings_from_environment() {
    FontDirSettings s;
    if (const char* w = std::getenv("WINDIR")) s.windir = fs::path(w);
    if (const char* l = std::getenv("LOCALAPPDATA")) s.local_appdata = fs::path(l);
    return s;
}

}  // namespace quorvel
