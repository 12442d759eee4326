/*
 * Turns UTF-8 text into positioned glyphs and paints them. create opens FreeType and installs a
 * first chain of fonts; shape then splits text by font and lets HarfBuzz place the glyphs, and
 * draw and ink_extent fetch their bitmaps through glyph_of, which rasterises what the cache lacks.
 * Fonts are named by their index in the chain, so install drops the per-character memo and the
 * glyph cache together with the old fonts, and a run shaped before an install must not be drawn
 * after it. A face has one current size, shared by shaping and rasterising, so both set it before
 * they use the face.
 */
#include "view/text_layer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <imgui.h>

#include <cmath>

#include "view/fonts/fallback_fonts.h"
#include "view/fonts/font_set.h"
#include "view/glyph_cache.h"
#include "utf8.h"

namespace quorvel {

// One opened font: the FreeType face and the HarfBuzz font built over it. size_64 is the size now
// set on the face in 1/64 pixel; its initial 0 is a value size_in_64ths cannot give, so the first
// set_size always goes through.
struct LoadedFont {
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    FontBytes bytes;  // the face reads from these for as long as it lives
    std::string path;
    std::uint32_t size_64 = 0;

    // The HarfBuzz font goes first because it uses the face. bytes is a member and so is released
    // after this body, when the face no longer reads from it.
    ~LoadedFont() {
        if (hb) hb_font_destroy(hb);
        if (face) FT_Done_Face(face);
    }
    bool has(std::uint32_t cp) const { return FT_Get_Char_Index(face, cp) != 0; }
    void set_size(std::uint32_t size) {
        if (size == size_64) return;
        size_64 = size;
        if (FT_IS_SCALABLE(face)) {
            // At 72 dpi a point is a pixel, so the 26.6 value is the size in pixels: 1024 asks for
            // 16.
            FT_Set_Char_Size(face, 0, FT_F26Dot6(size), 72, 72);
        } else if (face->num_fixed_sizes > 0) {
            // A face with bitmaps only cannot be scaled, so its first strike serves for every
            // requested size.
            FT_Select_Size(face, 0);
        }
        // HarfBuzz keeps a scale taken from the face; without this call it would go on shaping at
        // the previous size.
        hb_ft_font_changed(hb);
    }
};

namespace {

// The result lies between 64 and 32768. Rounding lets nearly equal sizes share cached glyphs:
// 13.37 becomes 856.
std::uint32_t size_in_64ths(float size_px) {
    const float clamped = size_px < 1.0f ? 1.0f : (size_px > 512.0f ? 512.0f : size_px);
    return std::uint32_t(std::lround(clamped * 64.0f));
}

// Characters that belong with the character before them and take its font when it has them.
bool joins_previous(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xE0100 && c <= 0xE01EF);
}

}  // namespace

TextLayer::TextLayer() : cache_(std::make_unique<GlyphCache>()) {}

// Closing the library also frees its faces, so the fonts have to be destroyed before it.
TextLayer::~TextLayer() {
    fonts_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

std::unique_ptr<TextLayer> TextLayer::create() {
    std::unique_ptr<TextLayer> layer(new TextLayer());
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    // Stored before the fonts are built, so that the layer's destructor closes the library if the
    // return below gives up.
    layer->library_ = library;
    auto built = build_font_set(FontSetInputs{&built_in_font_set(), std::nullopt, false, {}, nullptr});
    if (!built || !layer->install(built->set)) return nullptr;
    return layer;
}

// Builds the new chain aside and swaps it in only if a font opened, which is why shape can rely on
// fonts_[0]. Names without an entry or bytes and faces that do not open are skipped, so an index
// counts opened fonts, not names in the set.
bool TextLayer::install(const FontSet& set) {
    std::vector<std::unique_ptr<LoadedFont>> fonts;
    for (const std::string& name : set.monospace) {
        auto it = set.fonts.find(name);
        // The size limit keeps every index within the 16 bits that ShapedGlyph::font has.
        if (it == set.fonts.end() || !it->second.bytes || fonts.size() >= 0xFFFF) continue;
        auto font = std::make_unique<LoadedFont>();
        font->bytes = it->second.bytes;
        if (FT_New_Memory_Face(static_cast<FT_Library>(library_), font->bytes->data(), FT_Long(font->bytes->size()),
                               it->second.face_index, &font->face) != 0)
            continue;
        font->hb = hb_ft_font_create_referenced(font->face);
        font->path = it->second.path.string();
        font->set_size(size_in_64ths(16.0f));
        fonts.push_back(std::move(font));
    }
    if (fonts.empty()) return false;
    fonts_ = std::move(fonts);
    // The memo holds indexes into the old chain, and also its misses: kept, they would hide a
    // character whose font has just arrived.
    code_point_font_.clear();
    cache_->clear();
    ++generation_;
    return true;
}

void TextLayer::set_fallback_loader(std::shared_ptr<FallbackFontLoader> loader) { loader_ = std::move(loader); }

bool TextLayer::has_char(std::uint32_t code_point) { return font_for(code_point).has_value(); }

// Searches the chain in order and remembers the answer, misses included, so a character costs one
// search per install.
std::optional<std::uint16_t> TextLayer::font_for(std::uint32_t cp) {
    if (auto it = code_point_font_.find(cp); it != code_point_font_.end()) {
        if (it->second < 0) return std::nullopt;
        return std::uint16_t(it->second);
    }
    std::int32_t found = -1;
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i]->has(cp)) {
            found = std::int32_t(i);
            break;
        }
    }
    code_point_font_.emplace(cp, found);
    if (found < 0) return std::nullopt;
    return std::uint16_t(found);
}

