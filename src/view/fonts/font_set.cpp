/*
 * Keeps the list of loaded fallback fonts and builds the font sets the view draws with. The list
 * is shared by the fallback worker, which adds to it, and build_font_set, which copies it, so its
 * methods take its lock. A font added later shows up only in a set built after that, which is what
 * the fonts_changed flag is there to signal. Files named in the tables are found through
 * system_font_path and loaded by add_fallback_font.
 */
#include "view/fonts/font_set.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <unordered_map>

#include "view/fonts/font_lookup.h"
#include "compare/save_diff.h"
#include "i18n.h"

namespace quorvel {

namespace fs = std::filesystem;

// Returns a copy, so the caller can go through it without the lock while the worker adds fonts.
std::vector<FallbackFont> FallbackFontList::entries() const {
    std::lock_guard lock(mutex_);
    return fonts_;
}

std::size_t FallbackFontList::size() const {
    std::lock_guard lock(mutex_);
    return fonts_.size();
}

bool FallbackFontList::any_has_char(char32_t c) const {
    std::lock_guard lock(mutex_);
    // Opens the fonts one after another with the lock held, so other users of the list wait
    // meanwhile.
    return std::any_of(fonts_.begin(), fonts_.end(),
                       [&](const FallbackFont& f) { return f.bytes && font_bytes_have_char(*f.bytes, c); });
}

bool FallbackFontList::insert(FallbackFont font, bool at_front) {
    std::lock_guard lock(mutex_);
    // A path is held once. Adding it again also answers true, since the font is there, but leaves
    // it in its old place even with `at_front`.
    if (std::any_of(fonts_.begin(), fonts_.end(), [&](const FallbackFont& f) { return f.path == font.path; })) return true;
    if (at_front) fonts_.insert(fonts_.begin(), std::move(font));
    else fonts_.push_back(std::move(font));
    return true;
}

bool FallbackFontList::move_first_of_to_front(const std::vector<fs::path>& paths) {
    std::lock_guard lock(mutex_);
    for (auto it = fonts_.begin(); it != fonts_.end(); ++it) {
        if (std::find(paths.begin(), paths.end(), it->path) == paths.end()) continue;
        // Moves one font and keeps the order of the others: with C matching, A B C becomes C A B.
        // The first match in list order is taken, not the first in `paths`.
        std::rotate(fonts_.begin(), it, it + 1);
        return true;
    }
    return false;
}

// Never destroyed: the fallback worker is a detached thread that may still use them while the
// process exits.
FallbackFontList& fallback_font_list() {
    static FallbackFontList* const list = new FallbackFontList;
    return *list;
}

std::atomic<bool>& fonts_changed() {
    static std::atomic<bool>* const flag = new std::atomic<bool>(false);
    return *flag;
}

namespace {

// Installed font files by their file name, as fontconfig lists them; made once per process.
const std::unordered_map<std::string, fs::path>& installed_files_by_name() {
    static std::once_flag once;
    static auto* const files_holder = new std::unordered_map<std::string, fs::path>;  // see fallback_font_list
    auto& files = *files_holder;
    // call_once lets the window and the worker ask at the same time. The map is not changed
    // afterwards, so it is read without a lock. If fontconfig gives no configuration, the map
    // stays empty for the rest of the process.
    std::call_once(once, [&files] {
        // A configuration of our own, apart from the current one FontLookup refers to, so it is
        // destroyed below.
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return;
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
        if (FcFontSet* set = FcFontList(config, pattern, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
                const fs::path path(reinterpret_cast<const char*>(file));
                // emplace keeps the first path when two folders hold a file of the same name.
                files.emplace(path.filename().string(), path);
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        FcConfigDestroy(config);
    });
    return files;
}

}  // namespace

// The cases go from the most to the least definite: a full path, the Windows font folder, then
// fontconfig's list. The first two do not check that the file exists, so callers must expect the
// read to fail. The lookup by name is exact, including case.
std::optional<fs::path> system_font_path(std::string_view name, const FontDirSettings& settings) {
    if (name.starts_with('/')) return fs::path(name);
    if (settings.windir) return *settings.windir / "Fonts" / std::string(name);
    if (!settings.fontconfig) return std::nullopt;
    const auto& files = installed_files_by_name();
    if (auto it = files.find(std::string(name)); it != files.end()) return it->second;
    return std::nullopt;
}

bool add_fallback_font(FallbackFontList& list, const fs::path& path, char32_t c, bool at_front) {
    auto bytes = read_font_file(path);
    // The character is checked in the bytes just read, so a file that cannot be read, is no font
    // or lacks `c` never enters the list.
    if (!bytes || !font_bytes_have_char(**bytes, c)) return false;
    return list.insert(FallbackFont{path, std::move(*bytes)}, at_front);
}

// The order is the preference when a font has to be loaded. Any of these already in the list
// counts as a Chinese font, whichever comes first there.
const std::vector<std::string_view>& chinese_font_files() {
    static const std::vector<std::string_view> files = {
        "msyh.ttc",
        "msyh.ttf",
        "Deng.ttf",
        "simhei.ttf",
        "simsun.ttc",
        "/System/Library/Fonts/PingFang.ttc",
        "/System/Library/Fonts/STHeiti Light.ttc",
        "/System/Library/Fonts/Hiragino Sans GB.ttc",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/wenquanyi/wqy-microhei/wqy-microhei.ttc",
        "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    };
    return files;
}

namespace {

// A loaded Chinese font goes first; without one the first file of the table that has U+4E2D
// is loaded at the front.
void apply_chinese_rule(FallbackFontList& list, const FontDirSettings& dirs) {
    std::vector<fs::path> paths;
    for (std::string_view name : chinese_font_files()) {
        if (auto p = system_font_path(name, dirs)) paths.push_back(*p);
    }
    // Looking at the loaded fonts first means a rebuild reads no file once a Chinese font is in
    // the list.
    if (list.move_first_of_to_front(paths)) return;
    for (const fs::path& p : paths) {
        if (add_fallback_font(list, p, U'\u4E2D', true)) return;
    }
}

std::string user_font_error(const FontCheckFailure& failure) {
    // `detail` is empty for this kind, so the message does without it.
    if (failure.kind == FontCheckError::NoLatin) return std::string(translate("The font has no Latin letters."));
    return translate_format("Not a usable font file: {e}", {{"e", failure.detail}});
}

}  // namespace

std::expected<BuiltFontSet, std::string> build_font_set(const FontSetInputs& in) {
    BuiltFontSet out;
    if (in.defaults) out.set = *in.defaults;
    // Goes after the default proportional fonts and before the fallbacks. With the built-in set
    // the order is sans, built-in monospace, then the fallbacks.
    out.set.proportional.push_back(std::string(kBuiltInMonospaceName));
    if (in.user_font) {
        auto bytes = read_font_file(*in.user_font);
        // A user font that cannot be read or fails the check ends the build with a message, and no
        // partly built set is returned.
        if (!bytes) return std::unexpected(io_error_message(bytes.error(), *in.user_font));
        auto checked = check_user_font(**bytes);
        if (!checked) return std::unexpected(user_font_error(checked.error()));
        out.monospaced = *checked;
        out.set.fonts[std::string(kUserFontName)] = FontData{std::move(*bytes), 0, *in.user_font};
        // In front of the built-in monospace font, which stays behind it for characters the user's
        // font lacks. The proportional list does not get the user font.
        out.set.monospace.insert(out.set.monospace.begin(), std::string(kUserFontName));
    }
    if (!in.fallbacks) return out;
    // Before the copy below, because the rule can move or add a font and the order of the list
    // becomes the order in the set.
    if (in.chinese_interface) apply_chinese_rule(*in.fallbacks, in.dirs);
    const std::vector<FallbackFont> fallbacks = in.fallbacks->entries();
    for (std::size_t n = 0; n < fallbacks.size(); ++n) {
        // Names follow the position in the list. After a font moves to the front, number 0 names
        // another font than before, so a name means something only within its own set.
        const std::string name = std::string(kFallbackNamePrefix) + std::to_string(n);
        out.set.fonts[name] = FontData{fallbacks[n].bytes, 0, fallbacks[n].path};
        out.set.proportional.push_back(name);
        out.set.monospace.push_back(name);
    }
    return out;
}

namespace {

std::optional<FontData> system_face(const FontLookup& lookup, const std::string& pattern) {
    auto file = lookup.match_family(pattern);
    if (!file) return std::nullopt;
    auto bytes = read_font_file(file->path);
    if (!bytes) return std::nullopt;
    // Keeps the face index fontconfig gave, as the match may be a later face of a collection; the
    // user and fallback fonts above use face 0.
    return FontData{std::move(*bytes), file->index, file->path};
}

}  // namespace

const FontSet& built_in_font_set() {
    // Built at the first call and then kept; C++ makes other threads wait for a static that is
    // being built. Fonts installed later are not noticed.
    static const FontSet set = [] {
        FontSet s;
        FontLookup lookup;
        auto hack = lookup.match_family("Hack:style=Regular");
        std::optional<FontData> mono;
        // match_family gives some font even where Hack is not installed, so the family is compared
        // first. If it differs, or the file cannot be read, the generic monospace match is used.
        if (hack && hack->family == "Hack") mono = system_face(lookup, "Hack:style=Regular");
        if (!mono) mono = system_face(lookup, "monospace");
        // When no font can be loaded, the name is missing from both the fonts and the list, and
        // the set may even be empty.
        if (mono) {
            s.fonts[std::string(kBuiltInMonospaceName)] = *mono;
            s.monospace.push_back(std::string(kBuiltInMonospaceName));
        }
        if (auto sans = system_face(lookup, "sans-serif")) {
            s.fonts["sans"] = *sans;
            s.proportional.push_back("sans");
        }
        return s;
    }();
    return set;
}

}  // namespace quorvel
