// The file labels of a merged log: every line of the merged text begins with the label of the
// log it came from, padded to the widest label, then " │ ". The text view paints each label
// behind its text in the colour of its file, two colours taking turns in file order, so that
// neighbouring lines from different files stand apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/match_overlay.h"

namespace quorvel {

class PieceTree;

struct MergeLabelColours {
    std::uint32_t first = 0, second = 0;  // packed for the toolkit
    bool operator==(const MergeLabelColours&) const = default;
};
// The two label colours, from the colour-blind-safe set when asked.
MergeLabelColours merge_label_colours(bool colour_blind_safe);

// The spans of the labels at the starts of the lines that begin in [a, b] (a line that begins
// before `a` counts when it reaches into the range): the label of file i (its text without the
// padding) in colour i mod 2; only lines that begin with a whole prefix count; at most
// kOverlaySpanLimit spans.
std::vector<OverlaySpan> merge_label_spans(const PieceTree& text, const std::vector<std::string>& labels, std::uint64_t a,
                                           std::uint64_t b, const MergeLabelColours& colours);

}  // namespace quorvel
