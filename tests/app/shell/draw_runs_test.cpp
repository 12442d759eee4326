/*
 * Checks how triangle_runs cuts one draw command's indices into consecutive runs, each marked
 * plain or blended. The helpers write quads straight into a bare draw list, optionally after the
 * quads of an earlier command, and fill in the command's offsets the way a renderer reads them.
 * One test compares exact runs for small scenes, and the other checks the rules that hold for any
 * split.
 */
#include "app/shell/draw_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The uv of the atlas's white pixel, which marks a solid fill. Both coordinates are exact binary
// fractions, so rounding can't spoil a comparison.
const ImVec2 kWhite(0.25f, 0.125f);
const ImVec2 kGlyph(0.5f, 0.5f);
// Stand-alone ids with no texture behind them; the tests only need them to differ.
const auto kAtlas = reinterpret_cast<ImTextureID>(std::uintptr_t(1));
const auto kOtherTexture = reinterpret_cast<ImTextureID>(std::uintptr_t(2));
// The two colours differ in alpha alone, so transparency is what separates their cases.
constexpr ImU32 kOpaque = IM_COL32(23, 28, 39, 255);
constexpr ImU32 kHalf = IM_COL32(23, 28, 39, 128);

struct Quad {
    float x0, y0, x1, y1;
    ImVec2 uv = kWhite;
    ImU32 col = kOpaque;
    // A negative x means that no corner is overridden.
    ImVec2 corner_uv = ImVec2(-1, -1);  // another uv on one corner (an anti-aliased fringe)
};

// A draw list holding `before` quads of another command, then the quads of the command under test.
struct Drawn {
    // Built without shared data, which is enough because the buffers are filled by hand and none
    // of the list's drawing calls are used.
    ImDrawList list{nullptr};
    ImDrawCmd cmd;
};

void add_quad(ImDrawList& list, const Quad& q, unsigned base) {
    const ImVec2 corners[4] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}};
    for (int i = 0; i < 4; ++i) {
        ImDrawVert v;
        v.pos = corners[i];
        // Corner 1 belongs only to the first triangle (0, 1, 2). Overriding it leaves the second
        // (0, 2, 3) a pure fill, hence the expected {0, 3, false} and {3, 3, true}.
        v.uv = (i == 1 && q.corner_uv.x >= 0) ? q.corner_uv : q.uv;
        v.col = q.col;
        list.VtxBuffer.push_back(v);
    }
    for (const unsigned i : {0u, 1u, 2u, 0u, 2u, 3u}) list.IdxBuffer.push_back(ImDrawIdx(base + i));
}

void fill(Drawn& d, const std::vector<Quad>& before, const std::vector<Quad>& quads, ImTextureID texture) {
    for (const Quad& q : before) add_quad(d.list, q, unsigned(d.list.VtxBuffer.Size));
    d.cmd.TextureId = texture;
    d.cmd.VtxOffset = unsigned(d.list.VtxBuffer.Size);
    d.cmd.IdxOffset = unsigned(d.list.IdxBuffer.Size);
    // Indices count from the command's VtxOffset, not from the start of the list. After two
    // earlier quads the offset is 8, and the first quad here still gets base 0.
    for (const Quad& q : quads) add_quad(d.list, q, unsigned(d.list.VtxBuffer.Size) - d.cmd.VtxOffset);
    d.cmd.ElemCount = unsigned(d.list.IdxBuffer.Size) - d.cmd.IdxOffset;
}

TEST(TriangleRuns, LargeOpaqueFillsAreDrawnPlainInTheirPlace) {
    const Quad background{0, 0, 1200, 800};
    const Quad glyph{10, 10, 18, 26, kGlyph};
    const Quad small_fill{30, 10, 40, 20};  // 100 square pixels
    struct Case {
        std::string what;
        std::vector<Quad> before;  // quads of an earlier command in the same list
        std::vector<Quad> quads;
        ImTextureID texture;
        std::vector<TriangleRun> expected;  // offsets count from the list's first index
    };
    // Each quad takes 6 indices, so two earlier glyphs put the first run at 12. A fill of 100
    // square pixels stays blended, while two neighbours of 60 by 40, 4800 together, form one plain
    // run.
    const std::vector<Case> cases = {
        {"a window's background alone", {}, {background}, kAtlas, {{0, 6, true}}},
        {"a background between glyphs", {}, {glyph, background, glyph}, kAtlas,
         {{0, 6, false}, {6, 6, true}, {12, 6, false}}},
        {"a small fill stays with the glyphs around it", {}, {glyph, small_fill, glyph}, kAtlas, {{0, 18, false}}},
        {"small fills in a row that add up to a large one", {},
         {glyph, {0, 0, 60, 40}, {60, 0, 120, 40}, glyph}, kAtlas, {{0, 6, false}, {6, 12, true}, {18, 6, false}}},
        {"a small fill first, then glyphs", {}, {small_fill, glyph}, kAtlas, {{0, 12, false}}},
        {"a translucent fill is blended", {}, {glyph, {0, 0, 1200, 800, kWhite, kHalf}}, kAtlas, {{0, 12, false}}},
        {"only the triangles of a fill that reach an anti-aliased corner are blended", {}, {{0, 0, 1200, 800, kWhite, kOpaque, kGlyph}}, kAtlas,
         {{0, 3, false}, {3, 3, true}}},
        {"the white pixel of another texture means nothing", {}, {background}, kOtherTexture, {{0, 6, false}}},
        {"a later command's runs start where its indices do", {glyph, glyph}, {glyph, background}, kAtlas,
         {{12, 6, false}, {18, 6, true}}},
    };
    for (const Case& c : cases) {
        Drawn d;
        fill(d, c.before, c.quads, c.texture);
        EXPECT_EQ(triangle_runs(d.list, d.cmd, kAtlas, kWhite), c.expected) << c.what;
    }
}

TEST(TriangleRuns, EveryIndexIsDrawnOnceInOrder) {
    // Whatever the split, the runs cover the command's indices end to end.
    Drawn d;
    std::vector<Quad> quads;
    for (int i = 0; i < 40; ++i) {
        const float x = float(i * 30);
        // Every third quad is a fill of 30 by 400, large enough to be plain, followed by two
        // glyphs, so the kinds keep changing.
        quads.push_back(i % 3 == 0 ? Quad{x, 0, x + 30, 400} : Quad{x, 0, x + 8, 16, kGlyph});
    }
    fill(d, {{0, 0, 4, 4, kGlyph}}, quads, kAtlas);
    const std::vector<TriangleRun> runs = triangle_runs(d.list, d.cmd, kAtlas, kWhite);
    ASSERT_FALSE(runs.empty());
    // Starts at 6, past the one glyph quad drawn before, and must end at 246 after 40 quads of 6
    // indices.
    unsigned next = d.cmd.IdxOffset;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, next);
        EXPECT_GT(runs[i].count, 0u);
        if (i > 0) {
            // Neighbouring runs must alternate; two of one kind should have been merged.
            EXPECT_NE(runs[i].plain, runs[i - 1].plain) << "two runs of one kind in a row";
        }
        next += runs[i].count;
    }
    EXPECT_EQ(next, d.cmd.IdxOffset + d.cmd.ElemCount);
}

}  // namespace
}  // namespace quorvel
