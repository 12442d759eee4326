// The read-ahead of the log merge: the lines of one input after its first, in batches that are
// cut from the input in order on a reading thread and filled on filling threads, each batch on
// whichever thread is free (its lines split in the input's bytes, decoded where they are not
// UTF-8 and given their times), and handed to the merge in input order with their keys. Finding
// a line's time is most of the work of a merge and depends on the line alone; turning the
// times into keys depends on the lines before and is done in order as the merge takes a batch.
// A batch holds at most about 1 MiB of text and 16,384 lines, and few batches are ahead, so the
// memory stays bounded whatever the input's size or the length of its lines.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "log/merge_line_time.h"
#include "log/timestamp.h"
#include "text/tree.h"

namespace quorvel {

// How the merge compares times, fixed by the inputs' first lines.
struct MergeTimeRule {
    bool all_dated = true;
    bool all_zoned = true;
};

// What the key rule keeps of one input.
struct MergeKeyState {
    bool has_prev = false;
    std::int64_t prev_key = 0;
    std::int64_t day = 0;
    bool had_time = false;
};

// The key the merge orders a timed line by, from its time and the input's lines before.
std::int64_t merge_time_key(MergeKeyState& state, const Timestamp& ts, const MergeTimeRule& rule);
// The key of a line whose key does not depend on the lines before it (a dated time when every
// input is dated): what merge_time_key gives it whatever the state; false for other lines.
bool merge_key_of_line_alone(const Timestamp& ts, const MergeTimeRule& rule, std::int64_t& key);
// The state merge_time_key leaves after a line whose key did not depend on the lines before.
void merge_key_state_after(MergeKeyState& state, std::int64_t key);

// The line as UTF-8: valid UTF-8 bytes are used where they are, anything else is decoded into
// `scratch`.
std::string_view decode_merge_line(const Encoding& enc, std::string_view bytes, std::string& scratch);

// One line of a batch: its decoded text and its time key, or no key for a line without a time.
struct MergeBatchLine {
    // In one of the batch's views or in its text; null while the batch is filled for a line
    // that is then at `from` in its text, which may still move.
    const char* data = nullptr;
    std::size_t from = 0;
    std::size_t size = 0;
    bool timed = false;
    Timestamp time;        // as scanned, when timed
    std::int64_t key = 0;  // from `time` and the lines before, when timed
};

struct MergeBatch {
    std::string text;             // lines that had to be decoded
    std::vector<ByteView> views;  // spans of the input that lines point into
    std::vector<MergeBatchLine> lines;
    // Every timed line's key was found with its time (none depends on the lines before), and
    // the last of them, if any.
    bool keyed = true;
    std::optional<std::int64_t> last_key;
    std::uint64_t consumed = 0;    // bytes of the input read up to the end of this batch
    bool end = false;              // the input ends after these lines
    std::optional<IoError> error;  // reading failed after these lines

    // The text of a line of a filled batch.
    static std::string_view line_text(const MergeBatchLine& l) { return {l.data, l.size}; }
    void clear();
};

// Inputs that get threads of their own; beyond that the merge reads them itself, one batch at a
// time.
inline constexpr std::size_t kMergeMaxReadThreads = 8;

// The filling threads each input gets besides its reading thread.
std::size_t merge_fill_threads_per_input(std::size_t inputs);

// The batches of one input from `pos` (a line start), with their keys.
class MergeReadAhead {
public:
    // `state` is the input's key state after its first line.
    MergeReadAhead(const PieceTree& text, std::uint64_t pos, MergeKeyState state, MergeTimeRule rule);
    ~MergeReadAhead();
    MergeReadAhead(const MergeReadAhead&) = delete;
    MergeReadAhead& operator=(const MergeReadAhead&) = delete;

    // A reading thread and up to `fillers` filling threads (with none, the reading thread fills
    // the batches itself); false when not even the reading thread could be had, and the batches
    // are then read and filled on demand on the merge's thread.
    bool start_threads(std::size_t fillers);

    // The next batch (the old one is handed back for reuse). Called on the merge's thread only,
    // never again after a batch that ends the input or holds an error.
    void next(MergeBatch& batch);

    // The key state after the batches taken so far.
    const MergeKeyState& state() const { return state_; }

    void stop();

    // The lines of [start, stop) (line starts, or the start of a piece of a very long line) in
    // a batch of their own; stops early at a full batch and leaves the rest of the span to a
    // batch after it. Each thread that fills batches has one.
    class Filler {
    public:
        Filler(const PieceTree& text, MergeTimeRule rule) : text_(text), rule_(rule) {}
        // The offset the rest of the span starts at when the batch was full before `stop`.
        std::optional<std::uint64_t> fill(MergeBatch& batch, std::uint64_t start, std::uint64_t stop, bool last);

    private:
        template <class Add>
        bool split_held_span(MergeBatch& batch, std::uint64_t start, std::uint64_t stop, Add& add);

        const PieceTree& text_;
        MergeTimeRule rule_;
        std::string scratch_;
        LineTimeCache cache_;
    };

private:
    struct Span {
        std::uint64_t start = 0;
        std::uint64_t stop = 0;
        bool last = false;  // the input ends at `stop`
    };
    struct Slot {
        MergeBatch batch;
        Span span;
        bool taken = false;   // a thread fills it
        bool filled = false;  // its lines and times are there
    };

    // The next span of about a batch's size from `cut_`, ending at a line start; none once the
    // input is cut to its end.
    IoResult<std::optional<Span>> cut();
    // Fills `batch` with the span's lines; a span it could not hold whole is left in `rest`.
    void fill_guarded(Filler& filler, MergeBatch& batch, const Span& span, std::optional<Span>& rest);
    void read_loop();
    void fill_loop();
    MergeBatch spare_batch();  // under the lock

    const PieceTree& text_;
    std::uint64_t cut_;  // where the next span starts; only the reading thread (or the merge) moves it
    MergeKeyState state_;  // the merge's own: only the merge's thread touches it
    MergeTimeRule rule_;
    Filler own_filler_;             // for batches filled on demand
    std::optional<Span> own_rest_;  // the rest of a span filled on demand
    std::mutex mutex_;
    // The merge and the reader wait on `changed_`; the filling threads on `fill_wanted_`.
    std::condition_variable changed_;
    std::condition_variable fill_wanted_;
    std::list<Slot> slots_;  // in input order; a slot stays where it is until the merge takes it
    std::vector<MergeBatch> free_;
    std::size_t ahead_;
    bool fill_while_reading_ = true;
    bool read_done_ = false;
    bool stopping_ = false;
    std::vector<ScopedWorker> fillers_;
    std::optional<ScopedWorker> reader_;
};

}  // namespace quorvel
