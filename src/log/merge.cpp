#include "log/merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "file/file_writer.h"
#include "log/line_times.h"
#include "log/timestamp.h"
#include "utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

constexpr std::int64_t kHalfDay = 43'200'000;
constexpr std::int64_t kUntimedFirstKey = std::numeric_limits<std::int64_t>::min();
constexpr std::size_t kOutChunk = 65'536;

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        utf8::next(s, i);
        ++n;
    }
    return n;
}

// The line as UTF-8: valid UTF-8 bytes are used where they are, anything else is decoded
// into `scratch`.
std::string_view decode_line(const Encoding& enc, std::string_view bytes, std::string& scratch) {
    if (enc.kind == EncodingKind::Utf8 && (is_ascii_prefix(bytes) || utf8::is_valid(bytes))) return bytes;
    scratch.clear();
    enc.decode_into(bytes, scratch);
    return scratch;
}

struct RunFlags {
    bool all_dated = true;
    bool all_zoned = true;
};

// What the time key rule keeps of one input.
struct KeyState {
    bool has_prev = false;
    std::int64_t prev_key = 0;
    std::int64_t day = 0;
    bool had_time = false;
};

std::int64_t time_key(KeyState& r, const Timestamp& ts, const RunFlags& flags) {
    std::int64_t v = ts.ms;
    if (ts.zone == ZoneKind::Known && flags.all_zoned) v -= static_cast<std::int64_t>(ts.offset_minutes) * 60'000;
    std::int64_t key = 0;
    if (ts.has_date && flags.all_dated) {
        r.day = day_of_ms(v);
        key = v;
    } else {
        std::int64_t t = time_of_day_ms(v);
        if (r.has_prev && t + kHalfDay < time_of_day_ms(r.prev_key)) ++r.day;
        key = r.day * kMsPerDay + t;
    }
    r.has_prev = true;
    r.prev_key = key;
    r.had_time = true;
    return key;
}

MergeOutcome failed(IoError e) { return {MergeOutcome::Kind::Failed, {}, std::move(e)}; }

}  // namespace

std::vector<std::string> unique_merge_labels(const std::vector<std::string>& names) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::size_t seen = 1;
        for (std::size_t j = 0; j < i; ++j) seen += names[j] == names[i] ? 1 : 0;
        labels.push_back(seen == 1 ? names[i] : fmt::format("{} ({})", names[i], seen));
    }
    return labels;
}

std::vector<std::string> merge_label_prefixes(const std::vector<MergeInput>& inputs, std::size_t width) {
    std::vector<std::string> prefixes;
    for (const auto& in : inputs) {
        std::string p = in.label;
        std::size_t n = char_count(in.label);
        if (n < width) p.append(width - n, ' ');
        p += " \u2502 ";
        prefixes.push_back(std::move(p));
    }
    return prefixes;
}

std::vector<MergeReader> merge_readers(const std::vector<MergeInput>& inputs) {
    std::vector<MergeReader> readers;
    readers.reserve(inputs.size());
    for (const auto& in : inputs) {
        std::uint64_t start = std::min(in.snapshot.encoding().content_start, in.snapshot.len());
        readers.push_back(MergeReader{false, 0, 0, LineReader(in.snapshot, start), false, {}, {}, 0, false});
    }
    return readers;
}

std::optional<std::size_t> pick_earliest_input(const std::vector<MergeReader>& readers, std::size_t first) {
    std::optional<std::size_t> best;
    for (std::size_t i = first; i < readers.size(); ++i) {
        if (!readers[i].has_pending) continue;
        if (!best || readers[i].pending_key < readers[*best].pending_key) best = i;
    }
    return best;
}

