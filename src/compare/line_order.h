// The order of the external sort: raw bytes for UTF-8 lines without numeric or case-blind
// comparison; otherwise the decoded text (lower-cased with the full Unicode mapping when
// ignoring case), with lines that start with a number before all others when sorting
// numerically. Each line's decoded form and number are computed once, into a SortKey.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoding.h"

namespace quorvel {

enum class SortMode : std::uint8_t { All = 0, Unique = 1, Count = 2 };

struct SortOptions {
    bool reverse = false;
    bool numeric = false;
    bool ignore_case = false;
    bool csv = false;
    SortMode mode = SortMode::All;
};

// The number a line starts with, after leading Unicode white space: an optional sign, then
// digits with at most one point and at least one digit; none when there is no such number.
std::optional<double> leading_number(std::string_view utf8);

class LineOrder {
public:
    // `raw_tiebreak`: lines that compare equal are ordered by their bytes, so that identical
    // lines end up next to each other (counting needs that).
    LineOrder(const SortOptions& options, const Encoding& encoding, bool raw_tiebreak);

    // Raw bytes are the whole key (no decoding needed).
    bool raw() const { return raw_; }

    // The comparison form of a line (decoded, lower-cased), for non-raw orders.
    std::string text_key(std::string_view line) const;

    // < 0, 0 or > 0. `a_key`/`b_key` are the text keys (the raw lines for a raw order); numbers
    // are leading_number of the keys, passed in so they are parsed once per line.
    int compare(std::string_view a_raw, std::string_view a_key, const std::optional<double>& a_number,
                std::string_view b_raw, std::string_view b_key, const std::optional<double>& b_number) const;

    bool numeric() const { return numeric_; }
    bool reverse() const { return reverse_; }

private:
    Encoding encoding_;
    bool reverse_;
    bool numeric_;
    bool ignore_case_;
    bool raw_;
    bool raw_tiebreak_;
};

// The order of count records: their first 8 bytes as a big-endian number, ascending.
int compare_count_keys(std::string_view a, std::string_view b);

}  // namespace quorvel
