// Our painter of the interface toolkit's draw data for OpenGL 2.1 and newer: fixed-function
// pipeline with client-side vertex arrays, honouring each command's vertex offset so that a
// draw list above 65,535 vertices draws with 16-bit indices; large opaque fills are drawn
// without blending or texture (see draw_runs.h). Also owns the widget font texture.
#pragma once

#include <cstdint>
#include <cstddef>

struct ImDrawData;

namespace quorvel {

class GlRenderer {
public:
    // Declares the renderer to the current toolkit context and uploads its font atlas.
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Rebuilds the font texture after the atlas changed (fonts added, scale changed).
    void rebuild_font_texture();
    void render(ImDrawData* data);

    // Clears the framebuffer to the given colour (straight RGBA 0..1).
    static void clear(int width_px, int height_px, float r, float g, float b, float a);

private:
    std::uint32_t font_texture_ = 0;
};

}  // namespace quorvel