namespace {

constexpr bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_am_or_pm_start(char c) { return c == 'A' || c == 'a' || c == 'P' || c == 'p'; }
int two_digit_value(std::string_view w, std::size_t at) { return (w[at] - '0') * 10 + (w[at + 1] - '0'); }

// Whether the scanner's window of `w` (ASCII, at most its window long) holds nothing it looks
// at before the time of day: no quote (JSON keys), no '=' after "ts", "time" or "timestamp".
bool no_epoch_key(std::string_view w) {
    std::size_t i = 0;
    // "timestamp" ends in "mp": whatever ends in "ts", "me" or "mp" goes to the general scanner.
    const auto key_before = [&](std::size_t eq) {
        if (eq < 2) return false;
        const char a = w[eq - 2];
        const char b = w[eq - 1];
        return (a == 't' && b == 's') || (a == 'm' && b == 'e') || (a == 'm' && b == 'p');
    };
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i equals = _mm_set1_epi8('=');
    for (; i + 16 <= w.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data() + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)) != 0) return false;
        unsigned eq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, equals)));
        while (eq != 0) {
            if (key_before(i + static_cast<std::size_t>(__builtin_ctz(eq)))) return false;
            eq &= eq - 1;
        }
    }
#endif
    for (; i < w.size(); ++i) {
        if (w[i] == '"' || (w[i] == '=' && key_before(i))) return false;
    }
    return true;
}

// The time of the common line starts "YYYY-MM-DD HH:MM:SS" (or 'T' between) and "HH:MM:SS",
// with a fraction and "Z" or nothing after: what scan_timestamp_in_text finds there, found
// without its general search. Nothing when the line is of any other shape or holds anything
// that might change the general scanner's answer (its epoch keys, a marker of AM or PM, a
// signed zone offset, a byte past ASCII, a value out of range); the caller asks it then.
std::optional<Timestamp> common_line_time(std::string_view text, LineTimeCache& cache, bool known_ascii = false) {
    const std::string_view w = text.substr(0, kAsciiWindowChars);
    const std::size_t n = w.size();
    std::size_t t = 0;
    bool dated = false;
    const auto digits = [&](std::size_t at, std::size_t count) {
        for (std::size_t k = at; k < at + count; ++k) {
            if (!is_digit_byte(w[k])) return false;
        }
        return true;
    };
    const auto clock_at = [&](std::size_t at) {
        return digits(at, 2) && w[at + 2] == ':' && digits(at + 3, 2) && w[at + 5] == ':' && digits(at + 6, 2);
    };
    if (n >= 19 && digits(0, 4) && w[4] == '-' && digits(5, 2) && w[7] == '-' && digits(8, 2) &&
        (w[10] == ' ' || w[10] == 'T') && clock_at(11)) {
        t = 11;
        dated = true;
    } else if (n >= 8 && clock_at(0)) {
        t = 0;
    } else {
        return std::nullopt;
    }
    std::size_t pos = t + 8;
    if (pos < n && is_digit_byte(w[pos])) return std::nullopt;
    const int hour = two_digit_value(w, t);
    const int minute = two_digit_value(w, t + 3);
    const int second = two_digit_value(w, t + 6);
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if ((!known_ascii && !is_ascii_prefix(w)) || !no_epoch_key(w)) return std::nullopt;
    int ms = 0;
    if (pos + 1 < n && (w[pos] == '.' || w[pos] == ',') && is_digit_byte(w[pos + 1])) {
        int scale = 100;
        for (++pos; pos < n && is_digit_byte(w[pos]); ++pos) {
            if (scale > 0) {
                ms += (w[pos] - '0') * scale;
                scale /= 10;
            }
        }
    }
    if (pos < n && is_am_or_pm_start(w[pos])) return std::nullopt;
    if (pos + 1 < n && w[pos] == ' ' && is_am_or_pm_start(w[pos + 1])) return std::nullopt;
    Timestamp ts;
    if (pos < n && w[pos] == 'Z') {
        if (pos + 1 >= n || !(is_letter_byte(w[pos + 1]) || is_digit_byte(w[pos + 1]))) ts.zone = ZoneKind::Known;
    } else {
        const std::size_t q = pos < n && w[pos] == ' ' ? pos + 1 : pos;
        if (q < n && (w[q] == '+' || w[q] == '-')) return std::nullopt;
    }
    const std::int64_t time_ms = (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * 1000 + ms;
    ts.ms = time_ms;
    if (dated) {
        const int year = two_digit_value(w, 0) * 100 + two_digit_value(w, 2);
        const int month = two_digit_value(w, 5);
        const int day = two_digit_value(w, 8);
        if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
        if (year != cache.year || month != cache.month || day != cache.day) {
            cache.year = year;
            cache.month = month;
            cache.day = day;
            cache.days = days_from_civil(year, month, day);
        }
        ts.ms = cache.days * kMsPerDay + time_ms;
        ts.has_date = true;
    }
    return ts;
}

}  // namespace

