#include "view/highlight/hl_index.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "app/document/tab_views.h"
#include "jobs/thread_names.h"
#include "lines.h"
#include "text/rows.h"
#include "view/highlight/line_state.h"
#include "view/highlight/row_states.h"

namespace quorvel {

namespace {

void publish(HighlightCheckpoints& slot, std::vector<HighlightCheckpoint> list, bool complete) {
    std::lock_guard lock(slot.mutex);
    slot.checkpoints.swap(list);
    slot.complete = complete;
}

inline constexpr std::uint64_t kWindow = 1 << 20;

// Rows of a UTF-8 text out of one large read: a row that starts a line and whose line break
// lies within 64 KiB is the same row `row_at` gives, without a read of its own.
class RowWindow {
public:
    RowWindow(const PieceTree& text) : text_(text), on_(text.encoding().kind == EncodingKind::Utf8 && !text.encoding().cr_only) {}
    bool on() const { return on_; }

    // The row at line start `a` (not 0), or none when the general reader must take it.
    std::optional<TextRow> row(std::uint64_t a) {
        if (!on_ || a == 0 || a >= text_.len()) return std::nullopt;
        if (!have_ || a < start_ || a + kHighlightBlock + 1 > start_ + view_.size()) {
            const std::uint64_t end = std::min(text_.len(), a + kWindow);
            MaybeView read = text_.read_range(a, end);
            have_ = read.has_value();
            if (!have_) return std::nullopt;
            view_ = std::move(*read);
            start_ = a;
        }
        const std::string_view bytes = view_.as_chars();
        const std::size_t from = std::size_t(a - start_);
        const std::size_t until = std::min<std::size_t>(bytes.size(), from + kHighlightBlock);
        const void* lf = std::memchr(bytes.data() + from, '\n', until - from);
        if (!lf) return std::nullopt;
        const std::uint64_t at = start_ + std::uint64_t(static_cast<const char*>(lf) - bytes.data());
        TextRow r{a, at, at + 1, 1, kRowBreak};
        if (at > a && bytes[std::size_t(at - 1 - start_)] == '\r') r.end = at - 1;
        return r;
    }
    // The window's bytes from `a`, which a row it gave lies in.
    std::string_view bytes_from(std::uint64_t a) const { return view_.as_chars().substr(std::size_t(a - start_)); }
    std::string_view text_of(const TextRow& r) const {
        return view_.as_chars().substr(std::size_t(r.start - start_), std::size_t(r.end - r.start));
    }

private:
    const PieceTree& text_;
    bool on_ = false;
    ByteView view_;
    bool have_ = false;
    std::uint64_t start_ = 0;
};

inline constexpr std::uint64_t kNoStop = std::numeric_limits<std::uint64_t>::max();

enum class WalkEnd : std::uint8_t {
    Reached,  // the row start `stop`, not walked
    TextEnd,  // the last row of the text, walked
    Stopped,  // the caller's hook asked to stop
    Failed,   // a read failed
};

// Highlights the rows from `from` (0 or a line start, with state `s` there) up to the row start
// `stop` or the end of the text, leaving in `s` the state where it ended. Every block from
// `next_block` on whose boundary lies at or before a row start the walk reaches gets that row
// start and its state appended to `list`. `at_row` (row start) runs at each row start where the
// walk pauses, after its entries and at least once per block, and answers false to stop.
template <class AtRow>
WalkEnd walk_rows(const PieceTree& text, Language language, std::uint64_t from, std::uint64_t stop, HighlightState& s,
                  std::vector<HighlightCheckpoint>& list, std::uint64_t& next_block, AtRow&& at_row) {
    const std::uint64_t len = text.len();
    RowWindow window(text);
    std::optional<TextRow> first = window.row(from);
    bool windowed = first.has_value();  // r came from the window
    TextRow r = first ? *first : row_at(text, from);
    if (r.ending == kRowFailed) return WalkEnd::Failed;
    for (;;) {
        if (r.start >= stop) return WalkEnd::Reached;
        for (; next_block * kHighlightBlock <= r.start; ++next_block) list.push_back({r.start, s});
        if (!at_row(r.start)) return WalkEnd::Stopped;
        if (windowed) {
            // Whole lines at once up to the next block or the stop, while the language allows it.
            const std::uint64_t until = std::min(next_block * kHighlightBlock, stop);
            const std::string_view bytes = window.bytes_from(r.start);
            const std::size_t done = code_lines_state(language, s, bytes, 0, std::size_t(until - r.start), kHighlightBlock);
            if (done > 0) {
                const std::uint64_t at = r.start + done;
                if (at >= len) {
                    // The text ends with a line break: the empty row after it comes next.
                    r = row_at(text, at);
                    windowed = false;
                } else {
                    const std::optional<TextRow> next = window.row(at);
                    windowed = next.has_value();
                    r = next ? *next : row_at(text, at);
                }
                if (r.ending == kRowFailed) return WalkEnd::Failed;
                continue;
            }
        }
        if (windowed) {
            s = line_end_state(language, s, window.text_of(r), true);
        } else {
            const std::optional<std::string> row = read_row_text(text, r.start, r.end);
            if (!row) return WalkEnd::Failed;
            s = line_end_state(language, s, *row, r.ending == kRowBreak);
        }
        if (r.ending != kRowBreak && r.next >= len) return WalkEnd::TextEnd;
        const std::optional<TextRow> next = r.ending == kRowBreak ? window.row(r.next) : std::nullopt;
        windowed = next.has_value();
        r = next ? *next : row_at(text, r.next);
        if (r.ending == kRowFailed) return WalkEnd::Failed;
    }
}

// The progress counter moves on whole MiB, so that the walk does not write it every row.
class ProgressSteps {
public:
    explicit ProgressSteps(const ProgressCounter& progress) : progress_(progress) {}
    void at(std::uint64_t offset) {
        if ((offset >> 20) == (last_ >> 20)) return;
        progress_.store(offset);
        last_ = offset;
    }

private:
    const ProgressCounter& progress_;
    std::uint64_t last_ = 0;
};

void build_in_one_walk(const PieceTree& text, Language language, HighlightCheckpoints& slot, const CancelFlag& cancel,
                       const ProgressCounter& progress, const RepaintNotifier& repaint, std::uint64_t publish_every) {
    HighlightState s = HighlightState::initial_for(language);
    std::vector<HighlightCheckpoint> list;
    std::uint64_t next_block = 0, published_at = 0;
    ProgressSteps steps(progress);
    const WalkEnd end = walk_rows(text, language, 0, kNoStop, s, list, next_block, [&](std::uint64_t at) {
        if (cancel.is_set()) return false;
        steps.at(at);
        if (at - published_at >= publish_every) {
            publish(slot, list, false);
            published_at = at;
            notify(repaint);
        }
        return true;
    });
    if (end != WalkEnd::TextEnd) return;
    progress.store(text.len());
    publish(slot, std::move(list), true);
    notify(repaint);
}

// ---- The walk in stretches --------------------------------------------------------------------

// One stretch of the text, [start, end) between two line starts (end kNoStop for the last),
// walked from a guessed state; its entries belong to the blocks after the one holding `start`.
struct Stretch {
    std::uint64_t start = 0;
    std::uint64_t end = kNoStop;
    HighlightState assumed;  // the state the walk started from
    HighlightState state;    // the state where the walk ended
    std::vector<HighlightCheckpoint> entries;
    WalkEnd outcome = WalkEnd::Failed;
    bool done = false;
};

// What the stitching thread and the workers share. Stretches are cut in order as workers claim
// them; a worker claims one only while it lies at most `ahead` stretches past the stitch point.
struct StretchPlan {
    const PieceTree& text;
    Language language;
    const CancelFlag& cancel;
    std::uint64_t stretch_size = 0;
    std::size_t ahead = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Stretch> stretches;  // by index; the stitcher moves each out once done
    std::uint64_t next_start = 0;   // where the next claimed stretch begins
    bool all_claimed = false;       // the last stretch is claimed, or a cut could not be read
    std::size_t stitch_at = 0;      // the stretch the stitcher waits for
    std::atomic<bool> stop{false};  // the stitcher is leaving: walks in flight are wasted
    bool broken = false;            // a worker ended by throwing: its stretch never comes

