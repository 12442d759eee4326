/*
 * Colours the file labels found in a merged text. merge_label_colours supplies two translucent
 * colours, and merge_label_spans searches the range with each file's matcher and returns spans
 * ordered by position.
 */
#include "view/merge_labels.h"

#include <algorithm>

#include "search/document.h"
#include "text/tree.h"

namespace quorvel {

namespace {

// The toolkit's packed layout: alpha in the top byte, red in the lowest.
std::uint32_t packed(HighlightRgb c, std::uint8_t alpha) {
    // Each byte is widened before its shift, so a high alpha cannot run into a sign bit. Red 60,
    // green 130, blue 240 and alpha 80 give 0x50F0823C.
    return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16 | std::uint32_t(alpha) << 24;
}

}  // namespace

MergeLabelColours merge_label_colours(bool safe) {
    constexpr std::uint8_t kAlpha = 80;
    return {packed(highlight_rgb(2, safe), kAlpha), packed(highlight_rgb(3, safe), kAlpha)};
}

std::vector<OverlaySpan> merge_label_spans(const PieceTree& text, const std::vector<std::string>& labels,
                                           const std::vector<MergedFileMatcher>& matchers, std::uint64_t a,
                                           std::uint64_t b, const MergeLabelColours& colours) {
    std::vector<OverlaySpan> spans;
    const std::uint64_t length = text.len();
    a = std::min(a, length);
    // `a` is limited first because std::clamp needs its lower bound not to exceed the upper.
    b = std::clamp(b, a, length);
    for (const MergedFileMatcher& m : matchers) {
        if (!m.matcher || m.file >= labels.size()) continue;
        const std::uint32_t colour = m.file % 2 == 0 ? colours.first : colours.second;
        for (const MatchSpan& found : find_matches_near(text, *m.matcher, a, b, kOverlaySpanLimit)) {
            if (found.end < a || found.start > b) continue;
            // The span covers the label's length from the match start, whatever the match's own
            // end.
            spans.push_back(OverlaySpan{found.start, found.start + labels[m.file].size(), colour});
        }
    }
    // Sorting comes before the cut, so the spans kept are the earliest across all files rather
    // than those of the first matchers.
    std::sort(spans.begin(), spans.end(), [](const OverlaySpan& x, const OverlaySpan& y) { return x.start < y.start; });
    if (spans.size() > kOverlaySpanLimit) spans.resize(kOverlaySpanLimit);
    return spans;
}

}  // namespace quorvel