std::optional<Timestamp> merge_line_time(std::string_view utf8_text, LineTimeCache& cache) {
    if (auto ts = common_line_time(utf8_text, cache)) return ts;
    return scan_timestamp_in_text(utf8_text);
}

namespace {

// Lines of one input as the merge takes them, read ahead in batches: each line's decoded text
// (back to back in `text`) and its time key, or no key for a line without a time.
struct BatchLine {
    const char* data = nullptr;  // in one of the batch's views; null: at `from` in its text
    std::size_t from = 0;
    std::size_t size = 0;
    bool unscanned = false;  // its time is still to be looked for
    bool timed = false;
    Timestamp time;        // as scanned, when timed
    std::int64_t key = 0;  // from `time` and the lines before, when timed
};

struct Batch {
    std::string text;                // lines that had to be decoded
    std::vector<ByteView> views;     // spans of the input that lines point into
    std::vector<BatchLine> lines;
    std::size_t unscanned = 0;       // lines whose time is still to be looked for
    std::uint64_t consumed = 0;      // bytes of the input read up to the end of this batch
    bool end = false;                // the input ends after these lines
    std::optional<IoError> error;    // reading failed after these lines

    std::string_view line_text(const BatchLine& l) const {
        return l.data ? std::string_view(l.data, l.size) : std::string_view(text).substr(l.from, l.size);
    }
    void clear() {
        text.clear();
        views.clear();
        unscanned = 0;
        lines.clear();
        consumed = 0;
        end = false;
        error.reset();
    }
};

// Decoded text per batch; a batch also ends at a line boundary after this many lines.
constexpr std::size_t kBatchText = 1u << 20;
constexpr std::size_t kBatchLines = 16'384;
// Batches read ahead per input (besides those being scanned for times).
constexpr std::size_t kBatchesAhead = 8;
// Inputs that get a reading thread of their own; beyond that the merge reads them itself.
constexpr std::size_t kMaxReadThreads = 8;
// Threads per input that scan its batches for their times, besides the one that reads it.
constexpr std::size_t kMaxScanThreads = 3;

std::atomic<MergeStepHook> step_hook{nullptr};

void merge_step(MergeStep step) {
    if (const MergeStepHook hook = step_hook.load()) hook(step);
}

// Runs a step that fills or scans `batch`; one that throws leaves the batch as a failed read
// with no lines, so the merge that waits for it ends with the worker's failure.
template <class Step>
void guarded(Batch& batch, Step&& step) {
    try {
        step();
    } catch (...) {
        batch.lines.clear();
        batch.unscanned = 0;
        batch.end = false;
        batch.error = IoError::other(std::string(kWalkWorkerFailed));
    }
}

// Finding a line's time is most of the work of a merge and depends on the line alone, so the
// batches of one input are scanned on several threads; turning the times into keys depends on
// the lines before and is done in order, when the merge takes the batch.
void scan_times(Batch& batch) {
    if (batch.unscanned == 0) return;
    merge_step(MergeStep::Scan);
    LineTimeCache cache;
    for (BatchLine& l : batch.lines) {
        if (!l.unscanned) continue;
        l.unscanned = false;
        if (auto ts = merge_line_time(batch.line_text(l), cache)) {
            l.timed = true;
            l.time = *ts;
        }
    }
    batch.unscanned = 0;
}

// The scanning threads each input gets, besides its reading thread.
std::size_t scan_threads_per_input(std::size_t inputs) {
    const std::size_t cores = std::thread::hardware_concurrency();
    // The merge and the writing of its output keep two cores busy.
    const std::size_t spare = cores > 2 ? cores - 2 : 0;
    const std::size_t each = inputs == 0 ? 0 : spare / inputs;
    return std::min(kMaxScanThreads, each > 0 ? each - 1 : 0);
}

// Reads one input from after its first line: its lines in batches, without their times.
class InputFeed {
public:
    InputFeed(const PieceTree& text, std::uint64_t pos) : text_(text), pos_(pos) {}

