// The hex view: a tab's bytes as stored, 16 to a row, with the row's offset, the bytes in
// hexadecimal and the same bytes as characters. It reads only the visible rows each frame and
// keeps only its first visible row and the caret on the document.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "view/vertical_bar.h"
#include "view/view_frame.h"

namespace quorvel {

class Document;
class TextLayer;
class FrameInput;
enum class Key : std::uint8_t;
struct Modifiers;

inline constexpr std::uint64_t kHexRowBytes = 16;
inline constexpr float kHexBarWidth = 14;

// Rows of a text of `length` bytes (one for an empty text) and the digits of its offsets.
std::uint64_t hex_row_count(std::uint64_t length);
int hex_address_digits(std::uint64_t length);

// The three texts of a row: offset, bytes in hexadecimal, bytes as characters.
struct HexRowText {
    std::string offset, hex, chars;
};
HexRowText hex_row_text(std::uint64_t offset, std::string_view bytes, int digits);

// The caret after a key (none for a key the view does not take), clamped to the last byte.
std::optional<std::uint64_t> hex_key_move(std::uint64_t caret, std::uint64_t length, Key key, const Modifiers& mods,
                                          std::uint64_t visible_rows);

// The columns' x positions for a character width, from the view's left edge.
struct HexColumns {
    float offset_x = 6, hex_x = 0, chars_x = 0;
};
HexColumns hex_columns(int digits, float char_width);

// The width of a whole row from the view's left edge: the character column's end and a margin.
float hex_row_width(const HexColumns& columns, float char_width);
// The sideways scroll that keeps what it can of [left, right) (from the view's left edge) in a
// view `width` points wide, starting from `hscroll`, within [0, the row's width - width].
float hex_hscroll_showing(float hscroll, float left, float right, float width, float row_width);

// The byte under a point (relative to the view's top left), before clamping to the last byte.
std::uint64_t hex_offset_at(float x, float y, std::uint64_t top_row, const HexColumns& columns, float char_width,
                            float row_height);

// The scroll bar's thumb over a bar of height `bar` for the first visible row: the shared bar's
// thumb, measured in rows instead of bytes.
BarThumb hex_thumb(std::uint64_t top_row, std::uint64_t rows, std::uint64_t visible_rows, float bar);
// The first visible row for a pointer at `y` from the bar's top.
std::uint64_t hex_row_at_bar(float y, std::uint64_t rows, float thumb_height, float bar);

struct HexViewFrame : ViewFrame {
    float font_points = 14;
};

// Draws the view into the current window and handles its input.
void show_hex_view(const HexViewFrame& frame, Document& doc);

}  // namespace quorvel
