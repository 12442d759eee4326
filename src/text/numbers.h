// Estimates of line numbers beyond the indexed part of a file, from the mean line length of the
// part already indexed. Computed in floating point and truncated: negative values give 0 and
// values beyond the u64 range the u64 maximum.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel {

inline std::uint64_t truncate_estimate(double value) {
    if (!(value > 0.0)) return 0;  // also NaN
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// The line of file offset x: indexed_lines + max(x - indexed_bytes, 0) / bytes_per_line.
inline std::uint64_t estimated_lines(std::uint64_t indexed_lines, std::uint64_t indexed_bytes, double bytes_per_line,
                                     std::uint64_t x) {
    const double past = x > indexed_bytes ? static_cast<double>(x - indexed_bytes) : 0.0;
    return truncate_estimate(static_cast<double>(indexed_lines) + past / bytes_per_line);
}

// Where file line t starts: indexed_bytes + max(t - indexed_lines, 0) * bytes_per_line, at most
// file_len.
inline std::uint64_t estimated_line_start(std::uint64_t indexed_lines, std::uint64_t indexed_bytes,
                                          double bytes_per_line, std::uint64_t t, std::uint64_t file_len) {
    const double past = t > indexed_lines ? static_cast<double>(t - indexed_lines) : 0.0;
    const std::uint64_t at = truncate_estimate(static_cast<double>(indexed_bytes) + past * bytes_per_line);
    return at < file_len ? at : file_len;
}

}  // namespace quorvel