    // Lines that are valid UTF-8 where they lie stay there: the batch holds the view of their
    // span and points into it; only lines that must be decoded are copied into its text.
    void fill(Batch& batch) {
        batch.clear();
        const Encoding& enc = text_.encoding();
        const std::uint64_t len = text_.len();
        std::size_t held = 0;  // bytes of the batch's lines
        const bool utf8 = enc.kind == EncodingKind::Utf8;
        while (pos_ < len && held < kBatchText && batch.lines.size() < kBatchLines) {
            auto stop = line_start_at_or_after(text_, std::min(len, pos_ + kBatchText - held));
            if (!stop) {
                batch.error = IoError::other("could not read the file");
                break;
            }
            // The span ends at a line start, past the size asked for when a long line crosses it;
            // a full batch stops before the next line (or piece of a very long line) instead, so
            // a batch never holds much more than its size.
            std::optional<std::uint64_t> resume;
            const auto add = [&](std::uint64_t offset, std::string_view bytes, bool lasting) {
                if (!batch.lines.empty() && (held >= kBatchText || batch.lines.size() >= kBatchLines)) {
                    resume = offset;
                    return false;
                }
                const bool ascii = utf8 && is_ascii_prefix(bytes);
                std::string_view line = ascii ? bytes : decode_line(enc, bytes, scratch_);
                held += line.size();
                BatchLine l;
                l.size = line.size();
                // The common line starts are timed here, while the line is in the cache from
                // being split; the others are left to the scanning threads.
                if (auto ts = common_line_time(line, cache_, ascii)) {
                    l.timed = true;
                    l.time = *ts;
                } else {
                    l.unscanned = true;
                    ++batch.unscanned;
                }
                if (lasting && line.data() == bytes.data()) {
                    l.data = line.data();
                } else {
                    l.from = batch.text.size();
                    batch.text.append(line);
                }
                batch.lines.push_back(l);
                return true;
            };
            const bool read = enc.utf16() || *stop - pos_ > LineWalkSizes{}.max_line
                                  ? visit_lines_between(text_, pos_, *stop,
                                                        [&](std::uint64_t offset, std::string_view bytes) {
                                                            return add(offset, bytes, false);
                                                        })
                                  : split_held_span(batch, pos_, *stop, add);
            if (!read) {
                batch.error = IoError::other("could not read the file");
                break;
            }
            pos_ = resume.value_or(*stop);
        }
        batch.consumed = pos_;
        batch.end = pos_ >= len && !batch.error;
    }

private:
    // The lines of [start, stop) (both line starts, a span no longer than the line reader's
    // limit) as visit_lines_between hands them out, from one view the batch keeps.
    template <class Add>
    bool split_held_span(Batch& batch, std::uint64_t start, std::uint64_t stop, Add& add) {
        if (stop <= start) return true;
        MaybeView view = text_.read_range(start, stop);
        if (!view || view->size() != stop - start) return false;
        const std::string_view bytes = view->as_chars();
        batch.views.push_back(std::move(*view));
        const Encoding& enc = text_.encoding();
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
            if (!add(start + pos, line, true)) return true;
            pos = next;
        }
        return true;
    }

    const PieceTree& text_;
    std::uint64_t pos_;
    std::string scratch_;
    LineTimeCache cache_;
};

// The batches of one input, with their keys: read ahead by a reading thread and scanned for
// times by scanning threads when it has them, else read and scanned on demand.
class BatchQueue {
public:
    // `state` is the input's key state after its first line.
    BatchQueue(InputFeed feed, KeyState state, RunFlags flags) : feed_(std::move(feed)), state_(state), flags_(flags) {}
    ~BatchQueue() { stop(); }

