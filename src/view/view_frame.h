// The frame the painters of the central area draw in (the text, hex and table views): their
// rectangle and the frame's services, and the steps every painter takes the same way over them:
// the font's metrics, whether it takes the keys, what a wheel notch scrolls, the zoom it asks
// for, and how far it scrolls to bring the caret's row back on screen. The painters change
// only the document's view state; what belongs to the App (the font size) comes back to the
// caller as a request.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

struct ImDrawList;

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
    // The view holds the keyboard: of the views drawn in a frame, only the one the caller gave
    // the keyboard takes the keys (the others still take the wheel and clicks over them).
    bool has_keyboard = true;
    std::uint64_t frame_number = 0;
    // The opaque colour the host already painted under the whole rectangle, if any: a view whose
    // background is that colour does not paint it again (a software rasteriser pays for every
    // pixel of every layer).
    std::optional<std::uint32_t> painted_under;
    // Asks for a frame after this many milliseconds (the "Loading…" and drag repaints).
    std::function<void(int milliseconds)> repaint_after;

    bool contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
    // The keys of the frame are the view's to take.
    bool takes_keys() const { return input != nullptr && has_keyboard; }
    // The pointer lies in the rectangle.
    bool pointer_inside() const;
    // The pointer lies in the rectangle and over the window the view is drawn in: a window or menu
    // in front of the view keeps the pointer's wheel and presses.
    bool pointer_over() const;
};

// ---- Background and notes ------------------------------------------------------------------

// The colour a view's rows lie on: the window's background, unless the view's colours bring
// their own (a code colour scheme).
std::uint32_t view_background(std::optional<std::uint32_t> own = std::nullopt);
// Paints the rectangle below its first `strip` points with `colour`, before anything else the
// view draws; nothing when the host painted that colour under it already.
void fill_view(ImDrawList* list, const ViewFrame& frame, std::uint32_t colour, float strip = 0);

// The note a view shows while the rows it would show are still being read: "Loading…", small,
// in the top right-hand corner of the area whose top right is (`right`, `top`), in the weak text
// colour; a frame is asked for soon to try again. Answers the note's width (estimated without a
// text layer, where nothing is drawn).
float paint_loading_note(ImDrawList* list, const ViewFrame& frame, float right, float top);
// The note's size, points, and its distance from the area's right and top edges.
inline constexpr float kLoadingNotePoints = 13;
inline constexpr float kLoadingNoteRight = 8;
inline constexpr float kLoadingNoteTop = 4;
// How soon a view that could not read its rows draws again, milliseconds.
inline constexpr int kLoadingRepaintMs = 30;

// ---- Metrics -------------------------------------------------------------------------------

// The pixel size of the text for a size in points.
float text_pixels(float points);

// A view's font as measured on the layer's "M" (an estimate without a layer).
struct ViewMetrics {
    float px = 16;            // pixel size
    float char_width = 8;     // one monospace column
    float line_height = 16;   // ascent and descent, whole pixels
    float ascent = 12;
};
ViewMetrics view_metrics(TextLayer* layer, float points);
// The pitch of the text view's rows in a language with the code look, for a font `line_height`
// points high: a fifth more, whole points.
inline float code_row_pitch(float line_height) { return std::round(line_height * 1.2f); }

// ---- Zoom ----------------------------------------------------------------------------------

// A font size as a view draws it.
inline float view_font_points(float points) { return std::clamp(points, kMinViewFont, kMaxViewFont); }
// The font size after a zoom gesture that scales it by `factor`.
inline float zoomed_font_points(float points, float factor) {
    return std::clamp(points * factor, kMinViewFont, kMaxViewFont);
}
// One wheel notch with the zoom modifier held scales the font by this much.
inline constexpr float kZoomStep = 1.1f;

// The zoom gesture's request: the font size the caller is asked to take after the view drew.
struct ViewZoom {
    float font_size = 12;
};

// ---- Wheel ---------------------------------------------------------------------------------

// A wheel notch scrolls this many rows, and this many columns sideways.
inline constexpr float kWheelRows = 3;
inline constexpr float kWheelColumns = 3;

// The whole rows (down positive) a wheel movement of `notches` (up positive) scrolls; the part of
// a row left over is carried in `carried` to the next movement, so that a fine-grained wheel
// scrolls as far as a notched one.
std::int64_t wheel_rows(float& carried, float notches);
// The sideways scroll after a horizontal wheel movement of `notches` (left positive), never
// before the first column.
float wheel_hscroll(float hscroll, float notches, float char_width);

// ---- Caret reveal --------------------------------------------------------------------------

// Where the caret's row lies against the rows on screen.
enum class CaretPlace : std::uint8_t { Above, Shown, Below };

// How a view brings its caret's row on screen: the rows it leaves above that row when the row
// lay above the screen, below it, or when the caret is centred.
struct CaretReveal {
    std::uint64_t from_above = 0;
    std::uint64_t from_below = 0;
    std::uint64_t centred = 0;
};
// The least move over `rows` whole rows (the text and hex views): the caret's row becomes the
// first or the last row on screen.
CaretReveal least_move_reveal(std::uint64_t rows);
// The grid over `rows` rows, the last of which may be cut: a row below comes up to the last whole
// row but one, a row above into the middle.
CaretReveal grid_reveal(std::uint64_t rows);
// The rows above the caret's row that the new top leaves; none: the top stays.
std::optional<std::uint64_t> rows_above_caret(const CaretReveal& reveal, CaretPlace place, bool centre);
// The sideways scroll that brings a caret `x` points from the text's first column into a text
// area `width` points wide: four columns of room on the left, six on the right.
float hscroll_for_caret(float hscroll, float x, float width, float char_width);

}  // namespace quorvel
