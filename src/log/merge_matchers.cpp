/*
 * Builds regexes that recognise a log's lines in merged output by rebuilding the padded label
 * prefix at the line start, so the padding here must stay equal to that of merge_label_prefixes.
 */
#include "log/merge_matchers.h"

#include <algorithm>

#include "encoding.h"
#include "search/regex.h"

namespace quorvel {

namespace {

// Skips UTF-8 continuation bytes (10xxxxxx), so "é" (C3 A9) counts as 1.
std::size_t chars_of(std::string_view s) {
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::size_t widest_label(const std::vector<std::string>& texts, std::size_t start) {
    std::size_t width = start;
    for (const std::string& t : texts) width = std::max(width, chars_of(t));
    return width;
}

std::optional<std::shared_ptr<const Matcher>> merged_file_matcher(std::size_t width, std::string_view label) {
    if (width >= 65'536) return std::nullopt;
    std::string padded(label);
    const std::size_t n = chars_of(label);
    // At width 5, "db" gets three spaces; a label wider than `width` is kept whole.
    if (n < width) padded.append(width - n, ' ');
    const SearchQuery query{"^" + escape_regex(padded) + " \u2502 ", true, true, false, false};
    // The merge writes UTF-8 whatever its inputs were.
    std::expected<Matcher, std::string> compiled = Matcher::compile(query, Encoding{});
    if (!compiled) return std::nullopt;
    return std::make_shared<const Matcher>(std::move(*compiled));
}

std::vector<MergedFileMatcher> merged_log_matchers(const std::vector<std::string>& labels) {
    const std::size_t width = widest_label(labels, 0);
    std::vector<MergedFileMatcher> out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // A label that yields no matcher is left out, so `i`, not the position in `out`, ties a
        // matcher to its label.
        if (auto m = merged_file_matcher(width, labels[i])) out.push_back({std::move(*m), i});
    }
    return out;
}

}  // namespace quorvel
