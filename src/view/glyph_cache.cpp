/*
 * Packs glyph bitmaps left to right in rows on square alpha pages and remembers where each one
 * lies. A caller tries find first and on a miss hands the bitmap to insert, which has place choose
 * a spot, uploads the pixels and stores the texture coordinates. Running out of pages sets a flag
 * that begin_frame turns into a full clear, so begin_frame belongs before a frame's first lookup.
 */
#include "view/glyph_cache.h"

namespace quorvel {

namespace {
constexpr int kPadding = 1;  // keeps linear filtering from bleeding between neighbours
}

GlyphCache::GlyphCache(int page_size, std::size_t max_pages) : page_size_(page_size), max_pages_(max_pages) {}

const CachedGlyph* GlyphCache::find(const GlyphKey& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

bool GlyphCache::place(int w, int h, Page*& page, int& x, int& y) {
    if (w + kPadding > page_size_ || h + kPadding > page_size_) return false;
    // Also moves on to a new row when the current one is too short: on a 1024 page with x at 1000,
    // a glyph 30 wide needs 1031, so x returns to 0 and y drops below the row.
    auto fits = [&](Page& p) {
        if (p.x + w + kPadding > page_size_) {
            p.x = 0;
            p.y += p.row_height + kPadding;
            p.row_height = 0;
        }
        return p.y + h + kPadding <= page_size_;
    };
    if (pages_.empty() || !fits(pages_.back())) {
        if (pages_.size() >= max_pages_) {
            overflowed_ = true;
            // Reuse the last page from its top: glyphs drawn earlier this frame may show wrong
            // pixels for one frame, and the cache starts over at the next.
            Page& last = pages_.back();
            last.x = last.y = last.row_height = 0;
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->second.texture == last.texture->imgui_id()) it = entries_.erase(it);
                else ++it;
            }
        } else {
            pages_.push_back(Page{std::make_unique<GlTexture>(page_size_, page_size_, GlTexture::Format::Alpha8)});
        }
    }
    page = &pages_.back();
    if (!fits(*page)) return false;
    x = page->x;
    y = page->y;
    page->x += w + kPadding;
    if (h > page->row_height) page->row_height = h;
    return true;
}

const CachedGlyph& GlyphCache::insert(const GlyphKey& key, const std::uint8_t* bitmap, int width, int height,
                                      int pitch, int left, int top) {
    CachedGlyph entry;
    entry.width = width;
    entry.height = height;
    entry.left = left;
    entry.top = top;
    Page* page = nullptr;
    int x = 0, y = 0;
    if (width > 0 && height > 0 && place(width, height, page, x, y)) {
        page->texture->update(x, y, width, height, bitmap, pitch);
        const float s = float(page_size_);
        entry.texture = page->texture->imgui_id();
        entry.u0 = x / s;
        entry.v0 = y / s;
        entry.u1 = (x + width) / s;
        entry.v1 = (y + height) / s;
    }
    // A glyph without pixels or without a place is stored too, with a null texture, so the next
    // find succeeds.
    return entries_.insert_or_assign(key, entry).first->second;
}

void GlyphCache::begin_frame() {
    if (overflowed_) clear();
}

void GlyphCache::clear() {
    overflowed_ = false;
    entries_.clear();
    for (Page& p : pages_) p.x = p.y = p.row_height = 0;
}

}  // namespace quorvel
