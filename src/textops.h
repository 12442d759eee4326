// The text operations applied to a selection or a whole document. Values 14 to 23 are the
// codecs of src/codec.h; the others transform lines or the whole text.
#pragma once

#include <cstdint>

namespace quorvel {

enum class TextOp : std::uint8_t {
    SortAsc = 0,
    SortDesc = 1,
    SortNumeric = 2,
    Reverse = 3,
    JoinLines = 4,
    Unique = 5,
    Upper = 6,
    Lower = 7,
    TrimTrailing = 8,
    TabsToSpaces = 9,
    SpacesToTabs = 10,
    JsonPretty = 11,
    JsonMinify = 12,
    CountDuplicates = 13,
    B64Decode = 14,
    B64Encode = 15,
    UrlDecode = 16,
    UrlEncode = 17,
    HexDecode = 18,
    HexEncode = 19,
    HtmlUnescape = 20,
    HtmlEscape = 21,
    JsonUnescape = 22,
    JsonEscape = 23,
};

inline constexpr bool is_codec(TextOp op) {
    const auto v = static_cast<std::uint8_t>(op);
    return v >= 14 && v <= 23;
}

}  // namespace quorvel
