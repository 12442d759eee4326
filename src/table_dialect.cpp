/*
 * Splits delimited text into records and fields without copying the text, then decodes single
 * fields on request. walk_records reads block by block and runs a small state machine over the
 * code units; its state outlives each block, so a seam may fall anywhere in a field. It passes the
 * visitor byte offsets with the quotes still included. unquote_field takes the bytes of one such
 * span and applies matching quote rules to the decoded text.
 */
#include "table_dialect.h"

#include <algorithm>

#include "text/tree.h"

namespace quorvel {
namespace {

enum class FieldState : std::uint8_t { Start, Unquoted, Quoted, QuoteSeen };

// The code unit at `p` of `bytes` (1 byte, or 2 bytes in the document's byte order).
std::uint32_t unit_at(std::string_view bytes, std::size_t p, EncodingKind kind) {
    // Whole units are compared, so half of a UTF-16 character cannot pass for a delimiter: the
    // little-endian bytes 2C 01 give 0x012C, not the comma 0x2C.
    const auto lo = static_cast<unsigned char>(bytes[p]);
    if (kind == EncodingKind::Utf16Le) return lo | (static_cast<unsigned char>(bytes[p + 1]) << 8);
    if (kind == EncodingKind::Utf16Be) return (lo << 8) | static_cast<unsigned char>(bytes[p + 1]);
    return lo;
}

}  // namespace

// The walk starts outside quotes, so `from` should be the start of a record; beginning inside a
// quoted field would swap quoted and unquoted text.
RecordWalkEnd walk_records(const PieceTree& text, const Dialect& dialect, std::uint64_t from, std::uint64_t to,
                           const CancelFlag& cancel, const ProgressPair* progress, const RecordVisitor& visit,
                           std::uint64_t block) {
    const Encoding& enc = text.encoding();
    const std::uint64_t unit = enc.unit();
    to = std::min(to, text.len());
    from = std::min(from, to);
    if (unit == 2) {
        // UTF-16 units start at even offsets, so the start is rounded up and the block size down;
        // otherwise each unit would join halves of two characters.
        from = (from + 1) & ~std::uint64_t{1};
        if (from > to) from = to;
        block = std::max<std::uint64_t>(2, block & ~std::uint64_t{1});
    }
    // A block of zero would never advance the walk.
    block = std::max<std::uint64_t>(block, unit);
    const std::uint32_t delim = static_cast<unsigned char>(dialect.delim);
    const std::uint32_t quote = static_cast<unsigned char>(dialect.quote);
    const std::uint32_t terminator = enc.cr_only ? 0x0D : 0x0A;
    const bool lf_lines = !enc.cr_only;

    TableRecord record;
    record.start = from;
    FieldState state = FieldState::Start;
    std::uint64_t field_start = from;
    bool prev_was_cr = false;  // the unit before the current one is a CR (for CR LF ends)
    bool pending = false;      // units seen since the last terminator

    std::uint64_t pos = from;
    while (pos + unit <= to) {
        // The flag is read once per block, so records of the current block still reach the visitor
        // after cancellation.
        if (cancel.is_set()) return RecordWalkEnd::Cancelled;
        const std::uint64_t block_end = std::min(to, pos + block);
        const MaybeView view = text.read_range(pos, block_end);
        if (!view) return RecordWalkEnd::ReadFailed;
        const std::string_view bytes = view->as_chars();
        for (std::size_t k = 0; k + unit <= bytes.size(); k += unit) {
            const std::uint64_t at = pos + k;
            const std::uint32_t u = unit_at(bytes, k, enc.kind);
            pending = true;
            const bool outside = state != FieldState::Quoted;
            if (outside && u == terminator) {
                std::uint64_t field_end = at;
                // In "a,b\r\n" at offset 0 the LF is at 4 and the CR at 3, so the second field is
                // [2, 3) while the record ends at 5.
                if (lf_lines && prev_was_cr && at - unit >= field_start) field_end = at - unit;
                record.fields.push_back({field_start, field_end});
                record.end = at + unit;
                // The same record object is reused for the next record, so a visitor must copy
                // whatever it wants to keep.
                if (!visit(record)) return RecordWalkEnd::Stopped;
                record.fields.clear();
                record.start = at + unit;
                field_start = at + unit;
                state = FieldState::Start;
                pending = false;
                prev_was_cr = false;
                continue;
            }
            if (outside && u == delim) {
                record.fields.push_back({field_start, at});
                field_start = at + unit;
                state = FieldState::Start;
            } else if (u == quote) {
                // A quote opens a field only at its start; within unquoted text it is an ordinary
                // character. In "a""b" the second quote leads to QuoteSeen and the third back to
                // Quoted, so the pair does not end the field.
                state = (state == FieldState::Start || state == FieldState::QuoteSeen) ? FieldState::Quoted
                        : state == FieldState::Quoted                                 ? FieldState::QuoteSeen
                                                                                      : FieldState::Unquoted;
            } else if (state == FieldState::Start || state == FieldState::QuoteSeen) {
                state = FieldState::Unquoted;
            }
            prev_was_cr = u == 0x0D;
        }
        pos = block_end;
        if (progress) progress->done.store(block_end);
    }
    // Text that ends with a terminator yields no extra empty record, whereas "a," yields two
    // fields, the second one empty.
    if (!pending) return RecordWalkEnd::Done;
    record.fields.push_back({field_start, to});
    record.end = to;
    return visit(record) ? RecordWalkEnd::Done : RecordWalkEnd::Stopped;
}

std::string unquote_field(const Encoding& encoding, const Dialect& dialect, std::string_view bytes) {
    const std::string text = encoding.decode_to_string(bytes);
    const char q = dialect.quote;
    if (text.empty() || text.front() != q) return text;
    std::string out;
    out.reserve(text.size());
    bool inside = true;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (inside && c == q) {
            if (i + 1 < text.size() && text[i + 1] == q) {
                out.push_back(q);
                ++i;
            } else {
                // Text after the closing quote is kept as it stands, later quotes included: "a"b"c
                // becomes ab"c. If the closing quote is missing, everything after the opening one
                // is returned.
                inside = false;
            }
            continue;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace quorvel