    // A reading thread and up to `scanners` scanning threads; false when not even the reading
    // thread could be had (the batches are then read on demand).
    bool start_threads(std::size_t scanners) {
        for (std::size_t k = 0; k < scanners; ++k) {
            auto w = try_spawn_scoped_worker("merge-scan", [this] { scan_loop(); });
            if (!w) break;
            scanners_.push_back(std::move(*w));
        }
        {
            std::lock_guard lock(mutex_);
            scan_while_reading_ = scanners_.empty();
            ahead_ = kBatchesAhead + scanners_.size();
        }
        if (auto w = try_spawn_scoped_worker("merge-read", [this] { read_loop(); })) reader_.emplace(std::move(*w));
        if (!reader_) stop();
        return reader_.has_value();
    }

    // The next batch (the old one is handed back for reuse).
    void next(Batch& batch) {
        if (!reader_) {
            guarded(batch, [&] {
                merge_step(MergeStep::Read);
                feed_.fill(batch);
                scan_times(batch);
            });
        } else {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !slots_.empty() && slots_.front().scanned; });
            std::swap(batch, slots_.front().batch);
            free_.push_back(std::move(slots_.front().batch));
            slots_.pop_front();
            lock.unlock();
            changed_.notify_all();
        }
        for (BatchLine& l : batch.lines) {
            if (l.timed) l.key = time_key(state_, l.time, flags_);
        }
    }

    // The key state after the batches taken so far.
    const KeyState& state() const { return state_; }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        scan_wanted_.notify_all();
        if (reader_) reader_->join();
        reader_.reset();
        for (auto& w : scanners_) w.join();
        scanners_.clear();
    }

private:
    struct Slot {
        Batch batch;
        bool taken = false;    // a scanning thread has it
        bool scanned = false;  // its times are found
    };

    void read_loop() {
        for (;;) {
            Batch batch;
            bool scan_here = false;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || slots_.size() < ahead_; });
                if (stopping_) return;
                if (!free_.empty()) {
                    batch = std::move(free_.back());
                    free_.pop_back();
                }
                scan_here = scan_while_reading_;
            }
            guarded(batch, [&] {
                merge_step(MergeStep::Read);
                feed_.fill(batch);
            });
            // A batch whose lines were all timed as they were split needs no scanning thread.
            scan_here = scan_here || batch.unscanned == 0;
            if (scan_here) guarded(batch, [&] { scan_times(batch); });
            const bool last = batch.end || batch.error;
            {
                std::lock_guard lock(mutex_);
                slots_.push_back(Slot{std::move(batch), scan_here, scan_here});
                read_done_ = last;
            }
            changed_.notify_all();
            if (last) {
                scan_wanted_.notify_all();
                return;
            }
            if (!scan_here) scan_wanted_.notify_one();
        }
    }

    void scan_loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            Slot* slot = nullptr;
            scan_wanted_.wait(lock, [&] {
                if (stopping_) return true;
                for (Slot& s : slots_) {
                    if (!s.taken) {
                        slot = &s;
                        return true;
                    }
                }
                return read_done_;
            });
            if (stopping_ || !slot) return;
            // A slot stays where it is in the deque until the merge takes it, which is only once
            // it is scanned.
            slot->taken = true;
            lock.unlock();
            guarded(slot->batch, [&] { scan_times(slot->batch); });
            lock.lock();
            slot->scanned = true;
            changed_.notify_all();
        }
    }

    InputFeed feed_;
    KeyState state_;  // the merge's own: only the merge's thread touches it
    RunFlags flags_;
    std::mutex mutex_;
    // The merge and the reader wait on `changed_`; the scanning threads on `scan_wanted_`, told
    // only of a batch that needs them: most batches do not, and waking every thread at every
    // batch costs a loaded machine's cores.
    std::condition_variable changed_;
    std::condition_variable scan_wanted_;
    std::deque<Slot> slots_;  // in input order
    std::vector<Batch> free_;
    std::size_t ahead_ = kBatchesAhead;
    bool scan_while_reading_ = true;
    bool read_done_ = false;
    bool stopping_ = false;
    std::vector<ScopedWorker> scanners_;
    std::optional<ScopedWorker> reader_;
};

