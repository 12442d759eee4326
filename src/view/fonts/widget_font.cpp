#include "view/fonts/widget_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "view/fonts/font_lookup.h"
#include "view/fonts/fallback_fonts.h"
#include "view/fonts/font_file.h"
#include "i18n.h"
#include "utf8.h"

namespace quorvel {

namespace {

WidgetFont* current_font = nullptr;

void mark_text(std::vector<bool>& chars, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        if (c < chars.size()) chars[c] = true;
    }
}

// Every character the interface texts of all languages use, so that a language switch never
// shows missing glyphs in the widgets.
std::vector<bool> interface_characters() {
    std::vector<bool> chars(0x10000, false);
    for (char32_t c = 0x20; c <= 0xFF; ++c) chars[c] = true;
    for (const std::string_view key : translation_keys()) mark_text(chars, key);
    for (const UiLanguage lang : all_ui_languages()) {
        for (const TranslationRow& row : translation_table(lang)) mark_text(chars, row.translated);
    }
    // Marks drawn by code: "…" to cut labels, the modified tab's "●", "×", "›", "◀" and "▶", the
    // search bar's "★", go to symbol's function mark "ƒ", the "⋯" of bars that fold, the "⇅" that
    // swaps two sides, and the replacement character.
    for (const char32_t c : {0x2026, 0x25CF, 0x00D7, 0x203A, 0x25C0, 0x25B6, 0x2605, 0x0192, 0x22EF, 0x21C5, 0xFFFD})
        chars[c] = true;
    return chars;
}

// A glyph above U+FFFF rasterised by FreeType, waiting for its place in the atlas.
struct OwnGlyph {
    char32_t slot = 0;
    int width = 0, height = 0;
    int left = 0, top = 0;  // bearing from the pen position; top is above the baseline
    float advance = 0;
    std::vector<std::uint8_t> coverage;
    int rect = -1;
};

// Renders `c` from face `index` of `bytes` at the size that makes the face's line (ascender to
// descender) `size_px` tall, as the toolkit sizes its fonts.
std::optional<OwnGlyph> rasterise(FT_Library library, const FontData& font, char32_t c, float size_px) {
    if (!font.bytes) return std::nullopt;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, font.bytes->data(), FT_Long(font.bytes->size()), font.face_index, &face) != 0)
        return std::nullopt;
    std::optional<OwnGlyph> out;
    const int line = face->ascender - face->descender;
    if (FT_IS_SCALABLE(face) && line > 0 && FT_Get_Char_Index(face, c) != 0) {
        const double em_px = double(size_px) * face->units_per_EM / line;
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em_px * 64.0)), 72, 72) == 0 &&
            FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0 &&
            face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            OwnGlyph g;
            g.width = int(bitmap.width);
            g.height = int(bitmap.rows);
            g.left = face->glyph->bitmap_left;
            g.top = face->glyph->bitmap_top;
            g.advance = float(face->glyph->advance.x) / 64.0f;
            // Some symbol fonts give a symbol no advance and put its ink left of the pen (to
            // overlay a staff); a label needs it standing on its own.
            if (g.left < 0) g.left = 0;
            g.advance = std::max(g.advance, float(g.left + g.width + 1));
            g.coverage.resize(std::size_t(g.width) * std::size_t(g.height));
            for (int y = 0; y < g.height; ++y) {
                const std::uint8_t* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
                std::copy(row, row + g.width, g.coverage.begin() + std::ptrdiff_t(y) * g.width);
            }
            out = std::move(g);
        }
    }
    FT_Done_Face(face);
    return out;
}

}  // namespace

WidgetFont* current_widget_font() { return current_font; }
void set_current_widget_font(WidgetFont* font) { current_font = font; }

ImFont* widget_monospace_font() { return current_font ? current_font->monospace() : nullptr; }

std::string widget_text(std::string_view utf8) {
    if (!current_font) return std::string(utf8);
    return current_font->for_widgets(utf8);
}

