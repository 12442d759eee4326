// The hex view's rows, keys, pointer arithmetic and scroll bar.
#include <gtest/gtest.h>

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "app/document/document.h"
#include "app/input/input_events.h"
#include "app/input/keys.h"
#include "support/headless_ui.h"
#include "view/hex_view.h"

namespace quorvel {
namespace {

// Checks the hex view in two layers. The first tests call its free functions with plain numbers,
// so sixteen bytes to a row, clamping and column widths are checked without any UI. The last one
// runs real ImGui frames through hex_frame, with the pointer set on the ImGui IO and the wheel
// passed as an event, and reads the outcome back from the document's top row and caret. Those
// frames build on one another, since windows and button states carry over.
TEST(HexViewTest, RowsAndAddressWidths) {
    EXPECT_EQ(hex_row_count(0), 1u);
    EXPECT_EQ(hex_row_count(15), 1u);
    EXPECT_EQ(hex_row_count(16), 1u);
    EXPECT_EQ(hex_row_count(17), 2u);
    EXPECT_EQ(hex_row_count(32), 2u);
    const std::uint64_t tebibyte = std::uint64_t(1) << 40;
    // The largest value that fits ten hex digits; one more needs eleven, and the width goes
    // straight to sixteen.
    EXPECT_EQ(hex_address_digits(tebibyte - 1), 10);
    EXPECT_EQ(hex_address_digits(tebibyte), 16);
    const HexRowText empty = hex_row_text(0, "", 10);
    EXPECT_EQ(empty.offset, "0000000000");
    EXPECT_EQ(empty.hex, "");
    // The literal is split before the A because a \x escape would swallow it as another hex digit.
    // The bytes sit on both sides of the printable range 0x20 to 0x7E.
    const HexRowText row = hex_row_text(0x1F0, std::string("\x1F\x20\x7E\x7F" "A\xFF", 6), 16);
    EXPECT_EQ(row.offset, "00000000000001F0");
    EXPECT_EQ(row.hex, "1F 20 7E 7F 41 FF ");
    EXPECT_EQ(row.chars, ". ~.A.");
    // Three characters a byte, the trailing space included: 16 * 3 = 48.
    EXPECT_EQ(hex_row_text(0, std::string(16, 'x'), 10).hex.size(), 48u);
}

TEST(HexViewTest, KeysMoveTheCaretWithinTheBytes) {
    const Modifiers none{}, ctrl = Modifiers::control();
    struct Case {
        std::uint64_t caret, length;
        Key key;
        Modifiers mods;
        // Empty when the key is no caret move at all, which differs from a move that is clamped
        // and leaves the caret where it was.
        std::optional<std::uint64_t> to;
    };
    // Down adds 16, so 5 gives 21, while 90 would give 106 and stops at 99, the last byte. A page
    // is 20 rows, 320 bytes.
    const std::vector<Case> cases{
        {5, 100, Key::Down, none, 21},   {20, 100, Key::Up, none, 4},      {3, 100, Key::Up, none, 0},
        {99, 100, Key::Right, none, 99}, {0, 100, Key::Left, none, 0},     {90, 100, Key::Down, none, 99},
        {10, 1000, Key::PageDown, none, 10 + 16 * 20}, {900, 1000, Key::PageDown, none, 999},
        {500, 1000, Key::PageUp, none, 500 - 320},     {50, 1000, Key::Home, ctrl, 0},
        {50, 1000, Key::End, ctrl, 999}, {50, 1000, Key::Home, none, std::nullopt},
        {50, 1000, Key::End, none, std::nullopt},      {0, 0, Key::Right, none, 0},
        {7, 100, Key::Escape, none, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex_key_move(c.caret, c.length, c.key, c.mods, 20), c.to) << c.caret << " " << int(c.key);
}

TEST(HexViewTest, PointerPositionsAndTheScrollBar) {
    const float cw = 10, rh = 20;
    const HexColumns columns = hex_columns(10, cw);
    EXPECT_FLOAT_EQ(columns.hex_x, 6 + 12 * cw);
    // 48 cells for sixteen bytes and two more as the gap: 126 + 500 = 626.
    EXPECT_FLOAT_EQ(columns.chars_x, columns.hex_x + 50 * cw);
    // Row 2 of the view at top row 5, the fourth byte of the hex column.
    EXPECT_EQ(hex_offset_at(columns.hex_x + 3 * 3 * cw + 1, 2 * rh + 5, 5, columns, cw, rh), 7u * 16 + 3);
    // The gap between the columns stays on the hex column's arithmetic, never past column 15.
    EXPECT_EQ(hex_offset_at(columns.chars_x - 1, 0, 0, columns, cw, rh), 15u);
    EXPECT_EQ(hex_offset_at(columns.chars_x + 4 * cw + 1, 0, 0, columns, cw, rh), 4u);
    EXPECT_EQ(hex_offset_at(columns.chars_x + 40 * cw, 0, 0, columns, cw, rh), 15u);
    EXPECT_EQ(hex_offset_at(0, -5, 3, columns, cw, rh), 3u * 16) << "above the view: its first row";
    // The thumb: at least 24 points, in proportion otherwise; a press maps back to a row.
    EXPECT_FLOAT_EQ(hex_thumb(0, 1'000'000, 30, 600).height, 24);
    // Half of the 60 rows are visible, so the thumb takes half of the 600 points.
    EXPECT_FLOAT_EQ(hex_thumb(0, 60, 30, 600).height, 300);
    EXPECT_FLOAT_EQ(hex_thumb(10, 10, 30, 600).height, 600);
    EXPECT_EQ(hex_row_at_bar(0, 1000, 24, 600), 0u);
    EXPECT_EQ(hex_row_at_bar(600, 1000, 24, 600), 999u);
    EXPECT_EQ(hex_row_at_bar(300, 1001, 24, 600), 500u);
}

// One frame of the view filling an 800x600 window, with a small window in front of its middle
// when `window_in_front`.
void hex_frame(Document& doc, std::vector<InputEvent> events, bool window_in_front) {
    // ImGui asserts a positive time step once the first frame is past.
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    // The flag keeps this window behind the small one even when it takes the focus.
    ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoBringToFrontOnFocus);
    FrameInput input;
    input.events = std::move(events);
    HexViewFrame f;
    f.right = 800;
    f.bottom = 600;
    f.input = &input;
    show_hex_view(f, doc);
    ImGui::End();
    // This window covers x 200 to 600 and y 100 to 500, so the test's pointer at (400, 300) lies
    // inside it.
    if (window_in_front) {
        ImGui::SetNextWindowPos(ImVec2(200, 100));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("in front");
        ImGui::End();
    }
    ImGui::Render();
}

TEST(HexViewTest, AWindowInFrontKeepsTheWheelAndThePresses) {
    for (const bool in_front : {false, true}) {
        SCOPED_TRACE(in_front ? "a window in front of the view" : "nothing in front");
        test::HeadlessUi ui{800, 600};
        ImGuiIO& io = ImGui::GetIO();
        std::unique_ptr<Document> doc = Document::new_untitled(1, 1);
        doc->tree.replace(0, 0, std::string(64 * 1024, 'x'));

        io.MousePos = ImVec2(400, 300);
        hex_frame(*doc, {}, in_front);  // the windows exist, so that the pointer is over one
        InputEvent wheel = InputEvent::simple(InputKind::Wheel);
        wheel.y = -3;
        hex_frame(*doc, {wheel}, in_front);
        EXPECT_EQ(doc->code_view.hex_top_row != 0, !in_front) << "the wheel";

        // ImGui derives presses and releases from the change between frames, so the button needs
        // one frame down and another up.
        io.MouseDown[0] = true;
        hex_frame(*doc, {}, in_front);
        io.MouseDown[0] = false;
        hex_frame(*doc, {}, in_front);
        EXPECT_EQ(doc->caret() != 0, !in_front) << "a press";
    }
}

}  // namespace
}  // namespace quorvel
