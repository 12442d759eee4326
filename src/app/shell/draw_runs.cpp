/*
 * Walks the command's triangles in order, growing the last run while the kind stays the same and
 * folding plain runs that are too small into their neighbours. Neighbouring runs alternate between
 * plain and not, leave no gaps, and together cover exactly the command's indices. That lets a
 * painter draw them one after another in place of the command.
 */
#include "app/shell/draw_runs.h"

#include <cmath>

namespace quorvel {

namespace {

bool plain_vertex(const ImDrawVert& v, ImVec2 white_uv) {
    return v.uv.x == white_uv.x && v.uv.y == white_uv.y && ((v.col >> IM_COL32_A_SHIFT) & 0xFF) == 0xFF;
}

// Half the cross product of two edges; its sign depends on the winding, hence the absolute value.
float triangle_area(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c) {
    return std::abs((b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (c.pos.x - a.pos.x) * (b.pos.y - a.pos.y)) / 2;
}

}  // namespace

std::vector<TriangleRun> triangle_runs(const ImDrawList& list, const ImDrawCmd& cmd, ImTextureID atlas_texture,
                                       ImVec2 white_uv, float min_area) {
    const TriangleRun whole{cmd.IdxOffset, cmd.ElemCount, false};
    if (cmd.GetTexID() != atlas_texture || cmd.ElemCount < 3) return {whole};
    const ImDrawIdx* indices = list.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
    const auto vertex_count = static_cast<unsigned>(list.VtxBuffer.Size) - cmd.VtxOffset;

    std::vector<TriangleRun> runs;
    float plain_area = 0;  // of the plain run being gathered
    const auto close_plain_run = [&] {
        if (runs.empty() || !runs.back().plain || plain_area >= min_area) return;
        // Too small to be worth a draw call of its own: it joins the run before it.
        runs.back().plain = false;
        // The run before a plain one is not plain, so it can absorb the indices directly. A small
        // plain run at the very start has none before it and just loses its flag.
        if (runs.size() >= 2) {
            runs[runs.size() - 2].count += runs.back().count;
            runs.pop_back();
        }
    };
    for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
        const unsigned a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // The bounds tests come first so that a bad index is never used to read a vertex; such a
        // triangle is not plain, which also keeps it out of the area sum below.
        const bool plain = a < vertex_count && b < vertex_count && c < vertex_count &&
                           plain_vertex(vertices[a], white_uv) && plain_vertex(vertices[b], white_uv) &&
                           plain_vertex(vertices[c], white_uv);
        if (!runs.empty() && runs.back().plain == plain) {
            runs.back().count += 3;
        } else {
            close_plain_run();
            // Closing may have left a run that is not plain at the end. With 6 textured, 3 small
            // plain and 3 textured indices, the first run grows to 9 and then, here, to 12.
            if (!plain && !runs.empty() && !runs.back().plain) {
                runs.back().count += 3;
            } else {
                runs.push_back(TriangleRun{cmd.IdxOffset + i, 3, plain});
                plain_area = 0;
            }
        }
        if (plain) plain_area += triangle_area(vertices[a], vertices[b], vertices[c]);
    }
    close_plain_run();
    // Indices past the last whole triangle (none in a well-formed command) stay with the last run.
    if (!runs.empty()) runs.back().count = cmd.IdxOffset + cmd.ElemCount - runs.back().first;
    if (runs.size() == 1 && !runs.front().plain) return {whole};
    return runs;
}

}  // namespace quorvel
