// The piece tree: the text of one document as an ordered sequence of pieces, each a byte range
// of the opened file or of the document's add buffer. Opening a file of any size makes one piece
// and reads nothing; an edit replaces a short run of pieces. The pieces live in a two-level tree:
// a list of leaves of 128 to 512 pieces and, beside it, the leaf start index (one entry per leaf
// plus one) that turns a byte offset, a line number or a piece number into a leaf by binary
// search.
//
// Every piece carries its count of line breaks, so line numbers are answered without reading.
// Counts of inserted bytes are exact at once; counts of file ranges come from the line index and
// stay estimates until the indexer has passed that part of the file (refresh_counts, once per
// frame, turns them exact).
//
// Every part is shared and copied on write. A copy of the tree (snapshot) costs a few reference
// counts and never observes a later edit of the original: edits copy what they change. The
// document's own tree is changed only on the interface thread; workers read snapshots.
//
// Conventions: positions are byte offsets in the document's own encoding (a byte-order mark is
// part of the text); ranges are half-open and clamped to the text length; lines are 0-based and
// a text with b breaks has b + 1 lines. A line break is LF, or CR in a CR-only document; in
// UTF-16 a 16-bit unit at an even offset of its own buffer; a CR LF pair counts once, at its LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "error.h"
#include "file.h"
#include "index.h"
#include "jobs.h"
#include "text/addbuf.h"
#include "text/buffer.h"
#include "text/edit.h"
#include "text/piece.h"

namespace quorvel {

// A line-break count of a range and whether it is exact (else an estimate).
struct BreakCount {
    std::uint64_t count = 0;
    bool exact = false;
    friend bool operator==(const BreakCount&, const BreakCount&) = default;
};

// A new break count for one piece (PieceTree::set_piece_counts).
struct PieceCountUpdate {
    std::uint64_t number = 0;  // global piece number
    std::uint64_t breaks = 0;
    bool counted = false;
};

// Answers about lines; `exact` is false when they rest on estimates of the unfinished index.
struct LineTotal {
    std::uint64_t lines = 0;
    bool exact = false;
    friend bool operator==(const LineTotal&, const LineTotal&) = default;
};
struct LineStart {
    std::uint64_t offset = 0;
    bool exact = false;
    friend bool operator==(const LineStart&, const LineStart&) = default;
};
struct LineNumber {
    std::uint64_t line = 0;
    bool exact = false;
    friend bool operator==(const LineNumber&, const LineNumber&) = default;
};

class PieceTree {
public:
    // An empty text over no file (no source, no line index, UTF-8).
    PieceTree();

    // ---- Building -------------------------------------------------------------------------

    // The text of an opened file: one piece over the whole file (its byte-order mark included),
    // counted at once when the range is small or already indexed, else estimated; no leaves for
    // an empty file. Reads through the source's cache (direct clear).
    static PieceTree open(SharedSource source, SharedLineIndex line_index, Encoding encoding,
                          LeafLimits limits = {});
    // A copy for a job on another thread: shares every part, reads the file directly.
    PieceTree snapshot() const;
    // A copy sharing the add buffer and the pieces, with a new source and line index and the
    // same direct flag.
    PieceTree with_source_and_index(SharedSource source, SharedLineIndex line_index) const;
    // The leaves, leaf start index and counted prefix of a piece sequence.
    static TreeParts from_pieces(const std::vector<Piece>& pieces, LeafLimits limits = {});

    // ---- Lookups ----------------------------------------------------------------------------

    // The piece holding `offset`; an offset on a seam belongs to the piece that starts there, an
    // offset at or past the end gives the last piece. None for an empty text.
    std::optional<PieceCursor> piece_at_byte(std::uint64_t offset) const;
    // The piece holding the line-th break (line 0: the first piece); past the last break, the
    // last piece. None for an empty text.
    std::optional<PieceCursor> piece_at_line(std::uint64_t line) const;
    // Copy of piece n; n must be below piece_count().
    Piece piece_by_number(std::uint64_t n) const;
    // (leaf number, index in leaf) of global piece n; n must be below piece_count().
    std::pair<std::size_t, std::size_t> leaf_of_piece(std::uint64_t n) const;

    std::uint64_t len() const { return leaf_starts_->back().byte_start; }
    bool is_empty() const { return len() == 0; }
    std::uint64_t piece_count() const { return leaf_starts_->back().piece_start; }
    // Line breaks of the whole text (exact when counted_prefix() == piece_count()).
    std::uint64_t break_total() const { return leaf_starts_->back().break_start; }

    // ---- Changing ---------------------------------------------------------------------------

