/*
 * Orders two lines by leading number, then by key, then by raw bytes, each step used only where
 * the options call for it and the earlier ones tie. Keys and numbers are computed beforehand and
 * passed in, so a comparison itself decodes and parses nothing. Reversal flips the number and key
 * steps only.
 */
#include "compare/line_order.h"

#include <cstdlib>

#include <charconv>
#include <cmath>
#include <cstring>

#include "textops.h"

namespace quorvel {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// memcmp compares unsigned bytes, and a prefix sorts first: "ab" before "abc". Results are limited
// to -1, 0 and 1, so callers can negate them.
int compare_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The total order of doubles as far as these numbers need it: -0 before 0.
int compare_numbers(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    // -0.0 and 0.0 are neither less nor greater than each other, so the sign bit decides.
    const bool na = std::signbit(a), nb = std::signbit(b);
    if (na == nb) return 0;
    return na ? -1 : 1;
}

}  // namespace

std::optional<double> leading_number(std::string_view s) {
    const Encoding utf8{};
    std::size_t at = 0;
    while (at < s.size()) {
        const DecodedChar ch = utf8.decode_char(s.substr(at));
        if (!is_white_space(ch.code_point)) break;
        at += ch.len;
    }
    const std::size_t start = at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        negative = s[at] == '-';
        ++at;
    }
    const std::size_t body = at;
    std::size_t digits = 0, points = 0;
    while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || s[at] == '.')) {
        (s[at] == '.' ? points : digits) += 1;
        ++at;
    }
    (void)start;
    // The scan takes in every point, so "1.2.3" yields no number rather than 1.2, and "." fails
    // for lack of a digit.
    if (digits == 0 || points > 1) return std::nullopt;
    // strtod rounds hundreds of digits to infinity (or a tiny fraction to zero) as a decimal
    // number would; from_chars would leave such a run unparsed.
    const std::string text = "0" + std::string(s.substr(body, at - body));
    // Only digits and a point reach strtod, so "1e5" gives 1; the leading 0 turns ".5" into "0.5".
    const double value = std::strtod(text.c_str(), nullptr);
    return negative ? -value : value;
}

LineOrder::LineOrder(const SortOptions& options, const Encoding& encoding, bool raw_tiebreak)
    : encoding_(encoding),
      reverse_(options.reverse),
      numeric_(options.numeric),
      ignore_case_(options.ignore_case),
      raw_(encoding.kind == EncodingKind::Utf8 && !options.numeric && !options.ignore_case),
      raw_tiebreak_(raw_tiebreak) {}

std::string LineOrder::text_key(std::string_view line) const {
    std::string decoded = encoding_.decode_to_string(line);
    if (!ignore_case_) return decoded;
    auto lowered = apply_text_op(TextOp::Lower, decoded);
    return lowered ? std::move(*lowered) : decoded;
}

int LineOrder::compare(std::string_view a_raw, std::string_view a_key, const std::optional<double>& a_number,
                       std::string_view b_raw, std::string_view b_key, const std::optional<double>& b_number) const {
    int c = 0;
    bool decided = false;
    if (numeric_) {
        if (a_number && b_number) {
            c = compare_numbers(*a_number, *b_number);
            if (reverse_) c = -c;
            decided = c != 0;
        } else if (a_number || b_number) {
            return a_number ? -1 : 1;  // numbers first, whatever the direction
        }
    }
    // Equal numbers such as "1" and "1.0" come here too, and their text decides.
    if (!decided) {
        c = compare_bytes(a_key, b_key);
        if (reverse_) c = -c;
    }
    // Not reversed: with case ignored, "A" precedes "a" in both directions. A raw order skips this
    // because its keys are already the raw lines.
    if (c == 0 && raw_tiebreak_ && !raw_) c = compare_bytes(a_raw, b_raw);
    return c;
}

// Big-endian bytes sort like the numbers they hold: 255 ends in 00 FF, 256 in 01 00. Equal counts
// give 0 whatever follows them.
int compare_count_keys(std::string_view a, std::string_view b) { return compare_bytes(a.substr(0, 8), b.substr(0, 8)); }

}  // namespace quorvel