WidgetFont::WidgetFont(float size_px, std::shared_ptr<FallbackFontLoader> loader, RepaintNotifier repaint)
    : size_px_(size_px), loader_(std::move(loader)), repaint_(std::move(repaint)),
      interface_chars_(interface_characters()) {
    // U+4E2D is a common Han character: the face that has it serves the Chinese interface texts.
    FontLookup lookup;
    if (auto cjk = lookup.font_for_code_point(0x4E2D, "sans-serif")) {
        // Read once: every rebuild of the atlas uses the same bytes.
        if (auto bytes = read_font_file(cjk->path); bytes && sfnt_font_bytes(**bytes))
            cjk_ = FontData{std::move(*bytes), cjk->index, cjk->path};
    }
}

std::vector<WidgetFont::FamilyFont> WidgetFont::family() const {
    std::vector<FamilyFont> fonts;
    const FontSet& defaults = built_in_font_set();
    std::vector<std::string> names = defaults.proportional;
    names.push_back(std::string(kBuiltInMonospaceName));
    // The atlas takes only fonts its rasteriser reads (a Type 1 fallback found for the text view
    // would stop the atlas build); the text view still draws from every fallback font.
    for (const std::string& name : names) {
        auto it = defaults.fonts.find(name);
        if (it == defaults.fonts.end() || !it->second.bytes || !sfnt_font_bytes(*it->second.bytes)) continue;
        fonts.push_back(FamilyFont{it->second, fonts.empty()});
    }
    for (const FallbackFont& f : fallback_font_list().entries()) {
        if (f.bytes && sfnt_font_bytes(*f.bytes)) fonts.push_back(FamilyFont{FontData{f.bytes, 0, f.path}, fonts.empty()});
    }
    return fonts;
}

bool WidgetFont::family_has(char32_t c) const {
    for (const FamilyFont& f : family()) {
        if (font_bytes_have_char(*f.data.bytes, c)) return true;
    }
    return false;
}

void WidgetFont::note(std::string_view text) {
    std::string missing;
    bool added = false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        if (c < 0x80 || (c < interface_chars_.size() && interface_chars_[c])) continue;
        if (!seen_.insert(c).second) continue;
        extra_.push_back(c);
        added = true;
        if (!family_has(c)) utf8::append(missing, c);
    }
    if (!missing.empty() && loader_) loader_->request(missing, [](char32_t) { return false; });
    if (added) notify(repaint_);
}

char32_t WidgetFont::take_slot() {
    while (next_slot_ >= 0xE000 && seen_.count(next_slot_)) --next_slot_;
    if (next_slot_ < 0xE000) return 0;
    return next_slot_--;
}

std::string WidgetFont::for_widgets(std::string_view text) {
    note(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = utf8::next(text, i);
        if (c > 0xFFFF) {
            if (auto it = slots_.find(c); it != slots_.end() && built_.count(c)) {
                utf8::append(out, it->second);
                continue;
            }
        }
        out.append(text.substr(start, i - start));
    }
    return out;
}

bool WidgetFont::rebuild_needed() const {
    return !built_once_ || extra_.size() != built_extra_ || fallback_font_list().size() != built_fallbacks_;
}

bool WidgetFont::built_has(char32_t c) const {
    if (c > 0xFFFF) return built_.count(c) > 0;
    return font_ && font_->FindGlyphNoFallback(ImWchar(c)) != nullptr;
}

