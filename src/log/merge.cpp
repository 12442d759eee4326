#include "log/merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "file/file_writer.h"
#include "log/merge_read_ahead.h"
#include "log/timestamp.h"
#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::int64_t kUntimedFirstKey = std::numeric_limits<std::int64_t>::min();
constexpr std::size_t kOutChunk = 65'536;
// Large chunks (a command's or a file's output) are queued for the writing thread up to 16 MiB:
// on a loaded machine each side may wait for a core before it runs again, and a shallow queue
// then leaves the merge waiting for the writer and the writer for the merge in turn.
constexpr std::size_t kLargeChunk = 1u << 20;
constexpr std::size_t kQueuedBytes = 16u << 20;
// Bytes that may be read after a label prefix and written after a line in the output buffer,
// so that a short prefix is copied in one fixed-size move.
constexpr std::size_t kPrefixSlack = 64;

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        utf8::next(s, i);
        ++n;
    }
    return n;
}

MergeOutcome failed(IoError e) { return {MergeOutcome::Kind::Failed, {}, std::move(e)}; }

}  // namespace

std::vector<std::string> unique_merge_labels(const std::vector<std::string>& names) {
    std::vector<std::string> labels;
    const auto taken = [&](const std::string& candidate) {
        return std::find(labels.begin(), labels.end(), candidate) != labels.end();
    };
    for (const std::string& name : names) {
        std::string label = name;
        for (std::size_t n = 2; taken(label); ++n) label = fmt::format("{} ({})", name, n);
        labels.push_back(std::move(label));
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

// Output chunks handed to a writing thread, so that writing the output overlaps the merge.
class OutputChunks {
public:
    using Write = std::function<IoStatus(std::string_view)>;
    OutputChunks(Write write, std::size_t chunk)
        : write_(std::move(write)), chunk_(chunk), depth_(chunk >= kLargeChunk ? std::max<std::size_t>(2, kQueuedBytes / chunk) : 2) {}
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
        changed_.wait(lock, [&] { return failed_ || queue_.size() < depth_; });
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
    std::size_t depth_;  // chunks queued at most
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;
    std::optional<IoError> failed_;
    bool done_ = false;
    std::optional<ScopedWorker> worker_;
};

// Collects output lines and hands them on in chunks: to the sink, or to the writing thread.
// Every line of the merge passes through here, so it is copied in with two plain copies and
// one check of the room left: the buffer is kept at its full size, `at_` is where the next line
// goes and `full_` where a chunk is done. A prefix is followed by kPrefixSlack readable bytes,
// so one no longer than that is moved as a block of that size (the bytes after it are
// overwritten by the line).
class Output {
public:
    Output(const ByteSink* sink, OutputChunks* chunks) : sink_(sink), file_(chunks) {
        chunk_ = file_ ? file_->chunk() : kOutChunk;
        open_buffer(0, chunk_ * 2);
    }
    IoStatus line(std::string_view prefix, std::string_view text) {
        const std::size_t size = prefix.size() + text.size() + 1;
        char* to = at_;
        if (static_cast<std::size_t>(end_ - to) < size + kPrefixSlack) [[unlikely]] {
            const std::size_t used = used_bytes();
            open_buffer(used, used + size + kPrefixSlack);
            to = at_;
        }
        if (prefix.size() <= kPrefixSlack) [[likely]] {
            std::memcpy(to, prefix.data(), kPrefixSlack);
        } else {
            std::memcpy(to, prefix.data(), prefix.size());
        }
        std::memcpy(to + prefix.size(), text.data(), text.size());
        to[size - 1] = '\n';
        at_ = to + size;
        ++lines_;
        if (at_ >= full_) [[unlikely]] return flush();
        return {};
    }
    IoStatus flush() {
        const std::size_t used = used_bytes();
        if (used == 0) return {};
        bytes_ += used;
        buffer_.resize(used);
        IoStatus s;
        if (file_) {
            s = file_->put(buffer_);
        } else {
            s = (*sink_)(buffer_);
            buffer_.clear();
        }
        open_buffer(0, chunk_ * 2);
        return s;
    }
    std::uint64_t lines() const { return lines_; }
    std::uint64_t bytes() const { return bytes_ + used_bytes(); }

private:
    std::size_t used_bytes() const { return static_cast<std::size_t>(at_ - buffer_.data()); }

    // Makes the buffer at least `size` bytes long without clearing it, its first `used` bytes
    // holding lines. The string's size is kept at its full length, so the lines in it stay when
    // it grows.
    void open_buffer(std::size_t used, std::size_t size) {
        buffer_.resize_and_overwrite(std::max(size, buffer_.capacity()), [](char*, std::size_t n) { return n; });
        at_ = buffer_.data() + used;
        end_ = buffer_.data() + buffer_.size();
        full_ = buffer_.data() + chunk_;
    }

    const ByteSink* sink_;
    OutputChunks* file_;
    std::size_t chunk_ = kOutChunk;
    std::string buffer_;
    char* at_ = nullptr;
    char* end_ = nullptr;
    char* full_ = nullptr;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
};

// The first line of every input, pending in its reader: the first lines fix how times are
// compared. With where the rest of each input starts and the key state after its first line.
struct FirstLines {
    MergeTimeRule flags;
    std::vector<std::uint64_t> after_first;
    std::vector<MergeKeyState> states;
    // The readers' pending views point into these; moving the vector keeps its elements in place.
    std::vector<std::string> lines;
};

IoResult<FirstLines> take_first_lines(const std::vector<MergeInput>& inputs, std::vector<MergeReader>& readers) {
    FirstLines first;
    std::vector<std::optional<Timestamp>> first_times(inputs.size());
    std::vector<std::string>& first_lines = first.lines;
    first_lines.resize(inputs.size());
    first.after_first.resize(inputs.size());
    MergeTimeRule& flags = first.flags;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        auto line = readers[i].reader.next_line();
        if (!line) return io_fail(line.error());
        const std::uint64_t start = std::min(inputs[i].snapshot.encoding().content_start, inputs[i].snapshot.len());
        first.after_first[i] = start + readers[i].reader.consumed();
        if (!*line) continue;
        first_lines[i] = std::string(decode_merge_line(inputs[i].snapshot.encoding(), (*line)->bytes, readers[i].decoded));
        readers[i].has_pending = true;
        first_times[i] = scan_timestamp_in_text(first_lines[i]);
        if (first_times[i]) {
            if (!first_times[i]->has_date) flags.all_dated = false;
            if (first_times[i]->zone != ZoneKind::Known) flags.all_zoned = false;
        }
    }
    first.states.resize(inputs.size());
    for (std::size_t i = 0; i < readers.size(); ++i) {
        if (!readers[i].has_pending) continue;
        readers[i].pending = first_lines[i];
        readers[i].pending_key = first_times[i] ? merge_time_key(first.states[i], *first_times[i], flags) : kUntimedFirstKey;
    }
    return first;
}

// What the merge loop reads of an input for every line, side by side: its prefix, its pending
// line and the lines of its batch not taken yet.
struct Lane {
    std::string_view prefix;
    std::string_view pending;
    std::int64_t key = 0;
    bool live = false;
    const MergeBatchLine* at = nullptr;
    const MergeBatchLine* end = nullptr;
};

// Takes the next batch of a lane's input into the lane: false at the input's end, a read error
// when reading failed there.
using NextBatch = std::function<IoResult<bool>(Lane& lane)>;

// The lines of all lanes into `out` in time order, each lane's batches taken from `next_batch`
// as they run out; Done, Cancelled or Failed with the error. Every line passes through this
// loop, which is kept out of the merge's setup so that it keeps what it reads in registers.
[[gnu::noinline]] MergeOutcome merge_lanes(std::vector<Lane>& lanes, Output& out, const CancelFlag& cancel,
                                           const NextBatch& next_batch) {
    const MergeOutcome cancelled{MergeOutcome::Kind::Cancelled, {}, {}};
    // The lane with the earliest pending line (the lower index on equal keys), null when none
    // has one.
    Lane* const first_lane = lanes.data();
    Lane* const last_lane = lanes.data() + lanes.size();
    const auto earliest = [&] {
        Lane* best = nullptr;
        for (Lane* l = first_lane; l != last_lane; ++l) {
            if (l->live && (!best || l->key < best->key)) best = l;
        }
        return best;
    };

    for (Lane* lane = earliest(); lane;) {
        if (cancel.is_set()) return cancelled;
        lane->live = false;
        // The input whose line would go out after this one: while this input's next timed
        // lines still come first, they go out without choosing again. Once one does not (or the
        // input ends), the rival's line is the earliest of all, since no other pending line
        // changed. A line comes first while its key is below the rival's, or equal to it when
        // its input has the lower index.
        Lane* const rival = earliest();
        const std::int64_t rival_key = rival ? rival->key : std::numeric_limits<std::int64_t>::max();
        const bool rival_wins_ties = rival && rival < lane;
        if (auto s = out.line(lane->prefix, lane->pending); !s) return failed(s.error());
        for (;;) {
            if (lane->at == lane->end) [[unlikely]] {
                // A long run of one input's lines is checked for a cancel once a batch.
                if (cancel.is_set()) return cancelled;
                auto more = next_batch(*lane);
                if (!more) return failed(more.error());
                if (!*more) break;
            }
            const MergeBatchLine& line = *lane->at++;
            const std::string_view text = MergeBatch::line_text(line);
            if (line.timed && (line.key > rival_key || (line.key == rival_key && rival_wins_ties))) {
                lane->pending = text;
                lane->key = line.key;
                lane->live = true;
                break;
            }
            // A continuation line stays below the line before it.
            if (auto s = out.line(lane->prefix, text); !s) return failed(s.error());
        }
        lane = rival;
    }
    return {};
}

MergeOutcome merge_into(const std::vector<MergeInput>& inputs, Output& out, const CancelFlag& cancel,
                        const ProgressPair* progress) {
    std::size_t width = 0;
    for (const auto& in : inputs) width = std::max(width, char_count(in.label));
    std::vector<std::string> prefixes = merge_label_prefixes(inputs, width);
    std::vector<std::string_view> prefix_views;
    for (std::string& p : prefixes) {
        const std::size_t size = p.size();
        p.append(kPrefixSlack, ' ');
        prefix_views.push_back(std::string_view(p).substr(0, size));
    }
    if (progress) {
        std::uint64_t total = 0;
        for (const auto& in : inputs) total += in.snapshot.len();
        progress->total.store(total);
    }
    std::vector<MergeReader> readers = merge_readers(inputs);

    auto first = take_first_lines(inputs, readers);
    if (!first) return failed(first.error());
    const MergeTimeRule flags = first->flags;
    const std::vector<std::uint64_t>& after_first = first->after_first;
    const std::vector<MergeKeyState>& first_states = first->states;

    // The rest of every input streams in batches, read ahead on threads of their own.
    std::vector<std::unique_ptr<MergeReadAhead>> queues;
    std::vector<MergeBatch> batches(inputs.size());
    std::vector<std::uint64_t> consumed(inputs.size(), 0);
    const std::size_t fillers = merge_fill_threads_per_input(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        queues.push_back(
            std::make_unique<MergeReadAhead>(inputs[i].snapshot, after_first[i], first_states[i], flags));
        consumed[i] = after_first[i];
        // An input that ended with its first line needs no reading.
        batches[i].end = after_first[i] >= inputs[i].snapshot.len();
        if (!batches[i].end && inputs.size() <= kMergeMaxReadThreads) queues.back()->start_threads(fillers);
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

    auto report_progress = [&] {
        if (!progress) return;
        std::uint64_t done = 0;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const std::uint64_t start = std::min(inputs[k].snapshot.encoding().content_start, inputs[k].snapshot.len());
            done += consumed[k] - start;
        }
        progress->done.store(done);
    };

    std::vector<Lane> lanes(inputs.size());
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        lanes[k].prefix = prefix_views[k];
        lanes[k].pending = readers[k].pending;
        lanes[k].key = readers[k].pending_key;
        lanes[k].live = readers[k].has_pending;
    }
    const NextBatch next_batch = [&](Lane& lane) -> IoResult<bool> {
        const auto i = static_cast<std::size_t>(&lane - lanes.data());
        MergeBatch& batch = batches[i];
        while (lane.at == lane.end) {
            if (batch.error) return io_fail(*batch.error);
            if (batch.end) return false;
            queues[i]->next(batch);
            lane.at = batch.lines.data();
            lane.end = batch.lines.data() + batch.lines.size();
            consumed[i] = batch.consumed;
            report_progress();
        }
        return true;
    };

    MergeOutcome end = merge_lanes(lanes, out, cancel, next_batch);
    if (end.kind == MergeOutcome::Kind::Cancelled) return cancelled();
    if (end.kind == MergeOutcome::Kind::Failed) return fail(std::move(end.error));
    report_progress();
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
        OutputChunks chunks(write, std::clamp<std::size_t>(buffer_size, kOutChunk, kLargeChunk));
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
