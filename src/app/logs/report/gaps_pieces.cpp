/*
 * Turns the user's minimum gap length into milliseconds, orders the gaps found by their size and
 * words both the list's rows and its empty message. The functions share no state: sorting
 * rearranges indices and leaves the gaps themselves in place, and each text is built from its
 * arguments.
 */
#include "app/logs/report/gaps_pieces.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/format.h"
#include "i18n.h"
#include "log/timestamp.h"

namespace quorvel {

std::int64_t gaps_minimum_ms(double seconds) {
    const double ms = seconds * 1000;
    if (std::isnan(ms)) return 1;
    // The limit becomes 2^63 as a double, so whatever passes this test from below fits the cast.
    if (ms >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    // The cast drops the fraction: 0.0025 s is 2.5 ms and gives 2, while 0.0004 s would give 0 and
    // is raised to 1.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(ms));
}

// Each index must be valid in `gaps`. A clock that went back 10 minutes sorts above a gap of 5
// minutes.
void sort_gaps_largest_first(std::vector<std::uint32_t>& indices, const std::vector<TimeGap>& gaps) {
    const auto size = [&](std::uint32_t i) {
        const TimeGap& g = gaps[i];
        // The magnitude as unsigned: a difference of two extreme times does not overflow.
        return g.to_time >= g.from_time ? static_cast<std::uint64_t>(g.to_time) - static_cast<std::uint64_t>(g.from_time)
                                        : static_cast<std::uint64_t>(g.from_time) - static_cast<std::uint64_t>(g.to_time);
    };
    std::stable_sort(indices.begin(), indices.end(), [&](std::uint32_t a, std::uint32_t b) { return size(a) > size(b); });
}

std::string gap_row_text(const TimeGap& gap, bool dated, LineNumber line) {
    std::string text = fmt::format("{:>18}   {} \u2192 {}   {}", format_duration(gap.to_time - gap.from_time),
                                   format_timestamp(gap.from_time, dated, true), format_timestamp(gap.to_time, dated, true),
                                   translate_format("line {n}", {{"n", (line.exact ? "" : "~") + group_thousands(line.line)}}));
    // A gap of zero length gets no remark.
    if (gap.to_time < gap.from_time) text += "  " + std::string(translate("(clock went back)"));
    return text;
}

std::string no_gaps_text(std::uint64_t timed_lines) {
    return std::string(timed_lines > 0 ? translate("No gaps that long.")
                                       : translate("No timestamps found at the start of the file's lines."));
}

}  // namespace quorvel