// Output chunks handed to a writing thread, so that writing the output overlaps the merge.
class OutputChunks {
public:
    using Write = std::function<IoStatus(std::string_view)>;
    OutputChunks(Write write, std::size_t chunk) : write_(std::move(write)), chunk_(chunk) {}
    ~OutputChunks() { finish(); }

    bool start_thread() {
        if (auto w = try_spawn_scoped_worker("merge-write", [this] { run(); })) worker_.emplace(std::move(*w));
        return worker_.has_value();
    }

    std::size_t chunk() const { return chunk_; }

    // Takes `buffer` (leaving a cleared one in its place); the error of an earlier write, if any.
    IoStatus put(std::string& buffer) {
        if (!worker_) {
            IoStatus s = write(buffer);
            buffer.clear();
            return s;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || queue_.size() < 2; });
        if (failed_) return io_fail(*failed_);
        queue_.push_back(std::move(buffer));
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        } else {
            buffer = std::string();
            buffer.reserve(chunk_ * 2);
        }
        buffer.clear();
        lock.unlock();
        changed_.notify_all();
        return {};
    }

    // Waits for every chunk to be written; the first write error.
    IoStatus finish() {
        if (worker_) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
            }
            changed_.notify_all();
            worker_->join();
            worker_.reset();
        }
        if (failed_) return io_fail(*failed_);
        return {};
    }

private:
    IoStatus write(std::string_view bytes) { return write_(bytes); }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::string chunk = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            IoStatus s = failed_ ? IoStatus{} : write(chunk);
            chunk.clear();
            lock.lock();
            if (!s && !failed_) failed_ = s.error();
            spare_.push_back(std::move(chunk));
            changed_.notify_all();
        }
    }

    Write write_;
    std::size_t chunk_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;
    std::optional<IoError> failed_;
    bool done_ = false;
    std::optional<ScopedWorker> worker_;
};

// Collects output lines and hands them on in chunks: to the sink, or to the writing thread.
class Output {
public:
    Output(const ByteSink* sink, OutputChunks* chunks) : sink_(sink), file_(chunks) {
        chunk_ = file_ ? file_->chunk() : kOutChunk;
        buffer_.reserve(chunk_ * 2);
    }
    IoStatus line(std::string_view prefix, std::string_view text) {
        buffer_.append(prefix);
        buffer_.append(text);
        buffer_.push_back('\n');
        ++lines_;
        bytes_ += prefix.size() + text.size() + 1;
        if (buffer_.size() >= chunk_) return flush();
        return {};
    }
    IoStatus flush() {
        if (buffer_.empty()) return {};
        if (file_) return file_->put(buffer_);
        IoStatus s = (*sink_)(buffer_);
        buffer_.clear();
        return s;
    }
    std::uint64_t lines() const { return lines_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    const ByteSink* sink_;
    OutputChunks* file_;
    std::size_t chunk_ = kOutChunk;
    std::string buffer_;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
};

MergeOutcome merge_into(const std::vector<MergeInput>& inputs, Output& out, const CancelFlag& cancel,
                        const ProgressPair* progress) {
    std::size_t width = 0;
    for (const auto& in : inputs) width = std::max(width, char_count(in.label));
    const std::vector<std::string> prefixes = merge_label_prefixes(inputs, width);
    if (progress) {
        std::uint64_t total = 0;
        for (const auto& in : inputs) total += in.snapshot.len();
        progress->total.store(total);
    }
    std::vector<MergeReader> readers = merge_readers(inputs);

    // The first lines fix how times are compared.
    std::vector<std::optional<Timestamp>> first_times(inputs.size());
    std::vector<std::string> first_lines(inputs.size());
    std::vector<std::uint64_t> after_first(inputs.size());
    RunFlags flags;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        auto line = readers[i].reader.next_line();
        if (!line) return failed(line.error());
        const std::uint64_t start = std::min(inputs[i].snapshot.encoding().content_start, inputs[i].snapshot.len());
        after_first[i] = start + readers[i].reader.consumed();
        if (!*line) continue;
        first_lines[i] = std::string(decode_line(inputs[i].snapshot.encoding(), (*line)->bytes, readers[i].decoded));
        readers[i].has_pending = true;
        first_times[i] = scan_timestamp_in_text(first_lines[i]);
        if (first_times[i]) {
            if (!first_times[i]->has_date) flags.all_dated = false;
            if (first_times[i]->zone != ZoneKind::Known) flags.all_zoned = false;
        }
    }
    std::vector<KeyState> first_states(inputs.size());
    for (std::size_t i = 0; i < readers.size(); ++i) {
        if (!readers[i].has_pending) continue;
        readers[i].pending = first_lines[i];
        readers[i].pending_key = first_times[i] ? time_key(first_states[i], *first_times[i], flags) : kUntimedFirstKey;
    }

