/*
 * Runs every rule over the newly completed lines, gathers the matches in one map keyed by line
 * start, then reads and decodes the last of them. The result carries the offset for the next scan;
 * on none the caller has no new offset and can repeat the range.
 */
#include "app/logs/live/alert_scan.h"

#include <algorithm>
#include <map>

#include "filter.h"
#include "lines.h"

namespace quorvel {

std::optional<AlertScan> scan_alert_lines(const PieceTree& text, const std::vector<Matcher>& matchers,
                                          std::uint64_t start, std::size_t max_hits, const CancelFlag& cancel) {
    const std::optional<std::uint64_t> limit = scan_line_start_of(text, text.len());
    if (!limit) return std::nullopt;
    AlertScan scan;
    scan.next_offset = start;
    // No line was completed since `start`, so the next scan begins at the same place.
    if (*limit <= start) return scan;

    // A line matched by several rules is one hit.
    KeptRangeMap lines;
    FilterSpec spec;
    spec.range = FilterRange{start, *limit};
    for (const Matcher& matcher : matchers) {
        const SearchStatus status = filter_lines_into_map(text, matcher, spec, {}, cancel, nullptr, lines, 0);
        if (status == SearchStatus::ReadFailed) return std::nullopt;
        if (cancel.is_set()) return std::nullopt;
    }

    scan.matched = lines.size();
    auto first = lines.begin();
    // The map is in document order: with 700 matches and a limit of 500, the first 200 are
    // skipped.
    if (lines.size() > max_hits) std::advance(first, lines.size() - max_hits);
    const Encoding& encoding = text.encoding();
    for (auto it = first; it != lines.end(); ++it) {
        // Only the first line can begin before the content; its text starts after the byte-order
        // mark while `line_start` keeps the line's own offset.
        const std::uint64_t from = std::max(it->first, encoding.content_start);
        const std::uint64_t to = std::min(it->second.end, from + kAlertHitBytes);
        const std::optional<std::string> bytes = text.read_vec(from, to);
        if (!bytes) return std::nullopt;
        std::string decoded = encoding.decode_to_string(*bytes);
        while (!decoded.empty() && (decoded.back() == '\n' || decoded.back() == '\r')) decoded.pop_back();
        scan.hits.push_back({std::move(decoded), it->first});
    }
    scan.next_offset = *limit;
    return scan;
}

}  // namespace quorvel