void WidgetFont::build(ImFontAtlas& atlas) {
    atlas.Clear();
    font_ = nullptr;
    mono_ = nullptr;
    const std::vector<FamilyFont> fonts = family();
    built_fallbacks_ = fallback_font_list().size();
    built_extra_ = extra_.size();
    built_once_ = true;
    built_.clear();

    ImFontGlyphRangesBuilder builder;
    for (char32_t c = 0; c < interface_chars_.size(); ++c) {
        if (interface_chars_[c]) builder.AddChar(ImWchar(c));
    }
    if (interface_ranges_.empty()) {
        ImVector<ImWchar> only_interface;
        builder.BuildRanges(&only_interface);
        interface_ranges_.assign(only_interface.begin(), only_interface.end());
    }
    for (const char32_t c : extra_) {
        if (c <= 0xFFFF) builder.AddChar(ImWchar(c));
    }
    ImVector<ImWchar> ranges;
    builder.BuildRanges(&ranges);
    ranges_.assign(ranges.begin(), ranges.end());

    ImFont* font = nullptr;
    for (const FamilyFont& f : fonts) {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;  // the family's bytes outlive every atlas
        config.FontNo = f.data.face_index;
        config.OversampleH = f.primary ? 2 : 1;
        config.MergeMode = font != nullptr;
        auto* data = const_cast<std::uint8_t*>(f.data.bytes->data());
        ImFont* added = atlas.AddFontFromMemoryTTF(data, int(f.data.bytes->size()), size_px_, &config, ranges_.data());
        if (!font) font = added;
    }
    // The Chinese interface texts read well even before a fallback font with Han characters was
    // loaded; other texts take their characters from the family alone.
    if (font && cjk_.bytes) {
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontDataOwnedByAtlas = false;
        merge.FontNo = cjk_.face_index;
        atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(cjk_.bytes->data()), int(cjk_.bytes->size()), size_px_,
                                   &merge, interface_ranges_.data());
    }
    if (!font) {
        font_ = atlas.AddFontDefault();
        return;
    }
    font_ = font;
    // The monospace font: the built-in monospace face first, the family behind it for the
    // characters it lacks, over the same characters as the widget font.
    const FontSet& defaults = built_in_font_set();
    if (const auto mono = defaults.fonts.find(std::string(kBuiltInMonospaceName));
        mono != defaults.fonts.end() && mono->second.bytes) {
        std::vector<FontData> faces{mono->second};
        for (const FamilyFont& f : fonts) faces.push_back(f.data);
        for (const FontData& face : faces) {
            ImFontConfig config;
            config.FontDataOwnedByAtlas = false;
            config.FontNo = face.face_index;
            config.OversampleH = mono_ ? 1 : 2;
            config.MergeMode = mono_ != nullptr;
            ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.bytes->data()),
                                                       int(face.bytes->size()), kMonospaceWidgetPx, &config, ranges_.data());
            if (!mono_) mono_ = added;
        }
    }

    // Characters above U+FFFF: drawn from the first font of the family that has them.
    std::vector<OwnGlyph> own;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) {
        for (const char32_t c : extra_) {
            if (c <= 0xFFFF) continue;
            for (const FamilyFont& f : fonts) {
                if (!font_bytes_have_char(*f.data.bytes, c)) continue;
                auto glyph = rasterise(library, f.data, c, size_px_);
                if (!glyph) break;
                auto slot = slots_.find(c);
                if (slot == slots_.end()) {
                    const char32_t taken = take_slot();
                    if (!taken) break;
                    slot = slots_.emplace(c, taken).first;
                }
                glyph->slot = slot->second;
                glyph->rect = atlas.AddCustomRectFontGlyph(font, ImWchar(glyph->slot), std::max(glyph->width, 1),
                                                           std::max(glyph->height, 1), glyph->advance,
                                                           ImVec2(float(glyph->left), 0.0f));
                built_.insert(c);
                own.push_back(std::move(*glyph));
                break;
            }
        }
        FT_Done_FreeType(library);
    }
    atlas.Build();
    if (own.empty()) return;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    const float baseline = std::round(font->Ascent);
    for (const OwnGlyph& g : own) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(g.rect);
        if (!rect || !pixels) continue;
        for (int y = 0; y < g.height; ++y) {
            std::copy_n(g.coverage.begin() + std::ptrdiff_t(y) * g.width, g.width,
                        pixels + std::ptrdiff_t(rect->Y + y) * width + rect->X);
        }
        // The toolkit puts a custom glyph's top at the line's top: move it to the baseline.
        if (const ImFontGlyph* placed = font->FindGlyphNoFallback(ImWchar(g.slot))) {
            auto* glyph = const_cast<ImFontGlyph*>(placed);
            glyph->Y0 += baseline - float(g.top);
            glyph->Y1 += baseline - float(g.top);
        }
    }
}

}  // namespace quorvel
