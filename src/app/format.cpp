/*
 * Builds display strings from numbers and JSON path steps. A path is written step by step, and a
 * key's characters decide between the dot form and the quoted bracket form.
 */
#include "app/format.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include "utf8.h"

namespace quorvel {

std::string group_thousands(std::uint64_t n) {
    const std::string digits = fmt::format("{}", n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The digits left, this one included, must be a multiple of three: 1234567 gets commas at
        // i = 1 (6 left) and i = 4 (3 left). Without i > 0, 123 would become ,123.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

namespace {

// Letters and digits of any script, as the path crumb's plain keys allow them.
bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Combining marks are in none of these categories, so a key holding one takes the bracket
    // form.
    switch (utf8proc_category(utf8proc_int32_t(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

bool plain_key(std::string_view key) {
    // An empty key would leave a bare dot in the path, so it becomes [""].
    if (key.empty()) return false;
    // The loop has no step of its own: utf8::next moves i.
    for (std::size_t i = 0; i < key.size();) {
        const char32_t c = utf8::next(key, i);
        if (c != '-' && c != '_' && !is_alphanumeric(c)) return false;
    }
    return true;
}

}  // namespace

std::string display_version(const std::array<std::uint64_t, 3>& v) { return fmt::format("{}.{}.{}", v[0], v[1], v[2]); }

std::string json_path_to_text(std::span<const JsonPathStep> steps) {
    std::string out = "$";
    for (const JsonPathStep& step : steps) {
        if (!step.is_key()) {
            out += fmt::format("[{}]", step.index);
            continue;
        }
        const std::string& key = step.key;
        if (plain_key(key)) {
            out += '.';
            out += key;
            continue;
        }
        out += "[\"";
        for (char c : key) {
            if (c == '"') out += '\\';
            out += c;
        }
        out += "\"]";
    }
    return out;
}

}  // namespace quorvel
