/*
 * Turns names, paths and byte counts into text for file names, messages and single drawn rows. The
 * functions share no state, and each returns a new string. Most scan the UTF-8 bytes directly, so
 * malformed bytes need no special handling; sanitize_name_for_file decodes whole characters
 * instead, because it asks ICU about their properties.
 */
#include "textutil.h"

#include <unicode/uchar.h>

#include "utf8.h"

#include <fmt/format.h>

#include <array>

#include "file/paths.h"

namespace quorvel {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_forbidden_ascii(unsigned char b) {
    switch (b) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*': return true;
    default: return b < 0x20 || b == 0x7F;
    }
}

// The last component of a slash-separated name, with trailing "/" and "/." steps ignored;
// empty when there is none (a root, an empty name, or a final "." or "..").
std::string_view last_component(std::string_view p) {
    // Removing "/." can expose another slash or "/.", so both steps repeat: "a/b/./" becomes
    // "a/b/.", then "a/b", and gives "b". The result is a view into `p`, so the path must outlive
    // it.
    for (;;) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        if (!p.ends_with("/.")) break;
        p.remove_suffix(2);
    }
    const std::size_t slash = p.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (name == "." || name == "..") return {};
    return name;
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // U+0080–U+009F are the two bytes C2 80 … C2 9F.
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += '_';
                // Skips the second byte, so the two-byte character yields one "_": C2 85 becomes
                // "_", not "__".
                ++i;
                continue;
            }
        }
        out += is_forbidden_ascii(b) ? '_' : static_cast<char>(b);
    }
    return out;
}

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    static constexpr std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The bound on `unit` stops at TB, so larger counts grow in that unit. 1,048,575 bytes is just
    // under 1,024 KB before rounding and therefore stays in KB.
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.2f} {}", value, kUnits[unit]);
}

std::string path_to_string_lossy(const std::filesystem::path& path) {
    const std::string_view name = last_component(path.native());
    if (name.empty()) return display_path(path);
    return display_path(std::filesystem::path(std::string(name)));
}

std::string take_chars(std::string_view text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        // Tested at the first byte of the next character, so the continuation bytes of the last
        // counted one are already inside the cut. "né!" with count 2 stops at offset 3, after both
        // bytes of "é".
        if (chars == count) return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

std::string one_row_text(std::string_view text, RowTabs tabs) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // U+0080–U+009F are C2 80 to C2 9F in UTF-8.
        const bool c1 = b == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (b >= 0x20 && b != 0x7F && !c1) {
            out += text[i];
            continue;
        }
        // For C2 80 to C2 9F the second byte equals the code point, so C2 85 prints as "\x85". The
        // increment consumes that byte, which would otherwise be copied raw after the escape.
        const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : b;
        switch (code) {
        case 0x00: out += "\\0"; break;
        case '\t':
            if (tabs == RowTabs::Keep) out += '\t';
            else out += "\\t";
            break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
        }
        }
    }
    return out;
}

std::string sanitize_name_for_file(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t before = i;
        const char32_t c = utf8::next(text, i);
        // The numeric type test is wider than decimal digits: "½" is kept as well. A combining
        // accent such as U+0301 is not alphabetic and becomes "_".
        const bool keep = c == '-' || c == '.' || c == '_' ||
                          (c != utf8::kReplacement && (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
                                                       u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) !=
                                                           U_NT_NONE));
        if (keep) {
            out.append(text.substr(before, i - before));
        } else {
            out += '_';
        }
    }
    return out;
}

}  // namespace quorvel
