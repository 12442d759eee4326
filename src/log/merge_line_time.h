// The time the log merge orders a line by: the general scanner's answer (scan_timestamp_in_text),
// found for the common line starts "YYYY-MM-DD HH:MM:SS" (or 'T' between) and "HH:MM:SS" by
// reading their digits where they stand, with the date of the line before kept, so that most
// lines of a log never reach the general search. Pure functions of the line and the cache.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "log/timestamp.h"

namespace quorvel {

// The date of the last dated line whose time was found: lines in time order share it, and it
// is the costly part of a time to work out.
struct LineTimeCache {
    int year = -1;  // none yet while negative
    std::array<char, 10> date_text{};  // its "YYYY-MM-DD"
    std::int64_t days = 0;
};

// scan_timestamp_in_text's answer for the line. `known_ascii`: the caller has seen that the
// line's first kAsciiWindowChars bytes are ASCII.
std::optional<Timestamp> merge_line_time(std::string_view utf8_text, LineTimeCache& cache, bool known_ascii = false);
// The same into `out`; false, `out` untouched, for a line without a time.
bool find_merge_line_time(std::string_view utf8_text, LineTimeCache& cache, bool known_ascii, Timestamp& out);

}  // namespace quorvel