    // The rest of every input streams in batches, read ahead on threads of their own.
    std::vector<std::unique_ptr<BatchQueue>> queues;
    std::vector<Batch> batches(inputs.size());
    std::vector<std::size_t> next_line(inputs.size(), 0);
    std::vector<std::uint64_t> consumed(inputs.size(), 0);
    const std::size_t scanners = scan_threads_per_input(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        queues.push_back(
            std::make_unique<BatchQueue>(InputFeed(inputs[i].snapshot, after_first[i]), first_states[i], flags));
        consumed[i] = after_first[i];
        // An input that ended with its first line needs no reading.
        batches[i].end = after_first[i] >= inputs[i].snapshot.len();
        if (!batches[i].end && inputs.size() <= kMaxReadThreads) queues.back()->start_threads(scanners);
    }
    auto stop_reading = [&] {
        for (auto& q : queues) q->stop();
    };
    auto cancelled = [&]() -> MergeOutcome {
        stop_reading();
        out.flush();
        return {MergeOutcome::Kind::Cancelled, {}, {}};
    };
    auto fail = [&](IoError e) {
        stop_reading();
        return failed(std::move(e));
    };

    // The next line of input i, none at its end; a read error when reading failed there.
    auto take_line = [&](std::size_t i) -> IoResult<const BatchLine*> {
        while (next_line[i] >= batches[i].lines.size()) {
            if (batches[i].error) return io_fail(*batches[i].error);
            if (batches[i].end) return nullptr;
            queues[i]->next(batches[i]);
            next_line[i] = 0;
            consumed[i] = batches[i].consumed;
        }
        return &batches[i].lines[next_line[i]++];
    };

    // The pending keys side by side, as pick_earliest_input reads them: the choice is made for
    // every line.
    struct PendingKey {
        std::int64_t key;
        bool live;
    };
    std::vector<PendingKey> pending(readers.size());
    for (std::size_t k = 0; k < readers.size(); ++k) pending[k] = {readers[k].pending_key, readers[k].has_pending};
    const auto earliest = [&]() -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < pending.size(); ++k) {
            if (pending[k].live && (!best || pending[k].key < pending[*best].key)) best = k;
        }
        return best;
    };

    for (;;) {
        if (cancel.is_set()) return cancelled();
        auto chosen = earliest();
        if (!chosen) break;
        const std::size_t i = *chosen;
        MergeReader& r = readers[i];
        if (auto s = out.line(prefixes[i], r.pending); !s) return fail(s.error());
        r.has_pending = false;
        pending[i].live = false;
        for (;;) {
            auto line = take_line(i);
            if (!line) return fail(line.error());
            if (*line == nullptr) break;
            const std::string_view text = batches[i].line_text(**line);
            if ((*line)->timed) {
                r.pending = text;
                r.pending_key = (*line)->key;
                r.has_pending = true;
                pending[i] = {r.pending_key, true};
                break;
            }
            // A continuation line stays below the line before it.
            if (auto s = out.line(prefixes[i], text); !s) return fail(s.error());
            if (cancel.is_set()) return cancelled();
        }
        if (progress) {
            std::uint64_t done = 0;
            for (std::size_t k = 0; k < inputs.size(); ++k) {
                const std::uint64_t start = std::min(inputs[k].snapshot.encoding().content_start, inputs[k].snapshot.len());
                done += consumed[k] - start;
            }
            progress->done.store(done);
        }
    }
    stop_reading();
    if (auto s = out.flush(); !s) return failed(s.error());
    MergeDone done{out.lines(), out.bytes(), 0};
    for (const auto& q : queues) done.untimed_files += q->state().had_time ? 0 : 1;
    return {MergeOutcome::Kind::Done, done, {}};
}

}  // namespace

