// The text layer of the text view: shaping with HarfBuzz over FreeType faces, the font set's
// monospace family as a chain of fonts (each character from the first font that has it, also
// above U+FFFF), and a glyph cache in GL textures drawn into the toolkit's draw lists. Characters
// that no font of the chain has are handed to the fallback font loader, whose fonts arrive with
// the next font set. The toolkit's own atlas serves the widgets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

struct ImDrawList;
struct ImVec2;

namespace quorvel {

class FallbackFontLoader;
class GlyphCache;
struct FontSet;
struct LoadedFont;

struct ShapedGlyph {
    std::uint16_t font = 0;      // index into the layer's font chain
    std::uint32_t glyph = 0;     // glyph id in that font (0 = the font lacks the character)
    std::uint32_t cluster = 0;   // byte offset of the character(s) in the shaped text
    float x_offset = 0;          // pixels
    float y_offset = 0;
    float advance = 0;
};

struct ShapedRun {
    std::vector<ShapedGlyph> glyphs;
    float width = 0;      // pixels
    float ascent = 0;     // of the primary font at this size
    float descent = 0;    // positive
    float size_px = 0;
};

class TextLayer {
public:
    // A layer drawing with the built-in font set; none when it has no usable font.
    static std::unique_ptr<TextLayer> create();
    ~TextLayer();
    TextLayer(const TextLayer&) = delete;
    TextLayer& operator=(const TextLayer&) = delete;

    // Replaces the fonts with the monospace family of `set` (in its order); false, with the
    // fonts unchanged, when none of them opens.
    bool install(const FontSet& set);
    // Where characters that no font has are asked for (may be null: they stay missing).
    void set_fallback_loader(std::shared_ptr<FallbackFontLoader> loader);
    FallbackFontLoader* fallback_loader() const { return loader_.get(); }
    // Grows by one with every install, so that measures kept across frames are taken again.
    std::uint64_t generation() const { return generation_; }
    // Whether some font of the chain has the character.
    bool has_char(std::uint32_t code_point);

    // Shapes UTF-8 text (invalid bytes as U+FFFD) at a pixel size, each character taken from the
    // first font of the chain that has it; missing ones are handed to the fallback loader.
    ShapedRun shape(std::string_view utf8, float size_px);
    // Draws a shaped run with its baseline-top at `top_left` (the run's ascent below it).
    void draw(ImDrawList* list, float x, float y, const ShapedRun& run, std::uint32_t colour);
    // The horizontal extent of the run's ink from its start (left, right), rasterising its
    // glyphs into the cache; none when it draws nothing.
    std::optional<std::pair<float, float>> ink_extent(const ShapedRun& run);
    // Shapes and draws; returns the width drawn.
    float draw_text(ImDrawList* list, float x, float y, std::string_view utf8, float size_px,
                    std::uint32_t colour);

    // The path of font `index` of the chain (0 is the primary font).
    std::string font_path(std::uint16_t index) const;
    std::size_t font_count() const;
    // Called once per frame before drawing: lets the glyph cache start over when it is full.
    void begin_frame();
    // Glyphs rasterised so far and the textures used (diagnostics and tests).
    std::size_t cached_glyphs() const;

private:
    TextLayer();
    std::optional<std::uint16_t> font_for(std::uint32_t code_point);
    const struct CachedGlyph& glyph_of(const ShapedGlyph& g, std::uint32_t size_64);

    void* library_ = nullptr;  // FT_Library
    std::vector<std::unique_ptr<LoadedFont>> fonts_;
    std::unordered_map<std::uint32_t, std::int32_t> code_point_font_;  // -1: no font has it
    std::unique_ptr<GlyphCache> cache_;
    std::shared_ptr<FallbackFontLoader> loader_;
    std::uint64_t generation_ = 0;
};

}  // namespace quorvel
