// The values of the column editor's rows, through the column engine's number formatting.
#include <algorithm>

#include "app/find/textops/column_editor.h"
#include "i18n.h"
#include "table/column_edit.h"
#include "utf8.h"

namespace quorvel {

namespace {

// Digits only, at least one; none when empty, another character or beyond `limit`.
std::optional<std::uint64_t> decimal_digits(std::string_view text, std::uint64_t limit) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - d) / 10) return std::nullopt;  // refused, never wrapped or capped
        value = value * 10 + d;
    }
    return value;
}

// The width field: blank is 0; an optional "+" and digits that fit in 64 unsigned bits, at
// most the widest number the writer pads to.
std::optional<std::uint32_t> parse_width(std::string_view text) {
    text = utf8::trim_white_space(text);
    if (text.empty()) return 0;
    if (text.front() == '+') text.remove_prefix(1);
    const auto value = decimal_digits(text, UINT64_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, kMaxNumberWidth));
}

}  // namespace

std::expected<std::int64_t, std::string> parse_whole_number(std::string_view text, std::string_view what) {
    text = utf8::trim_white_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    const auto magnitude = decimal_digits(text, limit);
    if (!magnitude) return std::unexpected(translate_format("{what} is not a whole number.", {{"what", what}}));
    if (!negative) return static_cast<std::int64_t>(*magnitude);
    return *magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(*magnitude);
}

std::expected<ColumnFill, std::string> parse_number_sequence_fields(const ColumnEditorFields& fields) {
    if (!fields.numbers) return FixedText{fields.text};
    // Checked in this order: the first field that cannot be read is the one reported.
    const auto width = parse_width(fields.digits);
    if (!width) return std::unexpected(std::string(translate("The width is not a number.")));
    const auto first = parse_whole_number(fields.first, translate("The first number"));
    if (!first) return std::unexpected(first.error());
    const auto step = parse_whole_number(fields.step, translate("The step"));
    if (!step) return std::unexpected(step.error());
    return NumberSequence{*first, *step, *width, fields.hexadecimal};
}

std::expected<std::vector<std::string>, std::string> column_values(const ColumnEditorFields& fields,
                                                                    std::size_t count) {
    const auto fill = parse_number_sequence_fields(fields);
    if (!fill) return std::unexpected(fill.error());
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) out.push_back(format_column_number(*fill, k));
    return out;
}

}  // namespace quorvel
