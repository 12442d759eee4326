#include "view/highlight/paint.h"

#include <algorithm>

#include "app/document/document.h"
#include "view/code_view.h"
#include "view/highlight/line_state.h"
#include "view/highlight/row_states.h"
#include "text/rows.h"

namespace quorvel {

namespace {

// A visible segment's text for the highlighter and, for encodings other than UTF-8, the document
// offset of every character start of the text (UTF-8 offsets map one to one otherwise).
struct SegmentText {
    std::string text;
    std::uint64_t shift = 0;  // UTF-8: document offset of text[0] minus the segment start
    std::vector<std::pair<std::uint64_t, std::uint64_t>> starts;  // (text offset, document offset)
};

std::optional<SegmentText> segment_text(const PieceTree& tree, std::uint64_t start, std::uint64_t end) {
    const MaybeView bytes = tree.read_range(start, end);
    if (!bytes) return std::nullopt;
    const std::string_view raw = bytes->as_chars();
    const Encoding& encoding = tree.encoding();
    SegmentText out;
    if (encoding.kind == EncodingKind::Utf8) {
        out.text.assign(raw);
        if (start == 0 && out.text.starts_with("\xEF\xBB\xBF")) {
            out.text.erase(0, 3);
            out.shift = 3;
        }
        return out;
    }
    std::size_t at = 0;
    while (at < raw.size()) {
        const DecodedChar c = encoding.decode_char(raw.substr(at));
        const std::size_t len = std::max<std::size_t>(c.len, 1);
        const bool mark = start == 0 && at == 0 && c.code_point == 0xFEFF;
        if (!mark) {
            out.starts.emplace_back(out.text.size(), start + at);
            encoding.decode_into(raw.substr(at, len), out.text);
        }
        at += len;
    }
    out.starts.emplace_back(out.text.size(), end);
    return out;
}

// The document offset of text offset `t`.
std::uint64_t document_offset(const SegmentText& s, std::uint64_t segment_start, std::uint64_t t) {
    if (s.starts.empty()) return segment_start + s.shift + t;
    const auto it = std::lower_bound(s.starts.begin(), s.starts.end(), std::pair<std::uint64_t, std::uint64_t>{t, 0},
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return it == s.starts.end() ? s.starts.back().second : it->second;
}

}  // namespace

std::vector<HighlightSpan> resolve_spans(const std::vector<HighlightSpan>& spans) {
    std::vector<HighlightSpan> out;
    for (const HighlightSpan& s : spans) {
        if (s.end <= s.start) continue;
        // The usual case: after everything so far.
        if (out.empty() || s.start >= out.back().end) {
            out.push_back(s);
            continue;
        }
        // The pieces that end after this span starts; spans come mostly in order, so few.
        auto first = std::upper_bound(out.begin(), out.end(), s.start,
                                      [](std::uint64_t at, const HighlightSpan& p) { return at < p.end; });
        std::vector<HighlightSpan> keep_after;
        for (auto it = first; it != out.end(); ++it) {
            if (it->start < s.start) keep_after.push_back({it->start, s.start, it->kind, it->sub});
            if (it->end > s.end) keep_after.push_back({std::max(it->start, s.end), it->end, it->kind, it->sub});
        }
        out.erase(first, out.end());
        keep_after.push_back(s);
        std::sort(keep_after.begin(), keep_after.end(),
                  [](const HighlightSpan& a, const HighlightSpan& b) { return a.start < b.start; });
        out.insert(out.end(), keep_after.begin(), keep_after.end());
    }
    return out;
}

namespace {

// The highlighting state at `at` inside the row that has `state` at its start, for a language
// whose state follows a line: the text between is only read for the state, which the row state
// cache keeps for the next frames.
std::optional<HighlightState> state_inside_row(RowStateCache& cache, const PieceTree& tree, Language language,
                                               std::uint64_t row_start, HighlightState state, std::uint64_t at) {
    if (const auto it = cache.states.find(at); it != cache.states.end()) return it->second;
    const std::optional<std::string> left = read_row_text(tree, row_start, at);
    if (!left) return std::nullopt;
    const HighlightState carried = line_end_state(language, state, *left, false);
    if (cache.states.size() < kRowStateCacheLimit) cache.states[at] = carried;
    return carried;
}

// Resume points kept for a row lie at most this far apart where its strings allow.
constexpr std::size_t kResumeStep = 4096;
// More rows than this in the cache of resume points empty it.
constexpr std::size_t kResumeRowsLimit = 4096;
// Columns right of the last visible one whose tokens are still highlighted: a character that
// begins on screen ends within them.
constexpr std::uint32_t kHighlightTail = 8;

// The resume point at or before `target` in a row's JSON text `t`, from the nearest point kept
// for the row before it; the points found on the way are kept too.
std::size_t resume_point(std::vector<std::uint64_t>& points, std::string_view t, std::size_t target) {
    if (points.empty()) points.push_back(0);
    std::size_t from = *std::prev(std::upper_bound(points.begin(), points.end(), target));
    while (target - from > kResumeStep) {
        const std::size_t next = json_resume_point(t, from, from + kResumeStep);
        if (next == from) break;  // a string or word longer than a step: straight to the target
        points.insert(std::upper_bound(points.begin(), points.end(), next), next);
        from = next;
    }
    const std::size_t at = json_resume_point(t, from, target);
    const auto place = std::lower_bound(points.begin(), points.end(), at);
    if (place == points.end() || *place != at) points.insert(place, at);
    return at;
}

// The spans of a JSON row of a UTF-8 text, whose bytes [start, end) are the highlighter's text
// (after a byte-order mark at the start) and read without a copy: the spans that end after
// `shown`, highlighted from the resume point before it, of the tokens that begin before `until`.
// `base`: the document offset of the text's start. False when the read failed.
bool json_row_spans(std::vector<std::uint64_t>& points, const PieceTree& tree, std::uint64_t start,
                    std::uint64_t end, std::uint64_t shown, std::uint64_t until, SpanList& spans,
                    std::uint64_t& base) {
    const MaybeView bytes = tree.read_range(start, end);
    if (!bytes) return false;
    std::string_view t = bytes->as_chars();
    base = start;
    if (start == 0 && t.starts_with("\xEF\xBB\xBF")) {
        t.remove_prefix(3);
        base = 3;
    }
    const std::size_t target = shown > base ? std::size_t(std::min<std::uint64_t>(shown - base, t.size())) : 0;
    const std::size_t from = target > 0 ? resume_point(points, t, target) : 0;
    spans.clear();
    highlight_json_part(t, from, until > base ? std::size_t(until - base) : 0, &spans);
    if (target > 0) std::erase_if(spans, [&](const HighlightSpan& span) { return span.end <= target; });
    return true;
}

}  // namespace

CodeRows::CodeRows(const CodePaint* paint, Document& doc, const std::vector<VisualLine>& rows, std::uint64_t row_bytes,
                   std::uint32_t first_column, std::uint32_t columns) {
    if (!paint || paint->language.tag == LanguageTag::Plain) return;
    const PieceTree& tree = doc.tree;
    const std::vector<HighlightState> states = visible_row_states(
        doc.code_view.row_states, tree, doc.version(), paint->language, rows, paint->checkpoints);
    const bool json = paint->language.tag == LanguageTag::Json && tree.encoding().kind == EncodingKind::Utf8;
    JsonResumeCache& resume = doc.code_view.json_resume;
    if (json && (resume.version != doc.version() || resume.points.size() > kResumeRowsLimit)) {
        resume.points.clear();
        resume.version = doc.version();
    }
    rows_.resize(rows.size());
    SpanList spans;
    const auto add_pieces = [&](std::size_t i, auto document_offset_of) {
        for (const HighlightSpan& s : resolve_spans(spans)) {
            const std::uint32_t colour = s.kind == std::uint8_t(SpanKind::Column) ? paint->columns[s.sub % 6]
                                                                                   : paint->kinds[s.kind % kSpanKindCount];
            rows_[i].push_back({document_offset_of(s.start), document_offset_of(s.end), colour});
        }
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const VisualLine& row = rows[i];
        const bool cut = row.end - row.start > row_bytes;
        const std::uint64_t end = cut ? row.start + row_bytes : row.end;
        HighlightState state = i < states.size() ? states[i] : HighlightState::initial();
        if (!paint->language.carries_state()) state = HighlightState::initial();
        // A row scrolled far to the right (the end of a long minified line) needs colours only
        // from a little left of the screen. A language whose state follows a line is highlighted
        // from there, with the state the text before leaves; JSON in UTF-8 from the resume point
        // before there, and only up to a little past the screen; the others are still read from
        // the row's start, but the spans left of that point are dropped before they are resolved
        // and coloured: all of it every frame took most of the frame.
        std::uint64_t from = row.start;   // where the highlighter starts
        std::uint64_t shown = row.start;  // where colours are kept from
        if (first_column > kHighlightLead) {
            const std::optional<std::uint64_t> at = offset_at_column(tree, row.start, end, first_column - kHighlightLead);
            if (at && *at > row.start) {
                shown = *at;
                if (paint->language.carries_state()) {
                    if (const auto carried = state_inside_row(doc.code_view.row_states, tree, paint->language,
                                                              row.start, state, *at)) {
                        from = *at;
                        state = *carried;
                    }
                }
            }
        }
        if (json) {
            std::uint64_t until = end;
            if (columns != kAllColumns && std::uint64_t(first_column) + columns + kHighlightTail < UINT32_MAX)
                until = offset_at_column(tree, row.start, end, first_column + columns + kHighlightTail).value_or(end);
            std::uint64_t base = 0;
            if (json_row_spans(resume.points[row.start], tree, row.start, end, shown, until, spans, base))
                add_pieces(i, [base](std::uint64_t t) { return base + t; });
            continue;
        }
        const std::optional<SegmentText> text = segment_text(tree, from, end);
        if (!text) continue;
        spans.clear();
        const bool at_line_end = !cut && row.end == row.row.end && row.row.ending == kRowBreak;
        highlight_line(paint->language, state, text->text, at_line_end, &spans);
        if (shown > from + text->shift && text->starts.empty()) {
            const std::uint64_t kept = shown - from - text->shift;  // in the highlighter's text
            std::erase_if(spans, [&](const HighlightSpan& span) { return span.end <= kept; });
        }
        add_pieces(i, [&](std::uint64_t t) { return document_offset(*text, from, t); });
    }
}

std::optional<std::uint32_t> CodeRows::colour(std::size_t row, std::uint64_t offset) const {
    if (row >= rows_.size()) return std::nullopt;
    const std::vector<Piece>& pieces = rows_[row];
    const auto it = std::upper_bound(pieces.begin(), pieces.end(), offset,
                                     [](std::uint64_t at, const Piece& p) { return at < p.end; });
    if (it == pieces.end() || it->start > offset) return std::nullopt;
    return it->colour;
}

const std::vector<CodeRows::Piece>& CodeRows::pieces(std::size_t row) const {
    static const std::vector<Piece> kNone;
    return row < rows_.size() ? rows_[row] : kNone;
}

}  // namespace quorvel
