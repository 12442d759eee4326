// The frame the painters of the central area draw in (the text, hex and table views): their
// rectangle, the frame's services, and the font size rules they share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace quorvel {

class TextLayer;
class FrameInput;

// The font sizes a view draws at and zooms between, in points.
inline constexpr float kMinViewFont = 6;
inline constexpr float kMaxViewFont = 72;

// The rectangle and the frame's services.
struct ViewFrame {
    float left = 0, top = 0, right = 0, bottom = 0;
    TextLayer* text = nullptr;
    FrameInput* input = nullptr;  // none: the view takes no input this frame
    std::uint64_t frame_number = 0;
    // Asks for a frame after this many milliseconds (the "Loading…" and drag repaints).
    std::function<void(int milliseconds)> repaint_after;
};

// A font size as a view draws it.
inline float view_font_points(float points) { return std::clamp(points, kMinViewFont, kMaxViewFont); }
// The font size after a zoom gesture that scales it by `factor`.
inline float zoomed_font_points(float points, float factor) {
    return std::clamp(points * factor, kMinViewFont, kMaxViewFont);
}

}  // namespace quorvel
