// The values of the column editor's rows, through the column engine's number formatting.
#include <algorithm>

#include "app/find/textops/column_editor.h"
#include "i18n.h"
#include "table/column_edit.h"

namespace quorvel {

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        // Beyond the 64-bit range the number stays at its bound.
        if (value > (INT64_MAX - d) / 10) {
            value = INT64_MAX;
            continue;
        }
        value = value * 10 + d;
    }
    return negative ? (value == INT64_MAX ? INT64_MIN : -value) : value;
}

std::expected<ColumnFill, std::string> column_fill_of(const ColumnEditorFields& fields) {
    if (!fields.numbers) return FixedText{fields.text};
    const auto first = parse_whole_number(fields.first);
    if (!first) return std::unexpected(translate_format("{what} is not a whole number.",
                                                        {{"what", translate("The first number")}}));
    const auto step = parse_whole_number(fields.step);
    if (!step) return std::unexpected(translate_format("{what} is not a whole number.", {{"what", translate("The step")}}));
    std::int64_t width = 0;
    if (fields.digits.find_first_not_of(" \t") != std::string::npos) {
        const auto digits = parse_whole_number(fields.digits);
        if (!digits || *digits < 0) return std::unexpected(std::string(translate("The width is not a number.")));
        width = std::min<std::int64_t>(*digits, kMaxNumberWidth);
    }
    return NumberSequence{*first, *step, std::uint32_t(width), fields.hexadecimal};
}

std::expected<std::vector<std::string>, std::string> column_values(const ColumnEditorFields& fields,
                                                                    std::size_t count) {
    const auto fill = column_fill_of(fields);
    if (!fill) return std::unexpected(fill.error());
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) out.push_back(format_column_number(*fill, k));
    return out;
}

}  // namespace quorvel