    // Replaces the `count` pieces from global number `first` on by `new_pieces`; the only
    // operation that changes the pieces. first + count beyond the total is an internal error.
    void replace_pieces(std::uint64_t first, std::uint64_t count, const std::vector<Piece>& new_pieces);

    // ---- Counts -----------------------------------------------------------------------------

    // Line breaks in the file range [offset, offset + len): read and counted when small, from
    // the line index when both ends are indexed, read when at most 1 MiB, else estimated.
    BreakCount count_breaks_in_range(std::uint64_t offset, std::uint64_t len) const;
    // Up to `max` pieces whose count is an estimate, with their global numbers, in order.
    std::vector<std::pair<std::uint64_t, Piece>> uncounted_pieces(std::size_t max) const;
    // Writes new counts; updates are in ascending piece order.
    void set_piece_counts(const std::vector<PieceCountUpdate>& updates);
    // Recounts up to `max` estimated pieces; whether any piece changed.
    bool refresh_counts(std::size_t max);

    // ---- Edits and undo records --------------------------------------------------------------

    // Replaces [start, end) by `bytes` (in the document encoding), applies the change and returns
    // its undo record. end is clamped to the length and start to end.
    PieceEdit replace(std::uint64_t start, std::uint64_t end, std::string_view bytes);
    // Applies a record forward (edit, redo) or backward (undo).
    void apply_edit(const PieceEdit& edit, bool forward);
    // Inserts a run of existing pieces at a text offset, applies it and returns the record.
    PieceEdit insert_pieces(std::uint64_t offset, const std::vector<Piece>& pieces);
    // Copies of the pieces covering [a, min(b, len)), the edge pieces cut to the range.
    std::vector<Piece> pieces_in_range(std::uint64_t a, std::uint64_t b) const;
    // A piece over part of a buffer with its breaks counted (add bytes exactly; file ranges by
    // count_breaks_in_range).
    Piece sub_piece(bool from_add, std::uint64_t offset, std::uint64_t len) const;

    // ---- Batched edits and restored texts ---------------------------------------------------

    // The complete new text after `edits` (ascending, not overlapping; an edit that starts before
    // the previous one ended starts where it ended; ends past the text are clamped). Reads only
    // this tree, which may be a snapshot.
    EditBatch build_batch(const std::vector<BatchEdit>& edits) const;
    // Appends to `out` the pieces covering [a, b), walking forward from the walker's place.
    void push_pieces_in_range(PieceWalker& walker, std::uint64_t a, std::uint64_t b, std::vector<Piece>& out) const;
    // Installs a batch built on this very text and returns the swap record. A batch built on
    // another add buffer is an internal error ("batch built on another add buffer").
    PieceEdit apply_batch(EditBatch batch);
    // A text rebuilt from a recovery journal's pieces over the reopened file and its saved add
    // bytes; none when a piece is empty or does not fit the file or the bytes.
    static std::optional<PieceTree> restore_pieces(SharedSource source, SharedLineIndex line_index,
                                                   Encoding encoding, const std::vector<SavedPiece>& saved,
                                                   std::string add_bytes, LeafLimits limits = {});

    // ---- Reading the text --------------------------------------------------------------------

    // [a, min(b, len)): lent without copying when it lies in one piece and the source can lend
    // it, else one owned copy; none (the read error) when any file bytes could not be had.
    MaybeView read_range(std::uint64_t a, std::uint64_t b) const;
    // Owned bytes of [a, b) clamped, or none.
    std::optional<std::string> read_vec(std::uint64_t a, std::uint64_t b) const;
    // Copies [a, b) clamped into the front of `buffer`, growing it with zeros when shorter
    // (never shrinking it). Returns (ok, n): n bytes of the range.
    std::pair<bool, std::size_t> read_into(std::uint64_t a, std::uint64_t b, std::string& buffer) const;
    // Fills `destination` with [offset, offset + size): false when the range leaves the text or a
    // read fails.
    bool copy_range(std::uint64_t offset, std::span<char> destination) const;
    // Calls `callback` with [a, b) in 4 MiB windows; the callback's error ends the walk and is
    // returned; a failed read gives "Could not read the document".
    IoStatus for_each_chunk(std::uint64_t a, std::uint64_t b,
                            const std::function<IoStatus(std::string_view)>& callback) const;
    // Writes [a, b) in 16 MiB steps of 4 MiB windows. Before each step a set cancel flag ends it
    // (cancelled); after each step its length is added to `progress`. A write error is returned
    // as it is; a failed read gives "Could not read the document".
    IoResult<WriteDone> write_range(std::uint64_t a, std::uint64_t b, const ByteWriter& output,
                                    const CancelFlag* cancel = nullptr,
                                    const ProgressCounter* progress = nullptr) const;
    // The recovery writer: 4 MiB windows, the cancel flag read before each and the absolute
    // offset reached stored in `progress` after each. False when a window could not be read; on
    // a cancel or a write failure sets `stop` and returns true (the error is not passed on).
    bool write_range_for_recovery(std::uint64_t a, std::uint64_t b, const ByteWriter& output,
                                  const CancelFlag& cancel, const ProgressCounter* progress, bool& stop) const;
    // The adapter writer: writes [a, b) to `output`, which keeps a write error. False when a read
    // failed; true otherwise (also after a write error, kept in the output).
    bool write_range_kept(std::uint64_t a, std::uint64_t b, KeptErrorWriter& output) const;
    // Writes [a, b) to `output` decoded to UTF-8 (unchanged when `raw`), characters cut by a
    // window seam held back and decoded whole. False when a read failed.
    bool decode_range_into(std::uint64_t a, std::uint64_t b, KeptErrorWriter& output, bool raw) const;
    // Feeds [a, b) in 4 MiB windows to a line-break converting writer, adding each window's
    // length to `total`. False when a read failed.
    bool write_converted(std::uint64_t a, std::uint64_t b, KeptErrorWriter& converter, std::uint64_t& total) const;
    // Counts the breaks of [a, b) by reading (never the line index) with `encoding`'s rules into
    // `counter`. False at the first failed read (the counter keeps what was counted).
    bool count_breaks_scan(std::uint64_t a, std::uint64_t b, std::uint64_t& counter, const Encoding& encoding) const;

