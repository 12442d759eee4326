#include "app/find/filter/result_row.h"

#include "app/find/search/search_ops.h"

#include <algorithm>

#include <fmt/format.h>

#include "search/document.h"
#include "table/walk.h"

namespace quorvel {

namespace {

// Marks a line whose shown part does not begin at its start.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// A first match farther into the line than this shows the line from shortly before it.
constexpr std::uint64_t kLateMatch = 160;
constexpr std::uint64_t kLeadBeforeMatch = 60;

// The field [start, end) of column `column.index` of the record that starts at `from`, read no
// farther than `to`; none when the record has no such column.
std::optional<FieldSpan> column_field(const PieceTree& text, const FilterColumn& column, std::uint64_t from,
                                      std::uint64_t to) {
    std::optional<FieldSpan> field;
    for_each_record(text, column.dialect, from, to, CancelFlag{}, nullptr, [&](const WalkRecord& record) {
        if (column.index < record.fields.size()) field = record.fields[column.index];
        return false;
    });
    return field;
}

}  // namespace

std::vector<RowSection> result_row_layout(const PieceTree& text, std::uint64_t line_start, const Matcher* matcher,
                                          bool context, const FilterColumn* column) {
    std::vector<RowSection> out;
    const Encoding& enc = text.encoding();
    const std::uint64_t len = text.len();
    const LineNumber number = text.line_of_offset(std::min(line_start, len));
    out.push_back({fmt::format("{}{:>8}  ", number.exact ? " " : "~", number.line + 1), RowFormat::Prefix});

    const std::uint64_t w0 = std::min(std::max(line_start, enc.content_start), len);
    const std::uint64_t w1 = std::min(w0 + kRowReadLimit, len);
    const std::optional<std::string> bytes = text.read_vec(w0, w1);
    if (!bytes) {
        out.push_back({std::string(kEllipsis), RowFormat::Body});
        return out;
    }
    std::uint64_t line_end = w1;
    if (const auto after = enc.find_line_break(*bytes, w0, w0)) {
        line_end = *after - enc.unit();
        // A CR before the LF is not shown (in a CR-only text the CR is the break itself).
        if (!enc.cr_only && line_end >= w0 + enc.unit() && enc.is_break_at(*bytes, std::size_t(line_end - enc.unit() - w0)))
            line_end -= enc.unit();
    }
    auto piece = [&](std::uint64_t a, std::uint64_t b) {
        return printable_row_text(enc.decode_to_string(std::string_view(*bytes).substr(a - w0, b - a)));
    };

    std::vector<MatchSpan> spans;
    if (matcher && !context) {
        if (!column) {
            spans = find_matches_near(text, *matcher, w0, line_end, kRowSpanLimit);
        } else if (const auto field = column_field(text, *column, w0, w1)) {
            spans = find_matches_near(text, *matcher, field->start, field->end, kRowSpanLimit);
            std::erase_if(spans, [&](const MatchSpan& s) { return s.start < field->start || s.end > field->end; });
        }
    }
    std::uint64_t pos = w0;
    if (!spans.empty() && spans.front().start > w0 + kLateMatch) {
        out.push_back({std::string(kEllipsis), RowFormat::Prefix});
        const std::uint64_t lead = spans.front().start - kLeadBeforeMatch;
        pos = std::max(w0, std::min(text.char_boundary_at(lead), spans.front().start));
    }
    for (const MatchSpan& span : spans) {
        const std::uint64_t a = std::clamp(span.start, pos, line_end);
        const std::uint64_t b = std::clamp(span.end, pos, line_end);
        if (span.end <= pos || span.start >= line_end) continue;
        if (a > pos) out.push_back({piece(pos, a), RowFormat::Body});
        out.push_back({piece(a, b), RowFormat::Match});
        pos = b;
    }
    if (line_end > pos) out.push_back({piece(pos, line_end), RowFormat::Body});
    return out;
}

}  // namespace quorvel
