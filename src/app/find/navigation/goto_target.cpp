/*
 * Turns typed text into a kind of target and its number. Separators are dropped first; then a
 * closing percent sign, a leading sign or a leading dollar picks the form, and what is left is a
 * plain number. The number readers accept a text only if all of it was consumed, so a
 * half-readable entry gives none.
 */
#include "app/find/navigation/goto_target.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace quorvel {

namespace {

// Every value up to this limit can also be negated in a signed 64-bit integer.
constexpr std::uint64_t kSignedLimit = std::uint64_t(std::numeric_limits<std::int64_t>::max());

// An unsigned 64-bit number as a whole: decimal with an optional "+", or with `hex` allowed,
// "0x"/"0X", an optional "+", then hexadecimal digits. At least one digit, no overflow.
std::optional<std::uint64_t> read_number(std::string_view text, bool hex) {
    int base = 10;
    if (hex && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // from_chars does not accept a leading plus, so one is removed here; a second sign, as in
    // "++5", is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // "12a" stops at the letter and fails the end check; too large a number fails by its error
    // code.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Lines and offsets far beyond any file land at its end; the stored value is signed.
std::int64_t saturated(std::uint64_t value) { return std::int64_t(std::min(value, kSignedLimit)); }

std::optional<double> read_percent(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Only digits and one decimal point: no signs, exponents, "inf" or "nan".
    bool point = false;
    for (const char c : text) {
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A lone "." passes the loop above and is refused here.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    if (value < 0 || value > 100) return std::nullopt;
    return value;
}

}  // namespace

std::optional<GoToTarget> parse_goto_target(std::string_view raw, bool offsets) {
    using K = GoToTarget::Kind;
    std::string text;
    text.reserve(raw.size());
    for (const char c : raw) {
        if (c != ' ' && c != ',' && c != '_') text += c;
    }
    if (text.empty()) return std::nullopt;
    const std::string_view t = text;

    // Tested before the signs, so "+50%" reaches the percent reader and is refused there.
    if (t.back() == '%') {
        const auto percent = read_percent(t.substr(0, t.size() - 1));
        if (!percent) return std::nullopt;
        return GoToTarget{K::Percent, 0, *percent};
    }
    if (t.front() == '+' || t.front() == '-') {
        const auto n = read_number(t.substr(1), offsets);
        // A distance from the caret beyond the limit is refused, unlike the absolute and from-end
        // forms, which are cut to it.
        if (!n || *n > kSignedLimit) return std::nullopt;
        const std::int64_t delta = t.front() == '-' ? -std::int64_t(*n) : std::int64_t(*n);
        return GoToTarget{offsets ? K::OffsetFromCaret : K::LinesFromCaret, delta, 0};
    }
    if (t.front() == '$') {
        const K kind = offsets ? K::OffsetFromEnd : K::LinesFromEnd;
        if (t.size() == 1) return GoToTarget{kind, 0, 0};
        if (t[1] != '-') return std::nullopt;
        const auto n = read_number(t.substr(2), offsets);
        if (!n) return std::nullopt;
        // The distance from the end is stored without its minus: "$-100" gives 100.
        return GoToTarget{kind, saturated(*n), 0};
    }
    const auto n = read_number(t, true);
    if (!n) return std::nullopt;
    return GoToTarget{offsets ? K::Offset : K::Line, saturated(*n), 0};
}

}  // namespace quorvel
