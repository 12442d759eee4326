// How a draw command's triangles are split for the painter: a software rasteriser spends most
// of a frame blending and sampling the texture for every pixel, and for a large opaque fill of
// the font atlas's white pixel (a window's or a view's background) neither step changes a
// pixel. Such fills are drawn plain, in their place among the command's other triangles, so the
// picture stays the same.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace quorvel {

// `count` indices of a command from its `first`, drawn plain (no blending, no texture) or not.
struct TriangleRun {
    unsigned first = 0;
    unsigned count = 0;
    bool plain = false;

    bool operator==(const TriangleRun&) const = default;
};

// Opaque fills smaller than this many square pixels in a row of triangles stay with their
// neighbours: a draw call of its own costs more than they save.
inline constexpr float kPlainRunMinArea = 4096;

// The runs of `cmd`'s triangles in order. A triangle is plain when its three vertices sample
// `white_uv` with full alpha and the command's texture is the atlas that holds that pixel
// (`atlas_texture`); runs of plain triangles covering less than `min_area` join the runs
// around them. Answers one run of all the command's indices when nothing is worth drawing plain.
std::vector<TriangleRun> triangle_runs(const ImDrawList& list, const ImDrawCmd& cmd, ImTextureID atlas_texture,
                                       ImVec2 white_uv, float min_area = kPlainRunMinArea);

}  // namespace quorvel
