// Field value counts, input kinds and logfmt conversion over record logs (JSON Lines or
// logfmt): how many lines carry each distinct value of one field, with the times of the first
// and last such line, written as a CSV table; every logfmt line as a CSV row under the keys of
// the first 10,000 lines; and the guess of an input's kind for the command line. Memory is
// bounded by 100,000 distinct values of at most 200 characters, and by the key list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "log/walk.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::size_t kMaxDistinctValues = 100'000;
inline constexpr std::size_t kMaxValueChars = 200;

struct ValueStats {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    std::string value;
    std::uint64_t lines = 0;
    std::uint64_t first_offset = 0;
    friend bool operator==(const ValueStats&, const ValueStats&) = default;
};

struct FieldValueCounts {
    std::vector<ValueStats> values;  // most lines first, then by first offset
    std::uint64_t lines_with = 0;
    std::uint64_t lines_without = 0;
    std::uint64_t lines_over_cap = 0;
    bool dated = false;
};

struct LogfmtConvertSummary {
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::uint64_t skipped = 0;
};

// UTF-16 is refused with "Counting values needs a UTF-8 file".
WalkResult<FieldValueCounts> count_field_values(const PieceTree& text, std::string_view key, bool logfmt,
                                                const CancelFlag& cancel, const ProgressPair* progress = nullptr);
// "{key},lines,percent,first,last" and one row per value.
IoStatus write_value_row(const FieldValueCounts& counts, std::string_view key, const ByteSink& sink);

WalkResult<LogfmtConvertSummary> convert_logfmt_lines(const PieceTree& text, const ByteSink& sink,
                                                      const CancelFlag& cancel, const ProgressPair* progress = nullptr);

// "json", "jsonl", "log", "logfmt" or "csv".
std::string_view detect_input_kind(const PieceTree& text);

}  // namespace quorvel
