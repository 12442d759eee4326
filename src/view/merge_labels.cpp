#include "view/merge_labels.h"

#include <algorithm>

#include "text/tree.h"

namespace quorvel {

namespace {

// How far back the start of the first line is looked for, and the most bytes read in one go.
constexpr std::uint64_t kLineStartLookBack = 4096;
constexpr std::uint64_t kReadLimit = 16 * 1024 * 1024;

std::size_t chars_of(std::string_view s) {
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The toolkit's packed layout: alpha in the top byte, red in the lowest.
std::uint32_t packed(HighlightRgb c, std::uint8_t alpha) {
    return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16 | std::uint32_t(alpha) << 24;
}

}  // namespace

MergeLabelColours merge_label_colours(bool safe) {
    constexpr std::uint8_t kAlpha = 80;
    return {packed(highlight_rgb(2, safe), kAlpha), packed(highlight_rgb(3, safe), kAlpha)};
}

std::vector<OverlaySpan> merge_label_spans(const PieceTree& text, const std::vector<std::string>& labels, std::uint64_t a,
                                           std::uint64_t b, const MergeLabelColours& colours) {
    std::vector<OverlaySpan> spans;
    if (labels.empty()) return spans;
    const std::uint64_t length = text.len();
    a = std::min(a, length);
    b = std::clamp(b, a, length);
    std::size_t width = 0;
    for (const std::string& label : labels) width = std::max(width, chars_of(label));
    std::vector<std::string> prefixes;
    std::size_t longest = 0;
    for (const std::string& label : labels) {
        std::string p = label;
        p.append(width - chars_of(label), ' ');
        p += " \u2502 ";
        longest = std::max(longest, p.size());
        prefixes.push_back(std::move(p));
    }
    const std::uint64_t back = a > kLineStartLookBack ? a - kLineStartLookBack : 0;
    const std::uint64_t end = std::min(length, std::min(b + longest, a + kReadLimit));
    const std::optional<std::string> bytes = text.read_vec(back, end);
    if (!bytes) return spans;
    const std::string_view all(*bytes);
    // The first line start: after the last line feed before `a`, or the start of what was read
    // when that is the text start.
    std::size_t at = std::size_t(a - back);
    const std::size_t feed = at == 0 ? std::string_view::npos : all.rfind('\n', at - 1);
    if (feed != std::string_view::npos) at = feed + 1;
    else if (back != 0) return spans;  // a line longer than the look-back holds no label in view
    while (at < all.size() && back + at <= b && spans.size() < kOverlaySpanLimit) {
        const std::string_view line = all.substr(at);
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            if (!line.starts_with(prefixes[i])) continue;
            const std::uint64_t start = back + at;
            spans.push_back(OverlaySpan{start, start + labels[i].size(), i % 2 == 0 ? colours.first : colours.second});
            break;
        }
        const std::size_t next = all.find('\n', at);
        if (next == std::string_view::npos) break;
        at = next + 1;
    }
    return spans;
}

}  // namespace quorvel
