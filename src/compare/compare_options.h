// How lines are compared: the options of one comparison run and the normaliser they drive.
// With every option off, lines are compared on their raw bytes; otherwise each line is reduced
// to its compared text (timestamp dropped, mask matches deleted, blanks dropped, ASCII letters
// folded) before it is hashed. The normaliser is a pure function of its arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "search/regex.h"

namespace quorvel {

struct CompareOptions {
    std::optional<Regex> mask;  // its matches do not count (compiled by build_mask_regex)
    bool ignore_white_space = false;
    bool ignore_case = false;
    bool ignore_timestamps = false;

    bool normalising() const { return mask.has_value() || ignore_white_space || ignore_case || ignore_timestamps; }
};

// The number of leading bytes that form a timestamp to ignore: the longest leading run of ASCII
// digits and " +,-./:TZ[]" when it is at least 8 bytes long and holds a ':'; else 0.
std::size_t timestamp_prefix_len(std::string_view line);

// The compared text of one line, given without its LF.
std::string normalize_line(const CompareOptions& options, std::string_view line);

}  // namespace quorvel
