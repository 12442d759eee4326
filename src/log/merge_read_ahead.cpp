#include "log/merge_read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "lines.h"
#include "log/line_times.h"
#include "log/merge.h"
#include "log/walk.h"
#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::int64_t kHalfDay = 43'200'000;
// Decoded text per batch; a batch also ends at a line boundary after this many lines.
constexpr std::size_t kBatchText = 1u << 20;
constexpr std::size_t kBatchLines = 16'384;
// Batches cut ahead per input besides those being filled.
constexpr std::size_t kBatchesAhead = 8;
// Filling threads per input: splitting, checking and timing a line takes a few times what the
// merge takes to write it out, more for the lines the general time scanner reads.
constexpr std::size_t kMaxFillThreads = 4;

std::atomic<MergeStepHook> step_hook{nullptr};

void merge_step(MergeStep step) {
    if (const MergeStepHook hook = step_hook.load()) hook(step);
}

// Runs a step that fills `batch`; one that throws leaves the batch as a failed read with no
// lines, so the merge that waits for it ends with the worker's failure.
template <class Step>
void guarded(MergeBatch& batch, Step&& step) {
    try {
        step();
    } catch (...) {
        batch.lines.clear();
        batch.end = false;
        batch.error = IoError::other(std::string(kWalkWorkerFailed));
    }
}

}  // namespace

void set_merge_step_hook(MergeStepHook hook) { step_hook.store(hook); }

namespace {

std::int64_t compared_ms(const Timestamp& ts, const MergeTimeRule& rule) {
    std::int64_t v = ts.ms;
    if (ts.zone == ZoneKind::Known && rule.all_zoned) v -= static_cast<std::int64_t>(ts.offset_minutes) * 60'000;
    return v;
}

}  // namespace

bool merge_key_of_line_alone(const Timestamp& ts, const MergeTimeRule& rule, std::int64_t& key) {
    if (!ts.has_date || !rule.all_dated) return false;
    key = compared_ms(ts, rule);
    return true;
}

void merge_key_state_after(MergeKeyState& r, std::int64_t key) {
    r.day = day_of_ms(key);
    r.has_prev = true;
    r.prev_key = key;
    r.had_time = true;
}

std::int64_t merge_time_key(MergeKeyState& r, const Timestamp& ts, const MergeTimeRule& rule) {
    std::int64_t key = 0;
    if (merge_key_of_line_alone(ts, rule, key)) {
        merge_key_state_after(r, key);
        return key;
    }
    const std::int64_t t = time_of_day_ms(compared_ms(ts, rule));
    if (r.has_prev && t + kHalfDay < time_of_day_ms(r.prev_key)) ++r.day;
    key = r.day * kMsPerDay + t;
    r.has_prev = true;
    r.prev_key = key;
    r.had_time = true;
    return key;
}

std::string_view decode_merge_line(const Encoding& enc, std::string_view bytes, std::string& scratch) {
    if (enc.kind == EncodingKind::Utf8 && (is_ascii_prefix(bytes) || utf8::is_valid(bytes))) return bytes;
    scratch.clear();
    enc.decode_into(bytes, scratch);
    return scratch;
}

void MergeBatch::clear() {
    text.clear();
    views.clear();
    lines.clear();
    keyed = true;
    last_key.reset();
    consumed = 0;
    end = false;
    error.reset();
}

std::size_t merge_fill_threads_per_input(std::size_t inputs) {
    const std::size_t cores = std::thread::hardware_concurrency();
    // The merge and the writing of its output keep two cores busy; the reading threads mostly
    // wait.
    const std::size_t spare = cores > 2 ? cores - 2 : 0;
    return inputs == 0 ? 0 : std::min(kMaxFillThreads, spare / inputs);
}

