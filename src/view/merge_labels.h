// The file labels of a merged log: every line of the merged text begins with the label of the
// log it came from, padded to the widest label, then " │ ". The text view paints each label
// behind its text in the colour of its file, two colours taking turns in file order, so that
// neighbouring lines from different files stand apart. The lines of each file are found by that
// file's selector (log/merge_matchers.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/merge_matchers.h"
#include "view/match_overlay.h"

namespace quorvel {

class PieceTree;

struct MergeLabelColours {
    std::uint32_t first = 0, second = 0;  // packed for the toolkit
    bool operator==(const MergeLabelColours&) const = default;
};
// The two label colours, from the colour-blind-safe set when asked.
MergeLabelColours merge_label_colours(bool colour_blind_safe);

// The spans of the labels at the starts of the lines whose prefix reaches into [a, b]: for each
// selector, the label of its file (`labels[file]`, without the padding) in colour file mod 2;
// at most kOverlaySpanLimit spans, in text order.
std::vector<OverlaySpan> merge_label_spans(const PieceTree& text, const std::vector<std::string>& labels,
                                           const std::vector<MergedFileMatcher>& matchers, std::uint64_t a,
                                           std::uint64_t b, const MergeLabelColours& colours);

}  // namespace quorvel
