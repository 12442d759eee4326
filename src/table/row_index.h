// The row index: one state byte per 64 KiB block of a table document, so that the table view
// finds the record holding any offset, and the record after any record, without scanning from
// the top (a quoted field may hold line breaks, so the bytes around an offset cannot tell). Built
// by a background job per document version and dialect, published in parts while it grows, and
// immutable once published.
//
// State byte of block k (offset k * 65,536): bits 0-1 the quote state before the block's first
// byte; bit 2 a record starts exactly at the block start; bit 3 a record starts inside the block.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "jobs.h"
#include "table/dialect_types.h"
#include "table/quote_machine.h"
#include "table/walk.h"

namespace quorvel {

class PieceTree;

inline constexpr unsigned kRowIndexBlockShift = 16;
inline constexpr std::uint64_t kRowIndexBlock = std::uint64_t{1} << kRowIndexBlockShift;
inline constexpr std::uint8_t kBlockRecordAtStart = 4;
inline constexpr std::uint8_t kBlockRecordInside = 8;
inline constexpr std::uint64_t kRowIndexPublishEvery = 67'108'864;

enum class RowStatus : std::uint8_t {
    Cut = 0,           // no terminator before the read limit or the text end: the row is cut there
    Ended = 1,         // the row ended at a record terminator
    NoRow = 2,         // past the text end, or a failed read in record_at
    ReadFailed = 255,  // a failed read in next_record
};

struct TableRow {
    std::uint64_t start = 0;
    std::uint64_t text_end = 0;  // before the terminator (and a CR before an LF terminator)
    std::uint64_t next = 0;      // where the following row starts
    bool at_record_start = false;
    RowStatus status = RowStatus::NoRow;
    friend bool operator==(const TableRow&, const TableRow&) = default;
};

// The quote state after a range, whether a record start was seen, and the last one.
struct ResumedState {
    QuoteState state = QuoteState::FieldStart;
    bool seen_start = false;
    std::uint64_t last_start = 0;
};

struct RowIndex {
    std::vector<std::uint8_t> states;
    Dialect dialect;
    std::uint64_t data_start = 0;
    std::uint64_t covered = 0;
    bool complete = false;
    bool multiline = false;  // some quoted field holds a record terminator

    // The start of the record holding `offset`; none on a failed read.
    std::optional<std::uint64_t> record_start_before(const PieceTree& tree, std::uint64_t offset) const;
    // The row holding `offset`.
    TableRow record_at(const PieceTree& tree, std::uint64_t offset) const;
    // The row after `row`.
    TableRow next_record(const PieceTree& tree, const TableRow& row) const;

private:
    // The quote state at `offset`, resumed from its block's state (or the data start).
    std::optional<ResumedState> state_at(const PieceTree& tree, std::uint64_t offset) const;
    std::uint64_t scan_block_start(std::uint64_t offset) const;
};

// The document's current index: the job swaps it, readers take a reference.
class RowIndexSlot {
public:
    std::shared_ptr<const RowIndex> load() const {
        std::lock_guard lock(mutex_);
        return index_;
    }
    void store(std::shared_ptr<const RowIndex> index) {
        std::lock_guard lock(mutex_);
        index_ = std::move(index);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const RowIndex> index_ = std::make_shared<const RowIndex>();
};

// The row index of one table tab: the slot the `csv-records` job fills, its stop flag, and the
// text version and dialect it is built for.
struct RowIndexJob {
    std::shared_ptr<RowIndexSlot> index = std::make_shared<RowIndexSlot>();
    CancelFlag cancel;
    std::uint64_t version = 0;
    Dialect dialect;
};

// Sizes of a build; tests shrink them to put seams into small texts.
struct RowIndexTuning {
    std::uint64_t window = kWalkWindow;
    std::uint64_t publish_every = kRowIndexPublishEvery;
};

// The body of the "csv-records" job: scans the whole text and publishes into `slot` every
// 64 MiB and at the end. Done, Cancelled or ReadFailed (the slot keeps what was last published).
WalkOutcome build_row_index(const PieceTree& tree, const Dialect& dialect, const CancelFlag& cancel,
                            const ProgressPair* progress, RowIndexSlot& slot, const RepaintNotifier& repaint,
                            const RowIndexTuning& tuning = {});

// Starts the "csv-records" job on a snapshot; the returned flag cancels it.
CancelFlag start_row_index_job(const PieceTree& snapshot, const Dialect& dialect, std::shared_ptr<RowIndexSlot> slot,
                               RepaintNotifier repaint);

// Runs the quote machine over [from, to) from `state`; none on a failed read.
std::optional<ResumedState> resume_quote_state(const PieceTree& tree, std::uint8_t delim, std::uint8_t quote,
                                               std::uint64_t from, std::uint64_t to, QuoteState state,
                                               bool at_record_start);

// Reads one row from `start` in quote state `state`, at most to about two block starts on.
TableRow read_record_at(const PieceTree& tree, std::uint8_t delim, std::uint8_t quote, std::uint64_t start,
                        QuoteState state, bool known_record_start);

// From `offset`: to the next character boundary, then past at most two line-break units. The
// offset reached and whether it is still before the text end.
std::pair<std::uint64_t, bool> advance_in_record(const PieceTree& tree, std::uint64_t offset);

}  // namespace quorvel
