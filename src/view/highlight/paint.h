// What the text view needs to paint highlighted rows: the language, the checkpoints, the colour
// of every span kind (and of the six table-column colours), the code look's view colours, and
// the indent guides' colour. The caller fills it from the themes each frame; CodeRows turns the
// visible rows into coloured byte ranges.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "text/rows.h"
#include "view/highlight/span.h"

namespace quorvel {

class Document;
struct HighlightCheckpoints;

struct CodePaint {
    Language language;
    const HighlightCheckpoints* checkpoints = nullptr;  // the tab's list when it fits its version and language
    std::array<std::uint32_t, kSpanKindCount> kinds{};  // packed colours by SpanKind
    std::array<std::uint32_t, 6> columns{};              // Column spans, by column number mod 6
    // The code look's view colours; none: the interface's.
    std::optional<std::uint32_t> background;
    std::optional<std::uint32_t> text;
    bool guides = false;  // draw indent guides (code languages)
    std::uint32_t guide_colour = 0;
};

// Columns left of the first visible one that are still highlighted, so that a token cut by the
// screen's left edge keeps its colour.
inline constexpr std::uint32_t kHighlightLead = 256;

// Every column of a row is shown (CodeRows).
inline constexpr std::uint32_t kAllColumns = UINT32_MAX;

// The colours of one frame's visible rows.
class CodeRows {
public:
    CodeRows() = default;
    // Highlights at most `row_bytes` bytes of each row: a line is highlighted from left to right,
    // so its visible part needs only the text up to a little past the last visible column. With
    // the view scrolled to `first_column`, a row's colours are kept from kHighlightLead columns
    // left of it on; a language whose state follows a line is highlighted from there, the text
    // before only carrying the state, and JSON in UTF-8 from a resume point near there (kept
    // for the next frames). A JSON row shows `columns` columns: its tokens that begin past them
    // are not coloured.
    CodeRows(const CodePaint* paint, Document& doc, const std::vector<VisualLine>& rows, std::uint64_t row_bytes,
             std::uint32_t first_column = 0, std::uint32_t columns = kAllColumns);
    // The colour of the byte at `offset` of visible row `row`; none for plain text.
    std::optional<std::uint32_t> colour(std::size_t row, std::uint64_t offset) const;

    struct Piece {
        std::uint64_t start = 0, end = 0;  // document offsets
        std::uint32_t colour = 0;
    };
    // A row's spans as ordered, non-overlapping document ranges (a later span wins where spans
    // overlap), for tests.
    const std::vector<Piece>& pieces(std::size_t row) const;

private:
    std::vector<std::vector<Piece>> rows_;
};

// The spans of a text as ordered, non-overlapping ranges; where spans overlap the later wins.
std::vector<HighlightSpan> resolve_spans(const std::vector<HighlightSpan>& spans);

}  // namespace quorvel