    // The offset after the character at p (the length at or past the end; one unit on a read
    // failure).
    std::uint64_t next_char_offset(std::uint64_t p) const;
    // The offset of the character before p (0 at the start; one unit back on a read failure).
    std::uint64_t prev_char_offset(std::uint64_t p) const;
    // p moved forward to a character start (UTF-16: first made even), at most the length.
    std::uint64_t char_boundary_at(std::uint64_t p) const;

    // ---- Line numbers --------------------------------------------------------------------------

    // Number of lines (breaks + 1); an unedited file not yet indexed gives an estimate.
    LineTotal line_count() const;
    // Where 0-based line n starts; none when the line lies beyond the end (and that is known) or
    // the text is empty and n > 0.
    std::optional<LineStart> line_start(std::uint64_t n) const;
    // The 0-based line holding offset p (the breaks before it).
    LineNumber line_of_offset(std::uint64_t p) const;

    // ---- Parts -----------------------------------------------------------------------------------

    const AddBuffer& add() const { return add_; }
    const SharedLeaves& leaves() const { return leaves_; }
    const SharedLeafStarts& leaf_starts() const { return leaf_starts_; }
    std::uint64_t counted_prefix() const { return counted_prefix_; }
    TreeParts parts() const { return {leaves_, leaf_starts_, counted_prefix_}; }
    const SharedSource& source() const { return source_; }
    const SharedLineIndex& line_index() const { return line_index_; }
    const Encoding& encoding() const { return encoding_; }
    bool direct() const { return direct_; }
    LeafLimits leaf_limits() const { return limits_; }
    // Every piece in order (inspection for tests and the recovery journal).
    std::vector<Piece> pieces() const;

private:
    void install(const TreeParts& parts);
    void reindex_from_leaf(std::size_t k);
    std::size_t leaf_for(std::uint64_t target, int by) const;
    PieceCursor cursor_in_leaf(std::size_t leaf, std::size_t index) const;
    LineIndex* index_ptr() const { return line_index_.get(); }
    // Reads file bytes [a, b) through the source with this tree's direct flag.
    MaybeView read_file(std::uint64_t a, std::uint64_t b) const;
    std::optional<std::uint64_t> index_line_at(std::uint64_t offset) const;
    std::optional<std::uint64_t> index_line_start(std::uint64_t line) const;
    std::uint64_t estimate_line(std::uint64_t file_offset) const;
    std::uint64_t estimate_line_start(std::uint64_t line) const;
    std::uint64_t count_add_breaks(std::uint64_t offset, std::uint64_t len) const;
    std::pair<Piece, Piece> split_piece(const PieceCursor& c, std::uint64_t rel) const;
    bool copy_piece_part(const Piece& piece, std::uint64_t from, std::uint64_t len, char* out) const;

    AddBuffer add_;
    SharedLeaves leaves_;
    SharedLeafStarts leaf_starts_;
    std::uint64_t counted_prefix_ = 0;
    SharedSource source_;
    SharedLineIndex line_index_;
    Encoding encoding_;
    bool direct_ = false;
    LeafLimits limits_;
};

}  // namespace quorvel
