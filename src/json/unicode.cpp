/*
 * Answers character-class questions through ICU and lower-cases UTF-8 text. ASCII text takes a
 * path without ICU; other text goes from UTF-8 to UTF-16, through ICU's mapping, and back.
 */
#include "json/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "utf8.h"

namespace quorvel {

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

bool is_numeric_char(char32_t c) {
    const std::int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string lower_full(std::string_view text) {
    bool ascii = true;
    for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        return out;
    }
    // Decoding and re-encoding first replaces broken bytes, so the UTF-16 step below starts from
    // well-formed text.
    std::string valid;
    std::size_t i = 0;
    while (i < text.size()) utf8::append(valid, utf8::next(text, i));
    std::vector<UChar> in;
    {
        std::size_t j = 0;
        while (j < valid.size()) {
            const char32_t c = utf8::next(valid, j);
            // Characters above U+FFFF need a surrogate pair: U+1F600 leaves F600h after the
            // subtraction, which gives D83Dh and DE00h.
            if (c > 0xFFFF) {
                in.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
                in.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                in.push_back(static_cast<UChar>(c));
            }
        }
    }
    // Lower-casing can lengthen text (U+0130 becomes "i" plus U+0307), so the buffer is larger
    // than the input.
    std::vector<UChar> lowered(in.size() * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), in.data(),
                                   static_cast<int32_t>(in.size()), "", &status);
    // A failed mapping falls back to the repaired text with its case unchanged.
    if (U_FAILURE(status)) return valid;
    std::string out;
    for (int32_t k = 0; k < n; ++k) {
        char32_t c = lowered[static_cast<std::size_t>(k)];
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < n) {
            const char32_t low = lowered[static_cast<std::size_t>(k + 1)];
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++k;
        }
        utf8::append(out, c);
    }
    return out;
}

}  // namespace quorvel
