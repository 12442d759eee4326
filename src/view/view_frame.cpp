/*
 * Holds the small steps that painters share: background, loading note, font metrics, wheel
 * scrolling and the scroll that brings a caret into view. The functions keep no state of their
 * own; the wheel's remainder lives with the caller. For a caret's row, least_move_reveal or
 * grid_reveal makes a CaretReveal, from which rows_above_caret picks the number that fits the
 * caret's place.
 */
#include "view/view_frame.h"

#include <imgui.h>

#include <cmath>
#include <string>

#include "i18n.h"
#include "view/text_layer.h"

namespace quorvel {

bool ViewFrame::pointer_inside() const {
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    return contains(pointer.x, pointer.y);
}

bool ViewFrame::pointer_over() const { return ImGui::IsWindowHovered() && pointer_inside(); }

std::uint32_t view_background(std::optional<std::uint32_t> own) {
    return own ? *own : ImGui::GetColorU32(ImGuiCol_WindowBg);
}

void fill_view(ImDrawList* list, const ViewFrame& frame, std::uint32_t colour, float strip) {
    if (frame.painted_under == colour) return;
    list->AddRectFilled(ImVec2(frame.left, frame.top + strip), ImVec2(frame.right, frame.bottom), colour);
}

float paint_loading_note(ImDrawList* list, const ViewFrame& frame, float right, float top) {
    const std::string text(translate("Loading…"));
    const float px = text_pixels(kLoadingNotePoints);
    float width = float(text.size()) * px * 0.6f;
    if (frame.text) {
        const ShapedRun run = frame.text->shape(text, px);
        width = run.width;
        frame.text->draw(list, right - kLoadingNoteRight - width, top + kLoadingNoteTop, run,
                         ImGui::GetColorU32(ImGuiCol_TextDisabled));
    }
    if (frame.repaint_after) frame.repaint_after(kLoadingRepaintMs);
    return width;
}

float text_pixels(float points) { return std::round(points * 4.0f / 3.0f); }

ViewMetrics view_metrics(TextLayer* layer, float points) {
    ViewMetrics m;
    m.px = text_pixels(points);
    m.char_width = m.px * 0.6f;
    m.line_height = std::round(m.px * 1.25f);
    m.ascent = m.px * 0.8f;
    if (!layer) return m;
    const ShapedRun em = layer->shape("M", m.px);
    if (em.width > 0) m.char_width = em.width;
    m.line_height = std::max(1.0f, std::ceil(em.ascent + em.descent));
    m.ascent = em.ascent;
    return m;
}

// Half a notch up takes `carried` from 0 to -1.5: the cast cuts towards zero, so -1 is returned
// and -0.5 stays. The next half notch makes it -2 and returns that, three rows in all.
std::int64_t wheel_rows(float& carried, float notches) {
    carried -= notches * kWheelRows;
    const auto whole = std::int64_t(carried);
    carried -= float(whole);
    return whole;
}

float wheel_hscroll(float hscroll, float notches, float char_width) {
    return std::max(hscroll - notches * char_width * kWheelColumns, 0.0f);
}

CaretReveal least_move_reveal(std::uint64_t rows) {
    rows = std::max<std::uint64_t>(rows, 1);
    return CaretReveal{0, rows - 1, rows / 2};
}

// For 20 rows this gives 10, 18 and 10. Below 3 rows from_below is 0, since rows - 2 would wrap on
// an unsigned count.
CaretReveal grid_reveal(std::uint64_t rows) { return CaretReveal{rows / 2, rows > 2 ? rows - 2 : 0, rows / 2}; }

std::optional<std::uint64_t> rows_above_caret(const CaretReveal& reveal, CaretPlace place, bool centre) {
    if (centre) return reveal.centred;
    switch (place) {
    case CaretPlace::Above: return reveal.from_above;
    case CaretPlace::Below: return reveal.from_below;
    case CaretPlace::Shown: break;
    }
    return std::nullopt;
}

float hscroll_for_caret(float hscroll, float x, float width, float char_width) {
    if (x < hscroll) return std::max(x - 4 * char_width, 0.0f);
    // With width 200 and columns of 10, a caret at 190 lies past 180 and gives a scroll of 50,
    // which leaves it 60 points, six columns, from the right edge.
    if (x > hscroll + width - 2 * char_width) return x - width + 6 * char_width;
    return hscroll;
}

}  // namespace quorvel
