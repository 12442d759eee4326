/*
 * Asks fontconfig for font files, by family or by a character they must cover. Both lookups build
 * a pattern, let fontconfig complete it from its configuration, and turn the chosen font into a
 * FontFile through file_of. Results own their strings, so they stay valid after the fontconfig
 * objects and the FontLookup are gone.
 */
#include "view/fonts/font_lookup.h"

#include <fontconfig/fontconfig.h>

namespace quorvel {

namespace {

// The strings fontconfig returns belong to `font`, so they are copied here and the caller may
// destroy the pattern afterwards. A missing file gives no result; a missing index stays 0 and a
// missing family stays empty.
std::optional<FontFile> file_of(FcPattern* font) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    FontFile out;
    out.path = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family)
        out.family = reinterpret_cast<const char*>(family);
    return out;
}

bool is_scalable_outline(FcPattern* font) {
    FcBool scalable = FcFalse;
    // A font that does not say whether it is scalable is accepted.
    return FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || scalable;
}

}  // namespace

FontLookup::FontLookup() {
    FcInit();
    // Takes a reference to fontconfig's current configuration, which the destructor gives back;
    // hence the class cannot be copied.
    config_ = FcConfigReference(nullptr);
}

FontLookup::~FontLookup() {
    if (config_) FcConfigDestroy(static_cast<FcConfig*>(config_));
}

std::optional<FontFile> FontLookup::match_family(const std::string& family) const {
    auto* config = static_cast<FcConfig*>(config_);
    // The name is parsed as a fontconfig pattern, so "Hack:style=Regular" works as well as a plain
    // family.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!pattern) return std::nullopt;
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Gives the nearest font, not necessarily the family asked for. A caller that needs that very
    // family must compare FontFile::family.
    FcPattern* font = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!font) return std::nullopt;
    auto out = file_of(font);
    FcPatternDestroy(font);
    return out;
}

std::optional<FontFile> FontLookup::font_for_code_point(std::uint32_t code_point, const std::string& family) const {
    auto* config = static_cast<FcConfig*>(config_);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!pattern) return std::nullopt;
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, code_point);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Sorted by closeness to the pattern, with FcFalse so that no font is dropped for adding no
    // new coverage.
    FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    // The pattern held its own reference to the set, so this releases just ours.
    FcCharSetDestroy(wanted);
    if (!fonts) return std::nullopt;
    std::optional<FontFile> found;
    for (int i = 0; i < fonts->nfont && !found; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
        // The sort ranks fonts but does not leave out those without the character, so coverage is
        // checked here.
        if (!FcCharSetHasChar(charset, code_point) || !is_scalable_outline(font)) continue;
        found = file_of(font);
    }
    FcFontSetDestroy(fonts);
    return found;
}

}  // namespace quorvel
