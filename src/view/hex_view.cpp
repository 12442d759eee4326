/*
 * Shows a document's bytes as rows of sixteen, with helpers that turn rows, columns, keys and
 * pointer positions into byte offsets and back. show_hex_view runs once a frame in a fixed order:
 * it clamps the stored scroll and caret, applies the scroll bar, then the wheel, keys and presses,
 * then brings the caret into view, and draws last, so the picture reflects this frame's input. The
 * first row and the sideways scroll live on the document, while the caret is worked on as a local
 * copy and written back.
 */
#include "view/hex_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "app/document/document.h"
#include "app/input/input_events.h"
#include "i18n.h"
#include "view/text_layer.h"
#include "view/text_view.h"
#include "view/vertical_bar.h"

namespace quorvel {

namespace {

std::uint32_t colour_of(ImGuiCol role) { return ImGui::GetColorU32(role); }

// Stops at 0 and at the largest 64-bit value instead of wrapping: a step of -16 from 5 gives 0. A
// wrapped value would throw the caret to the other end of the file.
std::uint64_t saturating_step(std::uint64_t at, std::int64_t step) {
    if (step < 0) return std::uint64_t(-step) > at ? 0 : at - std::uint64_t(-step);
    const std::uint64_t up = std::uint64_t(step);
    return at > ~std::uint64_t(0) - up ? ~std::uint64_t(0) : at + up;
}

}  // namespace

std::uint64_t hex_row_count(std::uint64_t length) {
    // The second test matters for length 0, which still gets a row; 16 bytes give 1 row, 17 give
    // 2.
    return length / kHexRowBytes + ((length % kHexRowBytes != 0 || length < kHexRowBytes) ? 1 : 0);
}

// Ten digits reach up to FFFFFFFFFF, which is 2^40 - 1, the last length that takes the short form.
int hex_address_digits(std::uint64_t length) { return length < (std::uint64_t(1) << 40) ? 10 : 16; }

HexRowText hex_row_text(std::uint64_t offset, std::string_view bytes, int digits) {
    HexRowText out;
    out.offset = fmt::format("{:0{}X}", offset, digits);
    out.hex.reserve(48);
    out.chars.reserve(16);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Three characters per byte put byte i at character 3 * i, which the caret box and the hit
    // test rely on. The last row may hold fewer than sixteen bytes.
    for (const char ch : bytes.substr(0, kHexRowBytes)) {
        const unsigned char b = static_cast<unsigned char>(ch);
        out.hex += kDigits[b >> 4];
        out.hex += kDigits[b & 15];
        out.hex += ' ';
        out.chars += b >= 32 && b <= 126 ? char(b) : '.';
    }
    return out;
}

std::optional<std::uint64_t> hex_key_move(std::uint64_t caret, std::uint64_t length, Key key, const Modifiers& mods,
                                          std::uint64_t visible_rows) {
    const std::uint64_t last = length == 0 ? 0 : length - 1;
    // At least one row counts as visible, so a page key moves the caret even in a view of no
    // height.
    const std::int64_t page = std::int64_t(kHexRowBytes * std::max<std::uint64_t>(visible_rows, 1));
    std::uint64_t to = caret;
    switch (key) {
    case Key::Down: to = saturating_step(caret, 16); break;
    case Key::Up: to = saturating_step(caret, -16); break;
    case Key::Right: to = saturating_step(caret, 1); break;
    case Key::Left: to = saturating_step(caret, -1); break;
    case Key::PageDown: to = saturating_step(caret, page); break;
    case Key::PageUp: to = saturating_step(caret, -page); break;
    case Key::Home:
        // Home and End without Ctrl are left to the caller, as are the keys not listed here.
        if (!mods.ctrl) return std::nullopt;
        to = 0;
        break;
    case Key::End:
        if (!mods.ctrl) return std::nullopt;
        to = last;
        break;
    default: return std::nullopt;
    }
    // Clamps the downward moves: with 40 bytes, Down from 37 gives 53 and lands on 39.
    return std::min(to, last);
}

HexColumns hex_columns(int digits, float char_width) {
    HexColumns c;
    // Two characters of gap follow the offset, and the 48 characters of hexadecimal get two more.
    // With 10 digits and 8 points per character, hex_x is 6 + 12 * 8 = 102 and chars_x is 102 +
    // 400 = 502.
    c.hex_x = 6 + float(digits + 2) * char_width;
    c.chars_x = c.hex_x + 50 * char_width;
    return c;
}

float hex_row_width(const HexColumns& columns, float char_width) {
    return columns.chars_x + float(kHexRowBytes) * char_width + columns.offset_x;
}

float hex_hscroll_showing(float hscroll, float left, float right, float width, float row_width) {
    // The left edge is tested second, so it wins when the range is wider than the view. From
    // scroll 0, showing [300, 340) in a width of 200 gives 140. Passing the same value for
    // hscroll, left and right merely clamps it.
    if (right > hscroll + width) hscroll = right - width;
    if (left < hscroll) hscroll = left;
    return std::clamp(hscroll, 0.0f, std::max(row_width - width, 0.0f));
}

std::uint64_t hex_offset_at(float x, float y, std::uint64_t top_row, const HexColumns& columns, float char_width,
                            float row_height) {
    const std::uint64_t row = top_row + std::uint64_t(std::floor(std::max(y / row_height, 0.0f)));
    std::uint64_t column = 0;
    // With the columns at 102 and 502 and 8 points per character, x = 152 is in the hexadecimal
    // part and gives 50 / 24, column 2; x = 522 is in the characters and gives 20 / 8, also column
    // 2.
    if (x >= columns.chars_x) {
        column = std::uint64_t(std::floor((x - columns.chars_x) / char_width));
    } else {
        column = std::uint64_t(std::floor(std::max((x - columns.hex_x) / (3 * char_width), 0.0f)));
    }
    // The gap before the characters and the space to their right count as the row's last byte. The
    // result may lie past the end of the data, so the caller clamps it.
    return row * kHexRowBytes + std::min<std::uint64_t>(column, 15);
}

BarThumb hex_thumb(std::uint64_t top_row, std::uint64_t rows, std::uint64_t visible_rows, float bar) {
    const double whole = double(std::max<std::uint64_t>(rows, 1));
    return bar_thumb(double(top_row) / whole, double(visible_rows) / whole, bar);
}

std::uint64_t hex_row_at_bar(float y, std::uint64_t rows, float thumb_height, float bar) {
    const double f = bar_fraction(y, BarThumb{0, thumb_height, bar - thumb_height});
    // Scaling by rows - 1 makes a fraction of 1 the last row and not one past it: 101 rows at 0.5
    // give row 50.
    return std::uint64_t(std::floor(double(rows == 0 ? 0 : rows - 1) * f));
}

void show_hex_view(const HexViewFrame& frame, Document& doc) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const PieceTree& tree = doc.tree;
    const std::uint64_t length = tree.len();
    const std::uint64_t rows = hex_row_count(length);
    const int digits = hex_address_digits(length);
    const ViewMetrics metrics = view_metrics(frame.text, view_font_points(frame.font_points));
    const float px = metrics.px, char_width = metrics.char_width, row_height = metrics.line_height;
    const float height = frame.bottom - frame.top;
    // A row cut off at the bottom is not counted, and the minimum of 1 keeps the read range and
    // the page keys working in a tiny view.
    const std::uint64_t visible = std::max<std::uint64_t>(std::uint64_t(std::floor(height / row_height)), 1);
    const std::uint64_t last = length == 0 ? 0 : length - 1;
    // The document's caret may stand after the last byte, while this view marks a byte, so it is
    // pulled back to the last one.
    std::uint64_t caret = std::min(doc.caret(), last);
    std::uint64_t& top_row = doc.code_view.hex_top_row;
    // The document may have become shorter since the last frame. hex_row_count returns at least 1,
    // so the subtraction can't wrap.
    top_row = std::min(top_row, rows - 1);
    const HexColumns columns = hex_columns(digits, char_width);
    const float bar_left = frame.right - kHexBarWidth;
    // A view narrower than a row scrolls sideways: the wheel's sideways turns, and the caret's
    // byte is brought into view as it moves.
    const float shown_width = std::max(bar_left - frame.left, 0.0f);
    const float row_width = hex_row_width(columns, char_width);
    float& hscroll = doc.code_view.hex_hscroll;
    hscroll = hex_hscroll_showing(hscroll, hscroll, hscroll, shown_width, row_width);

