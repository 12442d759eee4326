// The glyph cache of the text layer: rasterised glyphs packed in rows into alpha textures;
// when every page is full the cache starts over at the next frame.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "view/gl_texture.h"

namespace quorvel {

struct GlyphKey {
    std::uint16_t font = 0;
    std::uint32_t glyph = 0;
    std::uint32_t size_64 = 0;  // pixel size in 1/64
    bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        return std::hash<std::uint64_t>()((std::uint64_t(k.font) << 48) ^ (std::uint64_t(k.size_64) << 24) ^ k.glyph);
    }
};

struct CachedGlyph {
    void* texture = nullptr;  // null for glyphs without pixels (blanks)
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int width = 0, height = 0;
    int left = 0, top = 0;  // bearing from the pen position, pixels (top is above the baseline)
};

class GlyphCache {
public:
    explicit GlyphCache(int page_size = 1024, std::size_t max_pages = 4);
    const CachedGlyph* find(const GlyphKey& key) const;
    // Stores an 8-bit coverage bitmap (rows of `pitch` bytes) and returns its entry.
    const CachedGlyph& insert(const GlyphKey& key, const std::uint8_t* bitmap, int width, int height,
                              int pitch, int left, int top);
    // Starts over when the pages ran full during the last frame.
    void begin_frame();
    // Forgets every glyph (the fonts changed); the pages are reused.
    void clear();
    std::size_t size() const { return entries_.size(); }

private:
    struct Page {
        std::unique_ptr<GlTexture> texture;
        int x = 0, y = 0, row_height = 0;
    };
    bool place(int w, int h, Page*& page, int& x, int& y);

    int page_size_;
    std::size_t max_pages_;
    std::vector<Page> pages_;
    std::unordered_map<GlyphKey, CachedGlyph, GlyphKeyHash> entries_;
    bool overflowed_ = false;
};

}  // namespace quorvel