// Lines that are valid UTF-8 where they lie stay there: the batch holds the view of their span
// and points into it; only lines that must be decoded are copied into its text.
std::optional<std::uint64_t> MergeReadAhead::Filler::fill(MergeBatch& batch, std::uint64_t start, std::uint64_t stop,
                                                          bool last) {
    batch.clear();
    merge_step(MergeStep::Read);
    merge_step(MergeStep::Scan);
    const Encoding& enc = text_.encoding();
    const bool utf8 = enc.kind == EncodingKind::Utf8;
    std::size_t held = 0;  // bytes of the batch's lines
    std::optional<std::uint64_t> resume;
    bool in_text = false;  // some line is in the batch's text
    // `ascii`: the caller has seen that the bytes are ASCII.
    const auto add = [&](std::uint64_t offset, std::string_view bytes, bool lasting, bool ascii) {
        if (!batch.lines.empty() && (held >= kBatchText || batch.lines.size() >= kBatchLines)) {
            resume = offset;
            return false;
        }
        ascii = ascii || (utf8 && is_ascii_prefix(bytes));
        std::string_view line = ascii ? bytes : decode_merge_line(enc, bytes, scratch_);
        held += line.size();
        MergeBatchLine& l = batch.lines.emplace_back();
        l.size = line.size();
        // Timed here, while the line is in the cache from being split.
        l.timed = find_merge_line_time(line, cache_, ascii, l.time);
        if (l.timed) {
            // A key that needs no line before it is found here too, off the merge's thread.
            if (merge_key_of_line_alone(l.time, rule_, l.key)) {
                batch.last_key = l.key;
            } else {
                batch.keyed = false;
            }
        }
        if (lasting && line.data() == bytes.data()) {
            l.data = line.data();
        } else {
            l.from = batch.text.size();
            batch.text.append(line);
            in_text = true;
        }
        return true;
    };
    const bool read = enc.utf16() || stop - start > LineWalkSizes{}.max_line
                          ? visit_lines_between(text_, start, stop,
                                                [&](std::uint64_t offset, std::string_view bytes) {
                                                    return add(offset, bytes, false, false);
                                                })
                          : split_held_span(batch, start, stop, add);
    if (!read) {
        batch.lines.clear();
        batch.error = IoError::other("could not read the file");
        return std::nullopt;
    }
    if (in_text) {
        // The lines in the text are pointed at once it no longer grows; a text on the heap stays
        // where it is when the batch is moved on to the merge.
        batch.text.reserve(std::max<std::size_t>(batch.text.size(), 64));
        for (MergeBatchLine& l : batch.lines) {
            if (!l.data) l.data = batch.text.data() + l.from;
        }
    }
    batch.consumed = resume.value_or(stop);
    batch.end = last && !resume;
    return resume;
}

// The lines of [start, stop) (a span no longer than the line reader's limit) as
// visit_lines_between hands them out, from one view the batch keeps.
template <class Add>
bool MergeReadAhead::Filler::split_held_span(MergeBatch& batch, std::uint64_t start, std::uint64_t stop, Add& add) {
    if (stop <= start) return true;
    MaybeView view = text_.read_range(start, stop);
    if (!view || view->size() != stop - start) return false;
    const std::string_view bytes = view->as_chars();
    batch.views.push_back(std::move(*view));
    const Encoding& enc = text_.encoding();
    // Most logs are ASCII: one check of the whole span spares one of every line.
    const bool ascii = enc.kind == EncodingKind::Utf8 && is_ascii_prefix(bytes);
    const char brk = static_cast<char>(enc.break_byte());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t line_end = bytes.size();
        std::size_t next = bytes.size();
        if (const void* hit = std::memchr(bytes.data() + pos, brk, bytes.size() - pos)) {
            line_end = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
            next = line_end + 1;
        }
        std::string_view line = bytes.substr(pos, line_end - pos);
        if (next > line_end && ends_with_cr(enc, line)) line.remove_suffix(1);
        if (!add(start + pos, line, true, ascii)) return true;
        pos = next;
    }
    return true;
}

MergeReadAhead::MergeReadAhead(const PieceTree& text, std::uint64_t pos, MergeKeyState state, MergeTimeRule rule)
    : text_(text), cut_(pos), state_(state), rule_(rule), own_filler_(text, rule), ahead_(kBatchesAhead) {}

MergeReadAhead::~MergeReadAhead() { stop(); }

bool MergeReadAhead::start_threads(std::size_t fillers) {
    for (std::size_t k = 0; k < fillers; ++k) {
        auto w = try_spawn_scoped_worker("merge-fill", [this] { fill_loop(); });
        if (!w) break;
        fillers_.push_back(std::move(*w));
    }
    {
        std::lock_guard lock(mutex_);
        fill_while_reading_ = fillers_.empty();
        ahead_ = kBatchesAhead + fillers_.size();
    }
    if (auto w = try_spawn_scoped_worker("merge-read", [this] { read_loop(); })) reader_.emplace(std::move(*w));
    if (!reader_) stop();
    return reader_.has_value();
}

IoResult<std::optional<MergeReadAhead::Span>> MergeReadAhead::cut() {
    const std::uint64_t len = text_.len();
    if (cut_ >= len) return std::optional<Span>();
    // A long line that crosses the size asked for makes the span longer; the filler then holds
    // a batch's worth of it and leaves the rest to the batches after.
    auto stop = line_start_at_or_after(text_, std::min(len, cut_ + kBatchText));
    if (!stop) return io_fail(IoError::other("could not read the file"));
    const Span span{cut_, std::max(*stop, cut_), *stop >= len};
    cut_ = span.stop;
    return std::optional<Span>(span);
}