    // The scroll bar, pressed or dragged: the rows at the pointer's height.
    const BarRect bar{bar_left, frame.top, frame.right, frame.bottom};
    // Computed anew at each use, because the drag, the wheel and the caret change top_row before
    // the bar is painted.
    const auto bar_thumb_now = [&] { return hex_thumb(top_row, rows, visible, height); };
    const BarPointer pointer = vertical_bar_pointer(bar, fmt::format("hex/{}", doc.id()), bar_thumb_now(), frame.input != nullptr);
    if (pointer.held && ImGui::IsMousePosValid())
        top_row = hex_row_at_bar(ImGui::GetIO().MousePos.y - frame.top, rows, bar_thumb_now().height, height);

    // Input: the wheel while hovered, keys while the view has the keyboard, presses on the rows.
    // A menu or window in front of the view keeps its own wheel and presses.
    bool moved = false;
    if (frame.input) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const bool pointer_over = frame.pointer_over();
        for (const InputEvent& e : frame.input->events) {
            if (e.kind == InputKind::Wheel && pointer_over && (e.y != 0 || e.x != 0)) {
                // Each movement to the nearest whole row: the view keeps no part of a row over.
                const double rows_by = std::round(-double(e.y) * double(kWheelRows));
                // Clamped while still a double, since converting a negative value to an unsigned
                // integer is undefined.
                const double next = std::clamp(double(top_row) + rows_by, 0.0, double(rows - 1));
                top_row = std::uint64_t(next);
                if (e.x != 0) {
                    const float to = wheel_hscroll(hscroll, e.x, char_width);
                    hscroll = hex_hscroll_showing(to, to, to, shown_width, row_width);
                }
            } else if (e.kind == InputKind::Key && e.pressed && frame.takes_keys()) {
                // Works on the local caret, so several keys in one frame add up; the document
                // hears of the result once, after the loop.
                if (const auto to = hex_key_move(caret, length, e.key, e.modifiers, visible)) {
                    caret = *to;
                    moved = true;
                }
            }
        }
        const ImGuiIO& io = ImGui::GetIO();
        // The press must have begun on the rows, so a drag started on the bar or outside the view
        // doesn't move the caret. While the button stays down, the caret follows the pointer.
        if (io.MouseDown[0] && pointer_over && frame.contains(io.MouseClickedPos[0].x, io.MouseClickedPos[0].y) &&
            io.MouseClickedPos[0].x < bar_left) {
            if (length > 0) {
                const std::uint64_t at = hex_offset_at(mouse.x - frame.left + hscroll, mouse.y - frame.top, top_row,
                                                       columns, char_width, row_height);
                caret = std::min(at, last);
                doc.set_selection(caret, caret);
            }
        }
        if (pointer_over && mouse.x < bar_left) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    }
    if (moved || doc.scroll_to_caret || doc.center_caret) {
        const std::uint64_t caret_row = caret / kHexRowBytes;
        const CaretPlace place = caret_row < top_row             ? CaretPlace::Above
                                 : caret_row >= top_row + visible ? CaretPlace::Below
                                                                  : CaretPlace::Shown;
        if (const auto above = rows_above_caret(least_move_reveal(visible), place, doc.center_caret))
            top_row = caret_row > *above ? caret_row - *above : 0;
        // The caret's byte sideways, with the row's offset too when both fit.
        const float i = float(caret % kHexRowBytes);
        const float right = columns.hex_x + (3 * i + 3) * char_width;
        // With hex_x at 102 and 8 points per character, byte 15 ends at 486. A view 600 wide shows
        // that from scroll 0, so left is 0 and the offsets stay visible; a view 300 wide takes 454
        // as left and scrolls to 186.
        const float left = right <= shown_width ? 0 : columns.hex_x + (3 * i - 1) * char_width;
        hscroll = hex_hscroll_showing(hscroll, left, right, shown_width, row_width);
        doc.scroll_to_caret = false;
        doc.center_caret = false;
    }
    if (moved) doc.set_selection(caret, caret);

    fill_view(list, frame, view_background());
    const std::uint64_t first = top_row * kHexRowBytes;
    const std::uint64_t end = std::min(first + kHexRowBytes * visible, length);
    // An empty result means the bytes are not at hand yet; the view then shows the loading text
    // and asks for another repaint.
    const MaybeView bytes = tree.read_range(std::min(first, length), end);
    if (!bytes) {
        // Not the view frame's corner note: the hex view has said it in the middle of its area
        // from the start, and moving it would change how the view looks while a file is read.
        if (frame.text) {
            const std::string loading(translate("Loading…"));
            const ShapedRun run = frame.text->shape(loading, text_pixels(16));
            frame.text->draw(list, (frame.left + frame.right - run.width) / 2, (frame.top + frame.bottom) / 2, run,
                             colour_of(ImGuiCol_TextDisabled));
        }
        if (frame.repaint_after) frame.repaint_after(kLoadingRepaintMs);
    } else {
        const std::string_view data = bytes->as_chars();
        // Keeps a row wider than the view from being drawn over the scroll bar.
        list->PushClipRect(ImVec2(frame.left, frame.top), ImVec2(bar_left, frame.bottom), true);
        const float left = frame.left - hscroll;  // where the row begins, scrolled sideways
        for (std::uint64_t r = 0; r < visible; ++r) {
            const std::uint64_t at = r * kHexRowBytes;
            // An empty document passes this test once and shows its row with the offset alone.
            if (at >= data.size() && !(r == 0 && length == 0)) break;
            const std::string_view row = at < data.size() ? data.substr(at, kHexRowBytes) : std::string_view();
            const HexRowText text = hex_row_text(first + at, row, digits);
            const float y = frame.top + float(r) * row_height;
            const std::uint64_t row_start = first + at;
            if (length > 0 && caret >= row_start && caret < row_start + row.size()) {
                const float i = float(caret - row_start);
                // Covers the byte's two digits with one point to spare on both sides, hence the -
                // 1 here and the + 2 in the width.
                const float hx = left + columns.hex_x + 3 * i * char_width - 1;
                list->AddRectFilled(ImVec2(hx, y), ImVec2(hx + 2 * char_width + 2, y + row_height),
                                    colour_of(ImGuiCol_TextSelectedBg), 2);
                const float cx = left + columns.chars_x + i * char_width;
                list->AddRectFilled(ImVec2(cx, y), ImVec2(cx + char_width, y + row_height),
                                    colour_of(ImGuiCol_TextSelectedBg), 2);
            }
            if (frame.text) {
                frame.text->draw(list, left + columns.offset_x, y, frame.text->shape(text.offset, px),
                                 colour_of(ImGuiCol_TextDisabled));
                if (!text.hex.empty()) {
                    frame.text->draw(list, left + columns.hex_x, y, frame.text->shape(text.hex, px),
                                     colour_of(ImGuiCol_Text));
                    frame.text->draw(list, left + columns.chars_x, y, frame.text->shape(text.chars, px),
                                     colour_of(ImGuiCol_Text));
                }
            }
        }
        list->PopClipRect();
    }
    paint_vertical_bar(list, bar, bar_thumb_now(), pointer.hovered || pointer.held, nullptr, {});
    // Still differs when the clamp near the top moved the caret: with 10 bytes and the document's
    // caret at 10, it becomes 9.
    if (caret != doc.caret()) doc.move_caret(caret, true);
}

}  // namespace quorvel
