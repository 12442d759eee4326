/*
 * Turns the settings as typed into the options the comparison engines take, and into a short text
 * naming the active ones. Both functions trim the mask the same way, so a mask of blanks counts as
 * none in either.
 */
#include "compare/compare_settings.h"

#include <string_view>
#include <vector>

#include "i18n.h"

namespace quorvel {
namespace {

// Returns a view into the caller's text, valid only as long as that text is.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::expected<CompareOptions, std::string> build_mask_regex(const CompareSettings& settings) {
    CompareOptions options;
    options.ignore_white_space = settings.ignore_white_space;
    options.ignore_case = settings.ignore_case;
    options.ignore_timestamps = settings.ignore_timestamps;
    const std::string_view mask = trimmed(settings.mask);
    // Leaving options.mask unset matters: a mask that is present makes normalising() true, and
    // lines would no longer be compared on their raw bytes.
    if (mask.empty()) return options;
    auto compiled = Regex::compile(mask, RegexOptions{});
    if (!compiled) return std::unexpected(translate_format("Mask: {error}", {{"error", compiled.error()}}));
    options.mask = std::move(*compiled);
    return options;
}

std::optional<std::string> compare_options_text(const CompareSettings& settings) {
    std::vector<std::string> parts;
    if (settings.ignore_white_space) parts.emplace_back(translate("white space"));
    if (settings.ignore_case) parts.emplace_back(translate("case"));
    if (settings.ignore_timestamps) parts.emplace_back(translate("timestamps"));
    const std::string_view mask = trimmed(settings.mask);
    // Shows the mask without compiling it, so a mask that build_mask_regex rejects is named here
    // too.
    if (!mask.empty()) parts.push_back(std::string(translate("mask")) + " " + std::string(mask));
    if (parts.empty()) return std::nullopt;
    std::string out = parts.front();
    for (std::size_t k = 1; k < parts.size(); ++k) out += ", " + parts[k];
    return out;
}

}  // namespace quorvel