void MergeReadAhead::fill_guarded(Filler& filler, MergeBatch& batch, const Span& span, std::optional<Span>& rest) {
    rest.reset();
    guarded(batch, [&] {
        if (auto resume = filler.fill(batch, span.start, span.stop, span.last)) rest = Span{*resume, span.stop, span.last};
    });
    if (batch.error) rest.reset();
}

void MergeReadAhead::next(MergeBatch& batch) {
    if (!reader_) {
        guarded(batch, [&] {
            batch.clear();
            std::optional<Span> span = own_rest_;
            if (!span) {
                auto cut_span = cut();
                if (!cut_span) {
                    batch.error = cut_span.error();
                    return;
                }
                span = *cut_span;
            }
            if (!span) {
                batch.end = true;
                return;
            }
            fill_guarded(own_filler_, batch, *span, own_rest_);
        });
    } else {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !slots_.empty() && slots_.front().filled; });
        std::swap(batch, slots_.front().batch);
        free_.push_back(std::move(slots_.front().batch));
        slots_.pop_front();
        lock.unlock();
        changed_.notify_all();
    }
    if (batch.keyed) {
        // Every key was found with the batch; the state is the last one's.
        if (batch.last_key) merge_key_state_after(state_, *batch.last_key);
        return;
    }
    for (MergeBatchLine& l : batch.lines) {
        if (l.timed) l.key = merge_time_key(state_, l.time, rule_);
    }
}

void MergeReadAhead::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    fill_wanted_.notify_all();
    if (reader_) reader_->join();
    reader_.reset();
    for (auto& w : fillers_) w.join();
    fillers_.clear();
}

MergeBatch MergeReadAhead::spare_batch() {
    if (free_.empty()) return MergeBatch();
    MergeBatch b = std::move(free_.back());
    free_.pop_back();
    return b;
}

// Cuts the input into spans in order (so that a long line is read through once), and fills
// them too when there is no filling thread.
void MergeReadAhead::read_loop() {
    for (;;) {
        Slot slot;
        bool fill_here = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || slots_.size() < ahead_; });
            if (stopping_) return;
            slot.batch = spare_batch();
            fill_here = fill_while_reading_;
        }
        guarded(slot.batch, [&] {
            slot.batch.clear();
            auto span = cut();
            if (!span) {
                slot.batch.error = span.error();
            } else if (!*span) {
                slot.batch.end = true;
            } else {
                slot.span = **span;
            }
        });
        // Nothing is cut after the input's last span or a failed cut.
        const bool last = slot.batch.error || slot.batch.end || slot.span.last;
        if (slot.batch.error || slot.batch.end) slot.taken = slot.filled = true;
        while (fill_here && !slot.filled) {
            std::optional<Span> rest;
            fill_guarded(own_filler_, slot.batch, slot.span, rest);
            slot.taken = slot.filled = true;
            if (!rest) break;
            std::unique_lock lock(mutex_);
            slots_.push_back(std::move(slot));
            lock.unlock();
            changed_.notify_all();
            lock.lock();
            changed_.wait(lock, [&] { return stopping_ || slots_.size() < ahead_; });
            if (stopping_) return;
            slot = Slot{spare_batch(), *rest, false, false};
        }
        const bool wants_filling = !slot.filled;
        const bool ends = last || (slot.filled && slot.batch.error);
        {
            std::lock_guard lock(mutex_);
            slots_.push_back(std::move(slot));
            read_done_ = ends;
        }
        changed_.notify_all();
        if (ends) {
            fill_wanted_.notify_all();
            return;
        }
        if (wants_filling) fill_wanted_.notify_one();
    }
}

// Fills the oldest slot nobody fills yet; a span that did not fit in its batch leaves its rest
// in a slot right after it.
void MergeReadAhead::fill_loop() {
    Filler filler(text_, rule_);
    std::unique_lock lock(mutex_);
    for (;;) {
        std::list<Slot>::iterator slot = slots_.end();
        fill_wanted_.wait(lock, [&] {
            if (stopping_) return true;
            slot = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.taken; });
            return slot != slots_.end() || read_done_;
        });
        if (stopping_ || slot == slots_.end()) return;
        slot->taken = true;
        lock.unlock();
        std::optional<Span> rest;
        fill_guarded(filler, slot->batch, slot->span, rest);
        lock.lock();
        if (rest) slots_.insert(std::next(slot), Slot{spare_batch(), *rest, false, false});
        slot->filled = true;
        changed_.notify_all();
    }
}

}  // namespace quorvel
