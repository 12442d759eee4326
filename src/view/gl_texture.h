// A texture of the GL context, for the painters' own pictures (the glyph cache's pages).
#pragma once

#include <cstdint>

namespace quorvel {

// A texture of the GL context: created, updated in parts, deleted with the object.
class GlTexture {
public:
    enum class Format { Alpha8, Rgba8 };
    GlTexture(int width, int height, Format format);
    ~GlTexture();
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    void update(int x, int y, int w, int h, const std::uint8_t* pixels, int stride_bytes);
    std::uint32_t id() const { return id_; }
    void* imgui_id() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id_)); }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::uint32_t id_ = 0;
    int width_ = 0;
    int height_ = 0;
    Format format_;
};

}  // namespace quorvel
