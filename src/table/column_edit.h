// Column editing of plain text: the same text, or a number that grows from line to line, put at
// one display column of every line, optionally replacing the characters between two columns.
// `column_edit_document` streams a document once, line by line, into an output writer (the save
// path turns that into a temporary file that replaces the document's file), so files of any size
// can be filled; `format_column_number` makes the text of one line and serves the in-memory fill
// of a block as well.
//
// Columns are display columns counted from 0: TAB runs to the next multiple of 4, control
// characters and U+FFFD take 1 column, wide characters 2, combining marks 0 (they stay with the
// character before them).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "encoding.h"
#include "error.h"
#include "file/save.h"
#include "jobs.h"
#include "lines.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

// Numbers first, first + step, first + 2 × step, …, each written with at least `width` digits
// (zeros on the left; a minus sign is not counted), in lower-case hexadecimal when `hex` is set.
struct NumberSequence {
    std::int64_t first = 0;
    std::int64_t step = 1;
    std::uint32_t width = 0;  // 0 to kMaxNumberWidth
    bool hex = false;
    friend bool operator==(const NumberSequence&, const NumberSequence&) = default;
};

// The same UTF-8 text on every line.
struct FixedText {
    std::string text;
    friend bool operator==(const FixedText&, const FixedText&) = default;
};

using ColumnFill = std::variant<NumberSequence, FixedText>;

inline constexpr std::uint32_t kMaxNumberWidth = 64;
// Lines filled between two looks at the cancel flag and two progress stores.
inline constexpr std::uint64_t kColumnEditCheckLines = 4'096;

// The UTF-8 text of line `n` (0 for the first filled line): the text itself, or the number
// first + n × step, both operations saturating at the limits of signed 64-bit.
std::string format_column_number(const ColumnFill& fill, std::uint64_t n);

// The byte position in `line` (bytes of one line in `encoding`, without its break) of display
// column `column`: the start of the first character of non-zero width that begins at or after
// the column; a character that spans the column goes to its nearer side (a tie goes before it);
// the line's end when the line is shorter.
std::size_t column_byte_position(const Encoding& encoding, std::string_view line, std::uint64_t column);

enum class ColumnEditFailureKind : std::uint8_t { Cancelled, ReadFailed, WriteFailed };

struct ColumnEditFailure {
    ColumnEditFailureKind kind = ColumnEditFailureKind::ReadFailed;
    std::string message;          // empty when cancelled
    std::optional<IoError> io;    // the reader's or the writer's error
};

// Where the fill goes: columns [from, to) of each line are replaced by it; when `to` is not
// beyond `from` nothing is removed and the fill is inserted at `from`.
struct ColumnFillEdit {
    std::uint64_t start = 0;  // lines that start here or later are filled
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    ColumnFill fill;
};

// Writes the document into `out`: its bytes before the start unchanged (a byte-order mark, the
// lines before the start, the part after the start of a line it cuts), then every line that
// starts at or after the start with the fill of its number put at its columns, its own line
// break kept (a last line without one gets none). A line longer than the line reader's piece
// size is filled once, at its columns, and its other pieces are copied. The cancel flag is read
// and progress done (total = the text length) set every 4,096 filled lines. Returns the number
// of lines filled. On a failure the output is incomplete and the caller discards it.
std::expected<std::uint64_t, ColumnEditFailure> column_edit_document(const PieceTree& doc, const ColumnFillEdit& edit,
                                                                     const ByteWriter& out, const CancelFlag& cancel,
                                                                     const ProgressPair* progress = nullptr,
                                                                     LineWalkSizes sizes = {});

// The save operation that writes the column edit into the save path's temporary file (numbers:
// lines filled).
EngineSave column_edit_save_op(ColumnFillEdit edit, LineWalkSizes sizes = {});

}  // namespace quorvel