    bool stopping() const { return stop.load(std::memory_order_relaxed) || cancel.is_set(); }
};

void walk_stretches(StretchPlan& plan) {
    const std::uint64_t len = plan.text.len();
    for (;;) {
        std::unique_lock lock(plan.mutex);
        plan.changed.wait(lock, [&] {
            return plan.stopping() || plan.all_claimed || plan.stretches.size() < plan.stitch_at + plan.ahead;
        });
        if (plan.stopping() || plan.all_claimed) return;
        const std::size_t index = plan.stretches.size();
        Stretch& claimed = plan.stretches.emplace_back();
        claimed.start = plan.next_start;
        // The cut is the first line start at or after a stretch's worth of text: a line start is
        // a row start in every walk, so the stretch's rows are the rows of the whole walk.
        const std::optional<std::uint64_t> cut = next_line_start(plan.text, claimed.start + plan.stretch_size - 1);
        if (!cut) {
            claimed.done = true;
            plan.all_claimed = true;
            plan.changed.notify_all();
            return;
        }
        if (*cut >= len) {
            plan.all_claimed = true;
        } else {
            claimed.end = *cut;
            plan.next_start = *cut;
        }
        Stretch work{claimed.start, claimed.end};
        lock.unlock();

        // The plain initial state, as the look-back of the row states guesses it too: PHP's
        // HTML start belongs to offset 0 only.
        work.assumed = index == 0 ? HighlightState::initial_for(plan.language) : HighlightState::initial();
        work.state = work.assumed;
        std::uint64_t next_block = work.start / kHighlightBlock + 1;
        work.outcome = walk_rows(plan.text, plan.language, work.start, work.end, work.state, work.entries, next_block,
                                 [&](std::uint64_t) { return !plan.stopping(); });
        work.done = true;
        lock.lock();
        plan.stretches[index] = std::move(work);
        plan.changed.notify_all();
    }
}

// Walks the stretch again from its true start state, up to the first block entry where the state
// equals the guessed walk's: from there on both walks are the same. False when cancelled or a
// read failed.
bool repair(const StretchPlan& plan, Stretch& stretch, const HighlightState& truth) {
    std::vector<HighlightCheckpoint> entries;
    std::uint64_t next_block = stretch.start / kHighlightBlock + 1;
    HighlightState s = truth;
    bool met = false;
    std::size_t compared = 0;
    const WalkEnd outcome = walk_rows(plan.text, plan.language, stretch.start, stretch.end, s, entries, next_block,
                                      [&](std::uint64_t) {
        if (plan.cancel.is_set()) return false;
        const std::size_t n = entries.size();
        if (n == compared || n > stretch.entries.size()) return true;
        compared = n;
        const HighlightCheckpoint& guessed = stretch.entries[n - 1];
        met = guessed.offset == entries.back().offset && guessed.state == entries.back().state;
        return !met;
    });
    if (met) {
        std::move(stretch.entries.begin() + std::ptrdiff_t(entries.size()), stretch.entries.end(),
                  std::back_inserter(entries));
        stretch.entries = std::move(entries);
        return true;
    }
    if (outcome == WalkEnd::Stopped || outcome == WalkEnd::Failed) return false;
    stretch.entries = std::move(entries);
    stretch.state = s;
    stretch.outcome = outcome;
    return true;
}

// Sets the stop flag and joins the workers however the stitching ends.
struct Workers {
    StretchPlan& plan;
    std::vector<ScopedWorker> threads;
    ~Workers() {
        {
            std::lock_guard lock(plan.mutex);
            plan.stop.store(true, std::memory_order_relaxed);
        }
        plan.changed.notify_all();
        for (ScopedWorker& t : threads) (void)t.join();
    }
};

// Stretch `index` once its walk is done, moved out of the plan; none when the job ends first
// (cancelled, or a worker broke off).
std::optional<Stretch> take_stretch(StretchPlan& plan, std::size_t index) {
    std::optional<Stretch> out;
    {
        std::unique_lock lock(plan.mutex);
        // The workers see a cancel only inside a walk; one that waits for a claim does not wake
        // for it, so this wait looks at the flag now and then.
        while (index >= plan.stretches.size() || !plan.stretches[index].done) {
            if (plan.cancel.is_set() || plan.broken) return std::nullopt;
            plan.changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        out = std::move(plan.stretches[index]);
        plan.stitch_at = index + 1;
    }
    plan.changed.notify_all();
    return out;
}

// Joins the stretches in order into the list of one walk from the first byte, publishing it as
// the one walk does.
void stitch_stretches(StretchPlan& plan, HighlightCheckpoints& slot, const ProgressCounter& progress,
                      const RepaintNotifier& repaint, std::uint64_t publish_every) {
    HighlightState s = HighlightState::initial_for(plan.language);
    std::vector<HighlightCheckpoint> list;
    std::uint64_t published_at = 0;
    for (std::size_t index = 0;; ++index) {
        std::optional<Stretch> stretch = take_stretch(plan, index);
        if (!stretch || stretch->outcome == WalkEnd::Stopped || stretch->outcome == WalkEnd::Failed) return;
        if (plan.cancel.is_set()) return;
        // Blocks whose boundary lies after the previous stretch's last row start take this
        // stretch's first row.
        while (std::uint64_t(list.size()) * kHighlightBlock <= stretch->start) list.push_back({stretch->start, s});
        if (stretch->assumed != s && !repair(plan, *stretch, s)) return;
        list.insert(list.end(), stretch->entries.begin(), stretch->entries.end());
        s = stretch->state;
        if (stretch->outcome == WalkEnd::TextEnd) {
            progress.store(plan.text.len());
            publish(slot, std::move(list), true);
            notify(repaint);
            return;
        }
        if (stretch->outcome != WalkEnd::Reached) return;
        progress.store(stretch->end);
        if (stretch->end - published_at >= publish_every) {
            publish(slot, list, false);
            published_at = stretch->end;
            notify(repaint);
        }
    }
}

}  // namespace

void build_highlight_checkpoints_in_stretches(const PieceTree& text, Language language, HighlightCheckpoints& slot,
                                              const CancelFlag& cancel, const ProgressCounter& progress,
                                              const RepaintNotifier& repaint, const StretchTuning& tuning) {
    const unsigned threads = std::max(tuning.threads, 1u);
    StretchPlan plan{text, language, cancel, std::max<std::uint64_t>(tuning.stretch, 1), std::size_t(threads) + 2};
    Workers workers{plan, {}};
    for (unsigned i = 0; i < threads; ++i) {
        std::optional<ScopedWorker> worker = try_spawn_scoped_worker(thread_names::hl_index, [&plan] {
            try {
                walk_stretches(plan);
            } catch (...) {
                std::lock_guard lock(plan.mutex);
                plan.broken = true;
                plan.changed.notify_all();
            }
        });
        if (!worker) break;
        workers.threads.push_back(std::move(*worker));
    }
    if (workers.threads.empty()) {
        build_in_one_walk(text, language, slot, cancel, progress, repaint, tuning.publish_every);
        return;
    }
    stitch_stretches(plan, slot, progress, repaint, tuning.publish_every);
}

void build_highlight_checkpoints(const PieceTree& text, Language language, HighlightCheckpoints& slot,
                                 const CancelFlag& cancel, const ProgressCounter& progress,
                                 const RepaintNotifier& repaint) {
    StretchTuning tuning;
    tuning.threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), kStretchThreadLimit);
    // Only a text that the window reader serves is worth cutting; below a few stretches the
    // threads cost more than they save.
    const bool windowed = text.encoding().kind == EncodingKind::Utf8 && !text.encoding().cr_only;
    if (!windowed || tuning.threads < 2 || text.len() < kStretchParallelMinimum) {
        build_in_one_walk(text, language, slot, cancel, progress, repaint, tuning.publish_every);
        return;
    }
    build_highlight_checkpoints_in_stretches(text, language, slot, cancel, progress, repaint, tuning);
}

CancelFlag start_highlight_checkpoints(const PieceTree& snapshot, Language language,
                                       std::shared_ptr<HighlightCheckpoints> slot, ProgressCounter progress,
                                       RepaintNotifier repaint) {
    CancelFlag cancel;
    spawn_worker(thread_names::hl_index, [tree = snapshot, language, slot = std::move(slot), cancel,
                                          progress = std::move(progress), repaint = std::move(repaint)] {
        build_highlight_checkpoints(tree, language, *slot, cancel, progress, repaint);
    });
    return cancel;
}

}  // namespace quorvel
