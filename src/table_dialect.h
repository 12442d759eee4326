// The least of the table form that line filters and field readers need before the table engine
// proper exists: a table's dialect, the quote-aware walk over its records, and the decoding of one
// field. The walk reads the text in 4 MiB blocks and scans it in code units (2 bytes in UTF-16),
// so a quoted field may hold delimiters and line breaks and still belong to one record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "jobs.h"

namespace quorvel {

class PieceTree;

// A table's delimiter and quote (ASCII characters) and the offset where its data starts.
struct Dialect {
    char delim = ',';
    char quote = '"';
    std::uint64_t start = 0;
    friend bool operator==(const Dialect&, const Dialect&) = default;
};

// One field of a record: [start, end) of its raw bytes, quotes included.
struct FieldSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const FieldSpan&, const FieldSpan&) = default;
};

// One record: from its first byte to just after its terminator (or the walk's end for a last
// record without one), and its fields in order. The last field stops before the terminator, and
// before the CR of a CR LF terminator.
struct TableRecord {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<FieldSpan> fields;
};

// How a record walk ended.
enum class RecordWalkEnd : std::uint8_t { Done, Stopped, Cancelled, ReadFailed };

// Receives each record; answers true to go on.
using RecordVisitor = std::function<bool(const TableRecord& record)>;

// Block size of the record walk; tests shrink it so that seams fall inside fields.
inline constexpr std::uint64_t kRecordBlock = 4'194'304;

// Walks the records of [from, to) of `text` (both clamped to the text length). The cancel flag is
// read before every block, and `progress` (when given) receives each block's end.
RecordWalkEnd walk_records(const PieceTree& text, const Dialect& dialect, std::uint64_t from, std::uint64_t to,
                           const CancelFlag& cancel, const ProgressPair* progress, const RecordVisitor& visit,
                           std::uint64_t block = kRecordBlock);

// The bytes of one field decoded from the document encoding, with its quoting removed: a field
// that starts with the quote loses it and its closing quote, and a doubled quote inside becomes
// one.
std::string unquote_field(const Encoding& encoding, const Dialect& dialect, std::string_view bytes);

}  // namespace quorvel