MergeOutcome merge_logs(const std::vector<MergeInput>& inputs, const ByteSink& sink, const CancelFlag& cancel,
                        const ProgressPair* progress, std::size_t chunk) {
    // The sink is called on a writing thread, one chunk at a time and in order, all before the
    // merge returns; on the merge's own thread when no thread can be had. Few chunks are queued,
    // so that a sink that is slow or cancels holds the merge back soon.
    OutputChunks chunks(sink, std::max<std::size_t>(chunk, 1));
    if (!chunks.start_thread()) {
        Output out(&sink, nullptr);
        return merge_into(inputs, out, cancel, progress);
    }
    MergeOutcome outcome;
    {
        Output out(nullptr, &chunks);
        outcome = merge_into(inputs, out, cancel, progress);
    }
    IoStatus written = chunks.finish();
    if (outcome.kind == MergeOutcome::Kind::Done && !written) outcome = failed(written.error());
    return outcome;
}

MergeOutcome merge_logs_to_file(const std::vector<MergeInput>& inputs, const std::filesystem::path& path,
                                std::size_t buffer_size, const CancelFlag& cancel, const ProgressPair* progress) {
    auto writer = FileWriter::create_new(path, buffer_size);
    if (!writer) return failed(writer.error());
    MergeOutcome outcome;
    {
        FileWriter& file = *writer;
        const auto write = [&file](std::string_view bytes) -> IoStatus {
            if (auto s = file.flush(); !s) return s;
            return write_all_fd(file.fd(), bytes);
        };
        OutputChunks chunks(write, std::clamp<std::size_t>(buffer_size, kOutChunk, 8u << 20));
        chunks.start_thread();
        Output out(nullptr, &chunks);
        outcome = merge_into(inputs, out, cancel, progress);
        IoStatus written = chunks.finish();
        if (outcome.kind == MergeOutcome::Kind::Done && !written) outcome = failed(written.error());
    }
    if (outcome.kind == MergeOutcome::Kind::Done) {
        if (auto s = writer->flush(); !s) outcome = failed(s.error());
    }
    writer->close();
    if (outcome.kind != MergeOutcome::Kind::Done) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return outcome;
}

void set_merge_step_hook(MergeStepHook hook) { step_hook.store(hook); }

IoStatus visit_lines_in_range(const PieceTree& snapshot, std::uint64_t start, std::uint64_t end,
                              const ByteSink& sink) {
    const Encoding& enc = snapshot.encoding();
    end = std::min(end, snapshot.len());
    std::uint64_t pos = std::max(start, enc.content_start);
    std::string decoded;
    while (pos < end) {
        std::uint64_t chunk_end = std::min(pos + 1'048'576, end);
        if (enc.utf16() && (chunk_end - pos) % 2 == 1) --chunk_end;
        if (chunk_end <= pos) return {};
        auto view = snapshot.read_range(pos, chunk_end);
        if (!view) return io_fail(IoError::other("could not read the document"));
        if (enc.utf16() && chunk_end < end && chunk_end - pos >= 4) {
            // A chunk never ends between the two halves of a surrogate pair.
            std::string_view b = view->as_chars();
            unsigned char high = static_cast<unsigned char>(b[b.size() - (enc.kind == EncodingKind::Utf16Le ? 1 : 2)]);
            if (high >= 0xD8 && high <= 0xDB) {
                chunk_end -= 2;
                view = snapshot.read_range(pos, chunk_end);
                if (!view) return io_fail(IoError::other("could not read the document"));
            }
        }
        IoStatus s;
        if (enc.kind == EncodingKind::Utf8) {
            s = sink(view->as_chars());
        } else {
            decoded = enc.decode_to_string(view->as_chars());
            s = sink(decoded);
        }
        if (!s) return s;
        pos = chunk_end;
    }
    return {};
}

}  // namespace quorvel