ShapedRun TextLayer::shape(std::string_view text, float size_px) {
    ShapedRun run;
    run.size_px = size_px;
    const std::uint32_t size = size_in_64ths(size_px);
    LoadedFont& primary = *fonts_[0];
    primary.set_size(size);
    run.ascent = float(primary.face->size->metrics.ascender) / 64.0f;
    run.descent = -float(primary.face->size->metrics.descender) / 64.0f;
    // Placed after the metrics, so that empty text still reports an ascent and a descent.
    if (text.empty()) return run;
    if (loader_) {
        // White space, zero-width and private-use characters are never worth a font search.
        const std::function<bool(char32_t)> has = [this](char32_t c) { return has_char(std::uint32_t(c)); };
        loader_->request(text, [&has](char32_t c) { return !lacks_glyph(c, has); });
    }

    // Split the text into runs of one font each.
    struct Piece {
        std::size_t start, end;
        std::uint16_t font;
    };
    std::vector<Piece> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t c = utf8::next(text, i);
        // Font 0 stands when no font has the character; shaping then gives its glyph 0.
        std::uint16_t font = 0;
        // A mark, joiner or variation selector stays with its base character when that font has
        // it, because HarfBuzz can combine the two only within one piece. Otherwise it is looked
        // up like any other character.
        if (!pieces.empty() && joins_previous(c) && fonts_[pieces.back().font]->has(c)) {
            font = pieces.back().font;
        } else if (auto f = font_for(c)) {
            font = *f;
        }
        if (!pieces.empty() && pieces.back().font == font && pieces.back().end == start) {
            pieces.back().end = i;
        } else {
            // With 漢 found only in font 1, "ab漢c" gives bytes 0 to 2 in font 0, 2 to 5 in font 1
            // and 5 to 6 in font 0.
            pieces.push_back({start, i, font});
        }
    }

    hb_buffer_t* buffer = hb_buffer_create();
    for (const Piece& piece : pieces) {
        LoadedFont& font = *fonts_[piece.font];
        font.set_size(size);
        hb_buffer_clear_contents(buffer);
        // The whole text is passed with the piece as a window. HarfBuzz sees the neighbours as
        // context, and clusters count from the start of the text: in "ab漢c" the c gets cluster 5,
        // not 0.
        hb_buffer_add_utf8(buffer, text.data(), int(text.size()), unsigned(piece.start), int(piece.end - piece.start));
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font.hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; ++g) {
            ShapedGlyph glyph;
            glyph.font = piece.font;
            glyph.glyph = infos[g].codepoint;
            glyph.cluster = infos[g].cluster;
            glyph.x_offset = float(positions[g].x_offset) / 64.0f;
            glyph.y_offset = float(positions[g].y_offset) / 64.0f;
            glyph.advance = float(positions[g].x_advance) / 64.0f;
            run.width += glyph.advance;
            run.glyphs.push_back(glyph);
        }
    }
    hb_buffer_destroy(buffer);
    return run;
}

