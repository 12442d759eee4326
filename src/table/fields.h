// Field texts, quoting and cell numbers: a field's bytes become the cell's text (decoded, quotes
// removed), a text becomes a CSV field again under one of three quoting rules, and a cell reads
// as a number. Every table feature that shows, compares, sums or writes cells goes through these,
// so they decide what counts as a number and as an empty cell everywhere.
//
// Cell reads from a document are capped at 4 MiB: an unclosed quote near the top of a huge file
// turns the rest of it into one field, and no action may read gigabytes into one string. A capped
// read gives the field's first 4 MiB (cut at a character boundary) and says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The two comma-separated rules (csv_quote, csv_quote_trimmed) are the engines' own, below the
// tables; they come with this header for the table code that writes CSV.
#include "csv_quote.h"
#include "encoding.h"
#include "file.h"
#include "table/dialect_types.h"

namespace quorvel {

class PieceTree;

inline constexpr std::uint64_t kCellReadCap = 4'194'304;
inline constexpr std::uint64_t kRecordReadCap = 4'194'304;

// The field's bytes decoded (invalid input becomes U+FFFD) with its quoting removed. A field that
// does not begin with the quote character is returned as decoded.
std::string unquote_field(const Encoding& encoding, const Dialect& dialect, std::string_view bytes);

// The text as a field of `dialect`: quoted (inner quotes doubled) when it holds CR, LF, the
// delimiter or the quote, or has white space at either end.
std::string quote_field(std::string_view text, const Dialect& dialect);
// Appends quote_field(text, dialect) to `out`.
void append_quoted_field(std::string& out, std::string_view text, const Dialect& dialect);

// The cell as a number: trimmed, only + , - . digits e E with at least one digit, a decimal
// number using the whole text; a single comma without a point is read as the decimal point.
std::optional<double> parse_number_field(std::string_view text);

// What the cell reads of one walk have met: a failed read (the walk must stop) and cells cut at
// the cap.
struct CellReads {
    bool read_failed = false;
    std::uint64_t capped = 0;  // cells read as their first kCellReadCap bytes
};

// One cell's text and whether it was cut at the cap.
struct CellText {
    std::string text;
    bool capped = false;
};

// The text of field `index` of the current record (document spans): the empty text past the last
// field; on a failed read the empty text and `reads.read_failed` set.
CellText read_field_text(const PieceTree& tree, const Dialect& dialect, const std::vector<FieldSpan>& spans,
                         std::size_t index, CellReads& reads, std::uint64_t cap = kCellReadCap);

// Reads cells of records one after another without allocating per cell where it can: a UTF-8
// field that does not start with the quote is lent straight from the document. The text stays
// valid until the next call; a reader that needs two cells at once uses two readers.
class CellReader {
public:
    CellReader(const PieceTree& tree, const Dialect& dialect, std::uint64_t cap = kCellReadCap)
        : tree_(tree), dialect_(dialect), cap_(cap) {}

    // The text of field `index` (the empty text past the last field, or on a failed read, which
    // sets `reads.read_failed`); `capped` tells whether this cell was cut at the cap.
    std::string_view text(const std::vector<FieldSpan>& spans, std::size_t index, CellReads& reads,
                          bool* capped = nullptr);
    // The same, taking the bytes from `window` (document bytes from `window_start`) when the
    // field lies inside it.
    std::string_view text(const std::vector<FieldSpan>& spans, std::size_t index, std::string_view window,
                          std::uint64_t window_start, CellReads& reads, bool* capped = nullptr);

private:
    std::string_view finish(std::string_view bytes, bool over, CellReads& reads, bool* capped);

    const PieceTree& tree_;
    Dialect dialect_;
    std::uint64_t cap_;
    std::optional<ByteView> view_;
    std::string scratch_;
};

// The texts of all fields in order; none when one could not be read (and `reads.read_failed`).
std::optional<std::vector<std::string>> collect_field_texts(const PieceTree& tree, const Dialect& dialect,
                                                            const std::vector<FieldSpan>& spans, CellReads& reads,
                                                            std::uint64_t cap = kCellReadCap);

// The document span of field `index` of the record [record_start, record_end): none when the
// record is longer than 4 MiB, the read fails or the record has fewer fields.
std::optional<FieldSpan> read_record_fields(const PieceTree& tree, const Dialect& dialect, std::size_t index,
                                            std::uint64_t record_start, std::uint64_t record_end,
                                            std::vector<FieldSpan>& spans);

}  // namespace quorvel
