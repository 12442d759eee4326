/*
 * Draws the program's icon in memory, pixel by pixel. Each shape is a distance measured from the
 * pixel's centre, which `coverage` turns into a soft edge one pixel wide. Colours are blended from
 * back to front, and the tile's own coverage becomes the alpha.
 */
#include "app/shell/program_icon.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Coverage of a shape whose signed distance (in pixels, negative inside) is `d`.
float coverage(float d) { return clamp01(0.5f - d); }

// With half 120 and radius 36, the point (120, 0) gives qx 36 and qy -84, so 36 + 0 - 36 = 0:
// exactly on the edge.
float rounded_square_distance(float x, float y, float half, float radius) {
    const float qx = std::fabs(x) - (half - radius);
    const float qy = std::fabs(y) - (half - radius);
    const float ox = std::max(qx, 0.0f);
    const float oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Clamping `t` to the segment gives strokes round ends. The two end points must differ, or this
// divides by zero.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float t = clamp01(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
    const float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// A dark teal tile with a light ring and a tail: a lens over lines of text.
std::vector<std::uint8_t> program_icon_rgba() {
    std::vector<std::uint8_t> out(std::size_t(kIconSize) * kIconSize * 4);
    const float c = kIconSize / 2.0f;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const float px = x + 0.5f - c, py = y + 0.5f - c;
            const float tile = coverage(rounded_square_distance(px, py, 120.0f, 36.0f));
            float r = 0.07f, g = 0.36f, b = 0.42f;
            // Three lines of "text" behind the lens.
            for (int line = 0; line < 3; ++line) {
                // The lines lie at -40, 0 and 40, and their right ends step in: 58, 36, 14.
                const float ly = -40.0f + line * 40.0f;
                const float d = segment_distance(px, py, -78.0f, ly, 58.0f - line * 22.0f, ly) - 7.0f;
                const float a = coverage(d) * 0.55f;
                r += (0.75f - r) * a, g += (0.90f - g) * a, b += (0.92f - b) * a;
            }
            const float dist = std::sqrt(px * px + py * py);
            // A band 48 to 76 pixels from the centre. The tail starts about 62 away, in the middle
            // of it.
            const float ring = coverage(std::fabs(dist - 62.0f) - 14.0f);
            const float tail = coverage(segment_distance(px, py, 44.0f, 44.0f, 92.0f, 92.0f) - 15.0f);
            // The larger of the two, so their overlap is not blended twice.
            const float light = std::max(ring, tail);
            r += (0.97f - r) * light, g += (0.98f - g) * light, b += (0.94f - b) * light;
            std::uint8_t* p = &out[(std::size_t(y) * kIconSize + x) * 4];
            p[0] = std::uint8_t(std::lround(r * 255));
            p[1] = std::uint8_t(std::lround(g * 255));
            p[2] = std::uint8_t(std::lround(b * 255));
            // The colours above are not multiplied by this alpha.
            p[3] = std::uint8_t(std::lround(tile * 255));
        }
    }
    return out;
}

}  // namespace quorvel