// A glyph that fails to load, or whose bitmap is neither gray nor mono, is inserted with size 0:
// it is not tried again at each use, and the run still advances past it.
const CachedGlyph& TextLayer::glyph_of(const ShapedGlyph& g, std::uint32_t size) {
    const GlyphKey key{g.font, g.glyph, size};
    if (const CachedGlyph* cached = cache_->find(key)) return *cached;
    LoadedFont& font = *fonts_[g.font];
    font.set_size(size);
    const bool loaded = FT_Load_Glyph(font.face, g.glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0 &&
                        FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    const FT_Bitmap& bm = font.face->glyph->bitmap;
    int w = 0, h = 0;
    std::vector<std::uint8_t> gray;
    if (loaded && (bm.pixel_mode == FT_PIXEL_MODE_GRAY || bm.pixel_mode == FT_PIXEL_MODE_MONO)) {
        w = int(bm.width);
        h = int(bm.rows);
        gray.assign(std::size_t(w) * h, 0);
        for (int row = 0; row < h; ++row) {
            // pitch is the distance in bytes from one row to the next; padding can make it larger
            // than the width.
            const std::uint8_t* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
            for (int col = 0; col < w; ++col) {
                // Mono bitmaps pack eight pixels into a byte, the leftmost in the highest bit:
                // column 10 is byte 1 shifted by 5. Set bits become 255 to match the gray form.
                gray[std::size_t(row) * w + col] = bm.pixel_mode == FT_PIXEL_MODE_GRAY
                                                       ? src[col]
                                                       : ((src[col >> 3] >> (7 - (col & 7))) & 1) ? 255 : 0;
            }
        }
    }
    return cache_->insert(key, gray.data(), w, h, w, loaded ? font.face->glyph->bitmap_left : 0,
                          loaded ? font.face->glyph->bitmap_top : 0);
}

std::optional<std::pair<float, float>> TextLayer::ink_extent(const ShapedRun& run) {
    const std::uint32_t size = size_in_64ths(run.size_px);
    std::optional<std::pair<float, float>> extent;
    float pen = 0;
    for (const ShapedGlyph& g : run.glyphs) {
        const CachedGlyph& cached = glyph_of(g, size);
        // Blank glyphs such as spaces only move the pen, so leading and trailing spaces do not
        // widen the extent.
        if (cached.width > 0) {
            const float a = std::round(pen + g.x_offset) + float(cached.left);
            const float b = a + float(cached.width);
            extent = extent ? std::pair(std::min(extent->first, a), std::max(extent->second, b)) : std::pair(a, b);
        }
        pen += g.advance;
    }
    return extent;
}

void TextLayer::draw(ImDrawList* list, float x, float y, const ShapedRun& run, std::uint32_t colour) {
    const std::uint32_t size = size_in_64ths(run.size_px);
    const float baseline = std::round(y + run.ascent);
    float pen = x;
    for (const ShapedGlyph& g : run.glyphs) {
        const CachedGlyph& cached = glyph_of(g, size);
        if (cached.texture) {
            // Only the drawn position is rounded, not the pen, so errors do not add up: advances
            // of 8.4 from 0 place glyphs at 0, 8, 17 and 25.
            const float x0 = std::round(pen + g.x_offset) + float(cached.left);
            // Screen y grows downwards while the glyph's offset and top count upwards, hence the
            // subtractions.
            const float y0 = baseline - std::round(g.y_offset) - float(cached.top);
            list->AddImage(cached.texture, ImVec2(x0, y0), ImVec2(x0 + cached.width, y0 + cached.height),
                           ImVec2(cached.u0, cached.v0), ImVec2(cached.u1, cached.v1), colour);
        }
        pen += g.advance;
    }
}

float TextLayer::draw_text(ImDrawList* list, float x, float y, std::string_view utf8_text, float size_px,
                           std::uint32_t colour) {
    const ShapedRun run = shape(utf8_text, size_px);
    draw(list, x, y, run, colour);
    return run.width;
}

std::string TextLayer::font_path(std::uint16_t index) const {
    return index < fonts_.size() ? fonts_[index]->path : std::string();
}

std::size_t TextLayer::font_count() const { return fonts_.size(); }

void TextLayer::begin_frame() { cache_->begin_frame(); }

std::size_t TextLayer::cached_glyphs() const { return cache_->size(); }

}  // namespace quorvel
