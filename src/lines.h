// Walking a document line by line, and finding line boundaries around any offset, without a
// line table. Everything works on the bytes of the document in its own encoding: the break
// unit is LF (CR in a CR-only document), in UTF-16 a 16-bit unit at an even absolute offset,
// and the CR of a CR LF pair belongs to the break without being one itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoding.h"
#include "error.h"
#include "jobs.h"
#include "text/tree.h"

namespace quorvel {

// Window sizes of a line walk. The defaults are the ones every caller uses; tests shrink them
// so that window seams fall inside small texts.
struct LineWalkSizes {
    std::uint64_t window = 1'048'576;     // bytes read ahead per refill
    std::uint64_t max_line = 16'777'216;  // longest piece of a line handed out at once
};

// One line, or a piece of a longer one, handed out by the reader: the absolute offset of its first byte and its bytes
// without the break (and without the CR of a CR LF break). The bytes are borrowed from the
// reader until its next call.
struct LinePiece {
    std::uint64_t offset = 0;
    std::string_view bytes;
};

// A forward walk over the lines of a text from a start offset. Lines longer than max_line come
// back in pieces of at most max_line bytes (UTF-8 pieces end before a character start); only
// the first piece starts a line. One reader per walk, used on one thread.
class LineReader {
public:
    // `start` is clamped to the text length (callers often start after a byte-order mark).
    explicit LineReader(PieceTree text, std::uint64_t start = 0, LineWalkSizes sizes = {});

    // The next line, none at the end of the text, or the I/O error "could not read the file".
    IoResult<std::optional<LinePiece>> next_line();

    // Bytes handed out so far, breaks included.
    std::uint64_t consumed() const { return consumed_; }
    const PieceTree& text() const { return text_; }

private:
    // The bytes being read: `window_`, or a view of the text (see lent_).
    std::string_view buffered() const { return lent_ ? lent_->as_chars() : std::string_view(window_); }

    PieceTree text_;
    LineWalkSizes sizes_;
    std::string window_;
    // The text's own view of the window (the mapped file, say), read in place instead of
    // copied. The next one starts at the line this one cuts; a text that gives no view is
    // copied into `window_` from there on.
    std::optional<ByteView> lent_;
    std::size_t read_pos_ = 0;
    std::string line_;
    std::string scratch_;
    std::uint64_t window_end_ = 0;
    std::uint64_t consumed_ = 0;
};

// The offset just after the first break at or after `offset`; the text length when no break
// follows; none when a read fails. Tries 4,096 bytes first, then 1 MiB windows.
std::optional<std::uint64_t> next_line_start(const PieceTree& text, std::uint64_t offset);
// The same, searched in 1 MiB windows only.
std::optional<std::uint64_t> scan_next_line_start(const PieceTree& text, std::uint64_t offset);
// The start of the line holding `offset` (an offset just after a break is its own line start);
// none when a read fails.
std::optional<std::uint64_t> scan_line_start_of(const PieceTree& text, std::uint64_t offset);
// The start of the line holding the unit just before `offset`: the line's own start from its
// middle, the previous line's start from a line start; none when a read fails.
std::optional<std::uint64_t> line_start_before(const PieceTree& text, std::uint64_t offset);
// The break to write after a line that ends at `offset`: the CR LF pair found there, else the
// single break unit of the document, encoded.
std::string line_break_before(const PieceTree& text, std::uint64_t offset);

struct FoundLineStart {
    bool found = false;
    std::uint64_t offset = 0;
};
// The exact start of 0-based line `line`: from the line numbers when they are exact, else by
// counting breaks from the text start in 16 MiB windows (the cancel flag is polled before
// each window; `progress`, when given, receives the offset reached).
FoundLineStart find_line_start(const PieceTree& text, std::uint64_t line, const CancelFlag& cancel,
                               const ProgressCounter* progress = nullptr);

// Whether the line bytes end with a CR unit in the document encoding.
bool ends_with_cr(const Encoding& encoding, std::string_view line);

}  // namespace quorvel
