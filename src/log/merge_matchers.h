// The line selectors of a merged log: one compiled matcher per input that finds the lines of that
// input by the prefix the merge writes before them (the label padded to the widest label, then
// " │ "). The text view paints each input's labels through them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/query.h"

namespace quorvel {

// The larger of `start` and the widest text's length in characters (every byte except UTF-8
// continuation bytes counts), the same count the merge pads its labels to.
std::size_t widest_label(const std::vector<std::string>& texts, std::size_t start);

// A case-sensitive expression matching, at a line start, `label` padded with spaces to `width`
// characters (taken literally) and " │ "; none when it cannot be built or `width` is 65,536 or more.
std::optional<std::shared_ptr<const Matcher>> merged_file_matcher(std::size_t width, std::string_view label);

// One input's selector and the input's position among the merged labels.
struct MergedFileMatcher {
    std::shared_ptr<const Matcher> matcher;
    std::size_t file = 0;
};

// The selectors of every label, in label order; labels without a matcher are left out.
std::vector<MergedFileMatcher> merged_log_matchers(const std::vector<std::string>& labels);

}  // namespace quorvel
