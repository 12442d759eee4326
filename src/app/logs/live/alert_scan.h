// The scan behind alerts: the complete lines added to a document since the last scan that hold
// a match of any of the tab's rules. A scan reads only [start, start of the last line): an
// unfinished last line waits until its break arrives and is then scanned whole, once. However
// many lines match, at most `max_hits` of them (the last ones) are read and decoded, each cut to
// 2000 bytes; `matched` still counts them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::size_t kAlertHitsKept = 500;
inline constexpr std::uint64_t kAlertHitBytes = 2000;

// One matching line: its text decoded (no trailing CR or LF, never the byte-order mark) and
// the byte offset of its start.
struct AlertHit {
    std::string text;
    std::uint64_t line_start = 0;
    friend bool operator==(const AlertHit&, const AlertHit&) = default;
};

struct AlertScan {
    std::vector<AlertHit> hits;     // document order, the last `max_hits` of the matching lines
    std::uint64_t next_offset = 0;  // where the next scan starts
    std::uint64_t matched = 0;      // matching lines of the range, the ones not kept included
};

using AlertMatchers = std::shared_ptr<const std::vector<Matcher>>;

// None when cancelled or when the text could not be read.
std::optional<AlertScan> scan_alert_lines(const PieceTree& text, const std::vector<Matcher>& matchers,
                                          std::uint64_t start, std::size_t max_hits, const CancelFlag& cancel);

}  // namespace quorvel
