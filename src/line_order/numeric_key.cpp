/*
 * Reads the number that begins a line as a double to sort by. A first pass finds the run of sign,
 * digits and points, a second checks its shape, and only then is it parsed, so "12.5.1" gives no
 * key rather than 12.5.
 */
#include "line_order/numeric_key.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "utf8.h"

namespace quorvel {

std::optional<double> numeric_sort_key(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        // Decoding moves a copy, so i stays on the first character that is not white space.
        std::size_t next = i;
        if (!utf8::is_white_space(utf8::next(line, next))) break;
        i = next;
    }
    std::size_t end = i;
    if (end < line.size() && (line[end] == '+' || line[end] == '-')) ++end;
    while (end < line.size() && ((line[end] >= '0' && line[end] <= '9') || line[end] == '.')) ++end;
    std::string_view run = line.substr(i, end - i);
    if (!run.empty() && run.front() == '+') run.remove_prefix(1);  // from_chars takes no '+'
    if (run.empty() || run.front() == '+') return std::nullopt;
    bool digit = false;
    int points = 0;
    for (const char ch : run) {
        if (ch == '.') ++points;
        if (ch >= '0' && ch <= '9') digit = true;
    }
    if (!digit || points > 1) return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
    // from_chars leaves value untouched when out of range, so the 0 set above is no result; strtod
    // needs the terminated copy.
    if (ec == std::errc::result_out_of_range) {
        // Hundreds of digits: strtod rounds to infinity or to zero as a decimal number would.
        const std::string copy(run);
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc() || ptr != run.data() + run.size()) return std::nullopt;
    return value;
}

}  // namespace quorvel
