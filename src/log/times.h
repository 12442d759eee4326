// Times in documents: the timestamp of one line of a document, the first and last timestamp of
// a document, and the line at a given time in a time-ordered log found by binary search over
// byte offsets, so that a time range or a jump to a moment costs a few hundred line reads
// instead of a pass over a file of many gigabytes.
//
// Everything works on a PieceTree snapshot in its own encoding (UTF-8, UTF-16 LE/BE, 8-bit code
// pages, CR-only breaks): offsets are document byte offsets, and in UTF-16 every line boundary
// and every search midpoint stays on a 16-bit unit. Every walk is bounded: 512 bytes read per
// line, 2000 consecutive lines without a time before giving up, the last 1 MiB for the last
// time. Nothing is written; the CancelFlag is only tested.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "encoding.h"
#include "jobs.h"
#include "log/timestamp.h"
#include "text/tree.h"

namespace quorvel {

// Lines without a timestamp a walk passes over before it gives up.
inline constexpr int kUntimedLineLimit = 2000;
// Below this span the time search walks lines instead of halving.
inline constexpr std::uint64_t kTimeSearchWalkSpan = 65'536;

// The timestamp of the line starting at `offset` (clamped to the text), from its first 512
// bytes; none on a read error or when the line has none.
std::optional<Timestamp> line_timestamp(const PieceTree& text, std::uint64_t offset);

// Whether the line starting at `line_start` carries a timestamp: the head of a log entry, as
// the line filters' whole log entries and the time tools see it.
bool line_has_timestamp(const PieceTree& text, std::uint64_t line_start);

// The timestamp of a line the caller already holds (bytes in the document encoding, without the
// break). 8-bit and UTF-8 bytes are scanned undecoded, each byte of 0x80 or above as "?"; UTF-16
// lines are decoded on their first 640 bytes. Allocates nothing for 8-bit and UTF-8 lines.
std::optional<Timestamp> timestamp_of_line_bytes(const Encoding& encoding, std::string_view bytes);

enum class LineScanEnd { Found, BudgetSpent, NoMoreLines };
struct LineScanResult {
    LineScanEnd end = LineScanEnd::NoMoreLines;
    Timestamp time = Timestamp::absent();
};
// Takes decoded lines from `next_line` (none at the end) until one has a timestamp; every line
// costs one of `budget`. A trailing LF and then a CR are removed before the scan.
LineScanResult scan_lines_for_timestamp(const std::function<std::optional<std::string_view>()>& next_line,
                                        int& budget);

struct FirstLastTimes {
    Timestamp first;
    Timestamp last;
};
// The first timestamp among the first 1000 lines and the last among the last 1000 lines of the
// last MiB; none unless both exist.
std::optional<FirstLastTimes> first_last_timestamps(const PieceTree& text);

enum class TimeSearchFailure {
    Cancelled,
    NoTime,  // no timestamp among the first 2000 lines, an empty text, or a read error at the start
};
template <class T>
using TimeSearchResult = std::expected<T, TimeSearchFailure>;

// The start of the first line at or after `target` in a log whose times rise (the text length
// when every line is earlier). An undated target in a dated log means the log's first day, or
// the next day when it lies more than a minute before the first line; zones play no part.
TimeSearchResult<std::uint64_t> offset_at_time(const PieceTree& text, const Timestamp& target,
                                               const CancelFlag& cancel);
// The same with a target whose zone is known moved into the zone of the log's first timed line
// (when that zone is known too).
TimeSearchResult<std::uint64_t> offset_at_time_in_zone(const PieceTree& text, const Timestamp& target,
                                                       const CancelFlag& cancel);

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
// The bytes of the lines from `from` up to and including the whole second written in `to`;
// a missing end is the text's start or end. Never an inverted range.
TimeSearchResult<ByteRange> time_range_to_byte_range(const PieceTree& text, const std::optional<Timestamp>& from,
                                                     const std::optional<Timestamp>& to, const CancelFlag& cancel);

}  // namespace quorvel
