/*
 * Steps through UTF-8 text one character at a time with a single decoder, which trimming and the
 * rename selection share so that both agree on what a character is. validate_file_name judges the
 * trimmed text but hands back only a verdict, so a caller has to trim the name itself before using
 * it, as submit_name does. The trimmed view points into the caller's text and must not outlive it.
 */
#include "app/side/folder/name_check.h"

#include <algorithm>
#include <array>

namespace quorvel {

namespace {

// Decodes the character starting at `at` (invalid bytes count as one character each).
char32_t decode_at(std::string_view s, std::size_t at, std::size_t& length) {
    const auto b = static_cast<unsigned char>(s[at]);
    // The top bits of the first byte give the length: 0xC3 starts with 110, so two bytes. A stray
    // continuation byte such as 0x80 fits no case and gives 0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || at + n > s.size()) {
        length = 1;
        return 0xFFFD;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(s[at + k]);
        // Just the first byte is consumed here, so the byte that broke the sequence is decoded on
        // its own next: C3 41 gives U+FFFD and then "A".
        if ((cont >> 6) != 0x2) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    length = n;
    return c;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr std::string_view kReserved = "<>:\"|?*/\\";

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t n = 0;
        if (!is_white_space(decode_at(text, start, n))) break;
        start += n;
    }
    // `end` moves only past characters that are not white, so inner spaces stay: for "a b " it
    // becomes 1, then 3. All-white text leaves `start` at the end and the view empty.
    std::size_t end = start;
    for (std::size_t at = start; at < text.size();) {
        std::size_t n = 0;
        const bool white = is_white_space(decode_at(text, at, n));
        at += n;
        if (!white) end = at;
    }
    return text.substr(start, end - start);
}

std::optional<std::string_view> validate_file_name(std::string_view name) {
    const std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) return "Type a name.";
    constexpr std::string_view kUnusable = "This name cannot be used for a file.";
    if (trimmed == "." || trimmed == "..") return kUnusable;
    // NUL cannot be in a file name on this system; a name cut at it would be another name.
    if (trimmed.find_first_of(kReserved) != std::string_view::npos || trimmed.find('\0') != std::string_view::npos)
        return kUnusable;
    return std::nullopt;
}

std::size_t rename_selection_chars(std::string_view name) {
    std::size_t chars = 0, before_dot = 0;
    bool dot_after_start = false;
    for (std::size_t at = 0; at < name.size();) {
        std::size_t n = 0;
        decode_at(name, at, n);
        // Each later dot overwrites the count, so "archive.tar.gz" gives 11, while ".bashrc" has
        // its dot at 0 and gives all 7.
        if (name[at] == '.' && at > 0) {
            before_dot = chars;
            dot_after_start = true;
        }
        at += n;
        ++chars;
    }
    return dot_after_start ? before_dot : chars;
}

}  // namespace quorvel
