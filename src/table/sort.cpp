#include "table/sort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "compare/spill_budget.h"
#include "jobs/loser_tree.h"
#include "jobs/parallel_sort.h"
#include "spill.h"
#include "table/fields.h"
#include "table/record_copy.h"
#include "table/record_parts.h"
#include "text/tree.h"
#include "textops.h"
#include "utf8.h"

namespace quorvel {
namespace {

// The first `chars` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == chars) return text.substr(0, i);
    }
    return text;
}

// The key lower-cased and cut to 256 characters. Lowering a generous prefix first keeps a final
// sigma at the cut decided by what follows it.
void sort_text_of(std::string_view key, std::string& out) {
    const std::string_view head = first_chars(key, 2 * kSortKeyChars);
    out.clear();
    if (std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(head.substr(0, kSortKeyChars));
        for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        return;
    }
    out = change_case(head, false);
    out.resize(first_chars(out, kSortKeyChars).size());
}

// Doubles in IEEE 754 total order as signed integers (-0 before 0).
std::int64_t total_order(double x) {
    auto i = std::bit_cast<std::int64_t>(x);
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

constexpr std::uint8_t kHasNumber = 1;
constexpr std::uint8_t kEmpty = 2;

// An entry as the sort holds it, 24 bytes so that tens of millions fit a run. Document order is
// the order of `start`, so it needs no field of its own. In text mode `order` says where the key
// is held (the part and the offset in its arena); a run file carries the key after the entry.
struct Entry {
    std::uint64_t order = 0;  // numeric mode: the rank (see numeric_rank)
    std::uint64_t start = 0;
    std::uint32_t len_low = 0;
    std::uint16_t len_high = 0;
    std::uint8_t brk = 0;  // bytes of the record's line break, at its end
    std::uint8_t flags = 0;

    std::uint64_t len() const { return len_low | (std::uint64_t{len_high} << 32); }
    std::uint64_t end() const { return start + len(); }
    void set_len(std::uint64_t n) {
        len_low = static_cast<std::uint32_t>(n);
        len_high = static_cast<std::uint16_t>(n >> 32);
    }
    bool empty() const { return (flags & kEmpty) != 0; }
    bool has_number() const { return (flags & kHasNumber) != 0; }
};
static_assert(sizeof(Entry) == 24);

// The most a key takes in an arena: its length and 256 characters of 4 bytes.
constexpr std::size_t kKeyRoom = 2 + 4 * kSortKeyChars;
constexpr unsigned kKeyPartShift = 48;
constexpr std::uint64_t kKeyOffsetMask = (std::uint64_t{1} << kKeyPartShift) - 1;

// The key of a number as an unsigned rank in the order of the sort: ascending ranks are the
// numbers in the asked direction. Empty entries rank last (the highest rank, which a number can
// only share in one NaN pattern; the empty flag decides then).
std::uint64_t numeric_rank(double number, bool descending) {
    const std::uint64_t up = static_cast<std::uint64_t>(total_order(number)) ^ (std::uint64_t{1} << 63);
    return descending ? ~up : up;
}
constexpr std::uint64_t kEmptyRank = UINT64_MAX;

bool numeric_before(const Entry& a, const Entry& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.empty() != b.empty()) return b.empty();
    return a.start < b.start;
}

// The comparison of two entries by their keys: the text mode's, and in numeric mode that of
// compare_sort_entries, whose entries carry the signed total order of their numbers.
int compare_entries(const Entry& a, std::string_view ka, const Entry& b, std::string_view kb, bool numeric,
                    bool descending) {
    if (a.empty() != b.empty()) return a.empty() ? 1 : -1;
    if (!a.empty()) {
        int c;
        if (numeric) {
            const std::int64_t x = a.has_number() ? static_cast<std::int64_t>(a.order) : INT64_MAX;
            const std::int64_t y = b.has_number() ? static_cast<std::int64_t>(b.order) : INT64_MAX;
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const int r = ka.compare(kb);
            c = r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        if (descending) c = -c;
        if (c != 0) return c;
    }
    return a.start < b.start ? -1 : (a.start > b.start ? 1 : 0);
}

// Reads exactly `n` bytes: false at a clean end of the file before the first byte.
IoResult<bool> read_exact(SpillReader& reader, char* to, std::size_t n) {
    auto got = reader.read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(to), n));
    if (!got) return io_fail(got.error());
    if (*got == 0 && n > 0) return false;
    if (*got < n) return io_fail(IoError::eof("a run file ends inside an entry"));
    return true;
}

// The entries one walk part gathered (sorted before they are spilled or merged) and, in text
// mode, their keys: a 2-byte length and the key bytes each.
struct Slice {
    std::vector<Entry> entries;
    std::string arena;

    std::string_view key_at(std::uint64_t order) const {
        const std::size_t at = static_cast<std::size_t>(order & kKeyOffsetMask);
        std::uint16_t n;
        std::memcpy(&n, arena.data() + at, 2);
        return std::string_view(arena).substr(at + 2, n);
    }
};

// The head of one sorted sequence in the merge: a run file or a part's entries in memory.
struct Cursor {
    std::optional<SpillReader> reader;
    const Slice* slice = nullptr;
    std::size_t at = 0;
    bool text = false;
    Entry entry;
    std::string_view key;
    std::string key_bytes;
    std::vector<Entry> batch;
    std::size_t batch_at = 0;
    static constexpr std::size_t kBatch = 2048;

    IoResult<bool> next() {
        if (slice) {
            if (at == slice->entries.size()) return false;
            entry = slice->entries[at++];
            key = text ? slice->key_at(entry.order) : std::string_view();
            return true;
        }
        if (!text) {
            // Entries of a numeric run have one size: read many at a time.
            if (batch_at == batch.size()) {
                batch.resize(kBatch);
                auto got = reader->read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(batch.data()),
                                                                batch.size() * sizeof(Entry)));
                if (!got) return io_fail(got.error());
                if (*got % sizeof(Entry) != 0) return io_fail(IoError::eof("a run file ends inside an entry"));
                batch.resize(*got / sizeof(Entry));
                batch_at = 0;
                if (batch.empty()) return false;
            }
            entry = batch[batch_at++];
            return true;
        }
        auto got = read_exact(*reader, reinterpret_cast<char*>(&entry), sizeof(Entry));
        if (!got || !*got) return got;
        std::uint16_t n;
        auto len = read_exact(*reader, reinterpret_cast<char*>(&n), 2);
        if (!len) return len;
        if (!*len) return io_fail(IoError::eof("a run file ends inside an entry"));
        key_bytes.resize(n);
        auto body = read_exact(*reader, key_bytes.data(), n);
        if (!body) return body;
        if (n > 0 && !*body) return io_fail(IoError::eof("a run file ends inside an entry"));
        key = key_bytes;
        return true;
    }
};

// The sorted runs the walk parts spill, in one spill folder shared by the parts.
class RunStore {
public:
    RunStore(const SortTuning& tuning, bool text, bool descending)
        : tuning_(tuning), budget_(tuning.spill_write_limit), text_(text), descending_(descending) {}

    bool text() const { return text_; }
    bool descending() const { return descending_; }
    std::size_t runs() const { return runs_.size(); }

    // Sorts a part's entries and writes them as one run; the part is emptied.
    IoStatus spill(Slice& slice) {
        sort_slice(slice);
        auto writer = new_run();
        if (!writer) return io_fail(writer.error());
        std::string buffer;
        for (const Entry& e : slice.entries) {
            append_entry(buffer, e, text_ ? slice.key_at(e.order) : std::string_view());
            if (buffer.size() >= kSpillChunk) {
                if (auto s = write(*writer, buffer); !s) return s;
                buffer.clear();
            }
        }
        if (auto s = write(*writer, buffer); !s) return s;
        if (auto s = writer->flush(); !s) return s;
        writer->close();
        slice.entries.clear();
        slice.arena.clear();
        return {};
    }

    void sort_slice(Slice& slice) const {
        // `start` makes every entry distinct, so an unstable sort keeps document order for
        // equal keys.
        if (!text_) {
            std::sort(slice.entries.begin(), slice.entries.end(), numeric_before);
            return;
        }
        std::sort(slice.entries.begin(), slice.entries.end(), [&](const Entry& a, const Entry& b) {
            return compare_entries(a, slice.key_at(a.order), b, slice.key_at(b.order), false, descending_) < 0;
        });
    }

    // Merges the runs and the parts still in memory (each sorted) and hands every entry in order
    // to `sink(entry)`; the sink answers false to stop. Runs beyond the fan-in are merged into
    // fewer runs first.
    template <class Sink>
    IoResult<bool> merge(const std::vector<Slice>& slices, Sink&& sink) {
        const std::size_t fan_in = std::max<std::size_t>(2, tuning_.fan_in);
        while (runs_.size() > fan_in) {
            std::vector<std::string> group(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(fan_in));
            runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(fan_in));
            auto cursors = open_runs(group);
            if (!cursors) return io_fail(cursors.error());
            auto writer = new_run();
            if (!writer) return io_fail(writer.error());
            std::string buffer;
            IoStatus failed;
            auto done = merge_cursors(*cursors, [&](const Cursor& c) {
                append_entry(buffer, c.entry, c.key);
                if (buffer.size() >= kSpillChunk) {
                    failed = write(*writer, buffer);
                    buffer.clear();
                }
                return failed.has_value();
            });
            if (!done) return done;
            if (!failed) return io_fail(failed.error());
            if (auto s = write(*writer, buffer); !s) return io_fail(s.error());
            if (auto s = writer->flush(); !s) return io_fail(s.error());
            writer->close();
        }
        auto cursors = open_runs(runs_);
        if (!cursors) return io_fail(cursors.error());
        for (const Slice& slice : slices) {
            if (slice.entries.empty()) continue;
            Cursor c;
            c.slice = &slice;
            c.text = text_;
            cursors->push_back(std::move(c));
        }
        return merge_cursors(*cursors, [&](const Cursor& c) { return sink(c.entry); });
    }

private:
    static constexpr std::size_t kSpillChunk = 1 << 20;

    void append_entry(std::string& buffer, const Entry& e, std::string_view key) const {
        buffer.append(reinterpret_cast<const char*>(&e), sizeof(Entry));
        if (!text_) return;
        const auto n = static_cast<std::uint16_t>(key.size());
        buffer.append(reinterpret_cast<const char*>(&n), 2);
        buffer.append(key);
    }

    IoStatus write(FileWriter& writer, std::string_view bytes) {
        if (!tuning_.spill_write_limit) return writer.write(bytes);
        std::lock_guard lock(mutex_);
        return budget_.write(writer, bytes);
    }

    // A new run file, made in the shared folder (created on the first run).
    IoResult<FileWriter> new_run() {
        std::lock_guard lock(mutex_);
        if (!dir_) {
            auto dir = create_spill_dir("table-sort");
            if (!dir) return io_fail(dir.error());
            dir_.emplace(std::move(*dir));
        }
        runs_.push_back("run-" + std::to_string(next_run_++));
        return spill_run(*dir_, runs_.back());
    }

    IoResult<std::vector<Cursor>> open_runs(const std::vector<std::string>& names) {
        std::vector<Cursor> cursors;
        cursors.reserve(names.size() + 16);
        for (const std::string& name : names) {
            auto reader = spill_file_path(*dir_, name);
            if (!reader) return io_fail(reader.error());
            Cursor c;
            c.reader.emplace(std::move(*reader));
            c.text = text_;
            cursors.push_back(std::move(c));
        }
        return cursors;
    }

    // A tournament of losers over the cursors: each entry taken costs one comparison per level.
    template <class Sink>
    IoResult<bool> merge_cursors(std::vector<Cursor>& cursors, Sink&& sink) {
        const std::size_t n = cursors.size();
        if (n == 0) return true;
        std::vector<std::uint8_t> live(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            auto got = cursors[i].next();
            if (!got) return io_fail(got.error());
            live[i] = *got ? 1 : 0;
        }
        // Whether cursor a's entry comes before cursor b's (an ended cursor comes last).
        const auto before = [&](std::size_t a, std::size_t b) {
            if (!live[a]) return false;
            if (!live[b]) return true;
            if (!text_) return numeric_before(cursors[a].entry, cursors[b].entry);
            return compare_entries(cursors[a].entry, cursors[a].key, cursors[b].entry, cursors[b].key, false,
                                   descending_) < 0;
        };
        LoserTree tree;
        tree.build(n, before);
        while (live[tree.top()]) {
            const std::size_t top = tree.top();
            if (!sink(cursors[top])) return false;
            auto got = cursors[top].next();
            if (!got) return io_fail(got.error());
            live[top] = *got ? 1 : 0;
            tree.replay(before);
        }
        return true;
    }

    const SortTuning& tuning_;
    SpillBudget budget_;
    bool text_;
    bool descending_;
    std::mutex mutex_;
    std::optional<SpillDir> dir_;
    std::vector<std::string> runs_;
    std::uint64_t next_run_ = 0;
};

RewriteFailure read_failure() { return {RewriteFailureKind::ReadFailed, std::string(kCouldNotReadDocument), {}}; }
RewriteFailure write_failure(const IoError& e) { return {RewriteFailureKind::WriteFailed, e.message, e}; }
RewriteFailure cancelled() { return {RewriteFailureKind::Cancelled, {}, {}}; }

// What the walk gathered: every part's sorted entries (or its runs), the header and the mode.
struct Gathered {
    std::vector<Slice> slices;
    std::optional<Entry> header;
    bool saw_text = false;   // a key that is neither empty nor a number (numeric walk only)
    WalkOutcome outcome = WalkOutcome::Done;
    std::optional<IoError> spill_error;
};

// One walk over the parts `cuts`, on a thread each, gathering the entries in the mode of
// `store`. A walk in numeric mode stops as soon as any part meets a text key.
void gather_keys(const PieceTree& tree, const Dialect& dialect, const TableSort& sort,
                 const std::vector<std::uint64_t>& cuts, RunStore& store, const CancelFlag& cancel,
                 const ProgressPair* progress, const SortTuning& tuning, std::uint64_t window, Gathered& g) {
    const std::size_t parts = cuts.size() - 1;
    const bool text = store.text();
    g.slices.assign(parts, {});
    std::vector<WalkOutcome> outcomes(parts, WalkOutcome::Done);
    std::vector<std::optional<IoError>> errors(parts);
    std::atomic<bool> stop{false};
    std::atomic<bool> saw_text{false};
    const std::uint64_t quota = std::max<std::uint64_t>(tuning.budget / parts, sizeof(Entry));
    if (progress) {
        progress->total.store(cuts.back());
        progress->done.store(cuts.front());
    }
    run_in_parts(parts, [&](std::size_t p) {
        Slice& slice = g.slices[p];
        // Room for the quota, or for what the part can hold: a record takes at least a byte,
        // and its key with the key's length at most a few times the record's bytes.
        const std::uint64_t part_bytes = cuts[p + 1] - cuts[p];
        const std::uint64_t entry_room = text ? quota / 2 : quota;
        slice.entries.reserve(static_cast<std::size_t>(std::min(entry_room / sizeof(Entry), part_bytes) + 1));
        if (text) slice.arena.reserve(static_cast<std::size_t>(std::min(quota / 2, 5 * part_bytes) + kKeyRoom));
        CellReader cells(tree, dialect);
        CellReads reads;
        std::string sort_text;
        std::uint64_t reported = cuts[p];
        bool first = p == 0;
        const WalkOutcome walked = for_each_record(
            tree, dialect, cuts[p], cuts[p + 1], cancel, nullptr,
            [&](const WalkRecord& r) {
                if (stop.load(std::memory_order_relaxed)) return false;
                Entry e;
                e.start = r.start;
                e.set_len(r.next - r.start);
                e.brk = static_cast<std::uint8_t>(r.next - r.fields.back().end);
                if (first) {
                    first = false;
                    if (sort.header_row) {
                        g.header = e;
                        return true;
                    }
                }
                const std::string_view key = cells.text(r.fields, sort.column, r.window, r.window_start, reads);
                if (reads.read_failed) {
                    stop.store(true, std::memory_order_relaxed);
                    return false;
                }
                if (!text) {
                    const std::optional<double> number = parse_number_field(key);
                    if (number) {
                        e.flags = kHasNumber;
                        e.order = numeric_rank(*number, sort.descending);
                        // Only a key longer than the cut can be a number yet empty in its
                        // first 256 characters.
                        if (key.size() > kSortKeyChars) {
                            sort_text_of(key, sort_text);
                            if (utf8::trim_white_space(sort_text).empty()) {
                                e.flags |= kEmpty;
                                e.order = kEmptyRank;
                            }
                        }
                    } else if (!utf8::trim_white_space(key).empty()) {
                        saw_text.store(true, std::memory_order_relaxed);
                        stop.store(true, std::memory_order_relaxed);
                        return false;
                    } else {
                        e.flags = kEmpty;
                        e.order = kEmptyRank;
                    }
                } else {
                    sort_text_of(key, sort_text);
                    if (utf8::trim_white_space(sort_text).empty()) e.flags = kEmpty;
                    e.order = (std::uint64_t{p} << kKeyPartShift) | slice.arena.size();
                    const auto n = static_cast<std::uint16_t>(sort_text.size());
                    slice.arena.append(reinterpret_cast<const char*>(&n), 2);
                    slice.arena.append(sort_text);
                }
                slice.entries.push_back(e);
                const std::uint64_t held = slice.entries.size() * sizeof(Entry) + slice.arena.size();
                // Spilled before either list would have to grow.
                if (held >= quota || slice.entries.size() == slice.entries.capacity() ||
                    (text && slice.arena.capacity() - slice.arena.size() < kKeyRoom)) {
                    if (auto s = store.spill(slice); !s) {
                        errors[p] = s.error();
                        stop.store(true, std::memory_order_relaxed);
                        return false;
                    }
                }
                if (progress && r.next - reported >= kWalkWindow) {
                    progress->done.add(r.next - reported);
                    reported = r.next;
                }
                return true;
            },
            window);
        outcomes[p] = walked;
        if (progress && walked == WalkOutcome::Done) progress->done.add(cuts[p + 1] - reported);
        if (walked != WalkOutcome::Done && walked != WalkOutcome::Stopped) stop.store(true, std::memory_order_relaxed);
    });
    g.saw_text = saw_text.load();
    for (std::size_t p = 0; p < parts; ++p) {
        if (errors[p] && !g.spill_error) g.spill_error = errors[p];
        if (outcomes[p] == WalkOutcome::Cancelled && g.outcome == WalkOutcome::Done) g.outcome = WalkOutcome::Cancelled;
        if (outcomes[p] == WalkOutcome::ReadFailed) g.outcome = WalkOutcome::ReadFailed;
    }
    // A part stopped by a failed cell read (not by a text key or a spill error).
    if (!g.saw_text && !g.spill_error && g.outcome == WalkOutcome::Done) {
        for (std::size_t p = 0; p < parts; ++p) {
            if (outcomes[p] == WalkOutcome::Stopped) g.outcome = WalkOutcome::ReadFailed;
        }
    }
}

// The sorted copy: records gathered from the document in blocks of about 1 MiB on worker
// threads and written in order from the calling thread, so the random reads of the records run
// in parallel while the output stays one sequence of large writes. A worker reads records
// through 16 MiB views of the document that it keeps (when the document lends them without a
// copy), not a range read per record.
class SortedCopy {
public:
    SortedCopy(const PieceTree& tree, const ByteWriter& out, const CancelFlag& cancel, std::size_t workers)
        : tree_(tree), out_(out), cancel_(cancel), chunk_direct_((tree.len() >> kChunkShift) + 1) {
        for (auto& d : chunk_direct_) d.store(kUnknown, std::memory_order_relaxed);
        for (std::size_t i = 0; i < workers; ++i) {
            if (auto w = try_spawn_scoped_worker("sort", [this] { work(); })) workers_.push_back(std::move(*w));
        }
    }
    ~SortedCopy() { close(); }

    // Bytes of the line break given to the record that has none, once known.
    void set_line_break(std::string bytes) { line_break_ = std::move(bytes); }
    bool has_line_break() const { return line_break_.has_value(); }

    // Queues the record; `add_break` appends the line break after it. False once writing stopped.
    bool add(const Entry& e, bool add_break) {
        if (stopped()) return false;
        if (e.len() > kBlockBytes) {
            // A long record is streamed from the document in order, not gathered.
            if (!submit() || !drain()) return false;
            const auto copied = tree_.write_range(e.start, e.end(), [&](std::string_view chunk) -> IoStatus {
                auto status = out_(chunk);
                if (!status) write_error = status.error();
                else written += chunk.size();
                return status;
            });
            if (!copied) {
                if (!write_error) read_failed = true;
                return false;
            }
            if (add_break && !write_bytes(*line_break_)) return false;
            return true;
        }
        if (!block_) block_ = take_block();
        block_->spans.push_back({e.start, e.len(), add_break});
        block_->size += e.len();
        if (add_break) block_->lb = *line_break_;
        if (block_->size >= kBlockBytes || block_->spans.size() >= kBlockSpans) return submit();
        return true;
    }

    // Writes what is queued; false when writing stopped (cancelled, a failed read or write).
    bool finish() {
        if (!submit() || !drain()) return false;
        return !stopped();
    }

    bool cancelled = false;
    bool read_failed = false;
    std::optional<IoError> write_error;
    std::uint64_t written = 0;

private:
    static constexpr unsigned kChunkShift = 24;
    static constexpr std::uint64_t kChunkSlack = 65'536;
    static constexpr std::uint64_t kBlockBytes = 1 << 20;
    static constexpr std::size_t kBlockSpans = 65'536;
    static constexpr std::uint8_t kUnknown = 0, kLent = 1, kCopied = 2;

    struct Span {
        std::uint64_t start;
        std::uint64_t len;
        bool add_break;
    };
    struct Block {
        std::vector<Span> spans;
        std::uint64_t size = 0;
        std::string lb;
        std::string bytes;
        bool ready = false;
        bool failed = false;
        std::exception_ptr thrown;  // what gathering it threw, thrown again by the writer
    };

    bool stopped() const { return cancelled || read_failed || write_error.has_value(); }

    std::unique_ptr<Block> take_block() {
        std::unique_ptr<Block> b;
        if (!spare_.empty()) {
            b = std::move(spare_.back());
            spare_.pop_back();
        } else {
            b = std::make_unique<Block>();
        }
        b->spans.clear();
        b->size = 0;
        b->lb.clear();
        b->bytes.clear();
        b->ready = b->failed = false;
        b->thrown = nullptr;
        return b;
    }

    bool write_bytes(std::string_view bytes) {
        if (bytes.empty()) return true;
        if (auto status = out_(bytes); !status) {
            write_error = status.error();
            return false;
        }
        written += bytes.size();
        return true;
    }

    // Hands the current block to the workers (or gathers it here when there are none).
    bool submit() {
        if (!block_ || block_->spans.empty()) return true;
        Block* b = block_.get();
        if (workers_.empty()) {
            gather(*b, views_here_);
            b->ready = true;
            inflight_.push_back(std::move(block_));
            return write_front();
        }
        {
            std::lock_guard lock(mutex_);
            inflight_.push_back(std::move(block_));
            todo_.push_back(b);
        }
        work_cv_.notify_one();
        while (inflight_.size() > workers_.size() + 1) {
            if (!write_front()) return false;
        }
        return true;
    }

    bool drain() {
        while (!inflight_.empty()) {
            if (!write_front()) return false;
        }
        return true;
    }

    // Waits for the oldest block and writes it; the cancel flag is read before each block.
    bool write_front() {
        Block* b = inflight_.front().get();
        {
            std::unique_lock lock(mutex_);
            done_cv_.wait(lock, [&] { return b->ready; });
        }
        if (b->thrown) std::rethrow_exception(b->thrown);
        if (cancel_.is_set()) {
            cancelled = true;
            return false;
        }
        if (b->failed) {
            read_failed = true;
            return false;
        }
        if (!write_bytes(b->bytes)) return false;
        spare_.push_back(std::move(inflight_.front()));
        inflight_.pop_front();
        return true;
    }

    void work() {
        std::vector<std::optional<ByteView>> views;
        while (true) {
            Block* b;
            {
                std::unique_lock lock(mutex_);
                work_cv_.wait(lock, [&] { return closing_ || !todo_.empty(); });
                if (todo_.empty()) return;
                b = todo_.front();
                todo_.pop_front();
            }
            try {
                gather(*b, views);
            } catch (...) {
                b->thrown = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                b->ready = true;
            }
            done_cv_.notify_all();
        }
    }

    // The document bytes [a, a + n) from a kept view of their chunk; empty when the chunk is not
    // lent without a copy or the record runs past the view.
    std::string_view lent(std::vector<std::optional<ByteView>>& views, std::uint64_t a, std::uint64_t n) {
        const std::size_t k = static_cast<std::size_t>(a >> kChunkShift);
        if (views.size() <= k) views.resize(chunk_direct_.size());
        if (!views[k]) {
            if (chunk_direct_[k].load(std::memory_order_relaxed) == kCopied) return {};
            const std::uint64_t from = std::uint64_t{k} << kChunkShift;
            const std::uint64_t to = std::min(tree_.len(), from + (std::uint64_t{1} << kChunkShift) + kChunkSlack);
            MaybeView view = tree_.read_range(from, to);
            if (!view || view->size() != to - from || view->form() == ByteView::Form::Owned) {
                chunk_direct_[k].store(kCopied, std::memory_order_relaxed);
                return {};
            }
            views[k].emplace(std::move(*view));
        }
        const std::uint64_t at = a - (std::uint64_t{k} << kChunkShift);
        const std::string_view all = views[k]->as_chars();
        if (at + n > all.size()) return {};
        return all.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    }

    void gather(Block& b, std::vector<std::optional<ByteView>>& views) {
        b.bytes.reserve(b.size + b.lb.size());
        std::uint64_t lent_end = 0;
        for (const Span& s : b.spans) {
            const std::string_view from_view = lent(views, s.start, s.len);
            if (!from_view.empty() || s.len == 0) {
                b.bytes.append(from_view);
                lent_end = std::max(lent_end, s.start + s.len);
            } else {
                const MaybeView view = tree_.read_range(s.start, s.start + s.len);
                if (!view || view->size() != s.len) {
                    b.failed = true;
                    return;
                }
                b.bytes.append(view->as_chars());
            }
            if (s.add_break) b.bytes.append(b.lb);
        }
        // Kept views do not notice a file cut short under them (its lost pages read as zeros);
        // a checked read of the furthest byte used does.
        if (lent_end > 0) {
            const MaybeView check = tree_.read_range(lent_end - 1, lent_end);
            if (!check || check->size() != 1) b.failed = true;
        }
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            todo_.clear();
        }
        work_cv_.notify_all();
        for (ScopedWorker& w : workers_) w.join();
        workers_.clear();
    }

    const PieceTree& tree_;
    const ByteWriter& out_;
    const CancelFlag& cancel_;
    std::vector<std::atomic<std::uint8_t>> chunk_direct_;
    std::optional<std::string> line_break_;
    std::unique_ptr<Block> block_;
    std::deque<std::unique_ptr<Block>> inflight_;
    std::vector<std::unique_ptr<Block>> spare_;
    std::vector<std::optional<ByteView>> views_here_;
    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::deque<Block*> todo_;
    bool closing_ = false;
    std::vector<ScopedWorker> workers_;
};

}  // namespace

int compare_sort_entries(const SortEntry& a, const SortEntry& b, bool numeric, bool descending) {
    Entry x, y;
    x.flags = static_cast<std::uint8_t>((utf8::trim_white_space(a.sort_text).empty() ? kEmpty : 0) |
                                        (a.number ? kHasNumber : 0));
    y.flags = static_cast<std::uint8_t>((utf8::trim_white_space(b.sort_text).empty() ? kEmpty : 0) |
                                        (b.number ? kHasNumber : 0));
    x.order = a.number ? static_cast<std::uint64_t>(total_order(*a.number)) : 0;
    y.order = b.number ? static_cast<std::uint64_t>(total_order(*b.number)) : 0;
    // Both stand at offset 0, so equal keys compare equal and the caller keeps their order.
    return compare_entries(x, a.sort_text, y, b.sort_text, numeric, descending);
}

std::expected<RewriteDone, RewriteFailure> sort_table(const PieceTree& tree, const Dialect& dialect,
                                                      const TableSort& sort, const ByteWriter& out,
                                                      const CancelFlag& cancel, const ProgressPair* progress,
                                                      const SortTuning& tuning, std::uint64_t window) {
    const Encoding& enc = tree.encoding();
    const std::uint64_t len = tree.len();
    const std::uint64_t table_start = std::min(std::max(dialect.start, enc.content_start), len);

    RecordCopier copier(tree, out);
    const auto copy_failure = [&]() {
        return std::unexpected(copier.write_error ? write_failure(*copier.write_error) : read_failure());
    };
    if (!copier.copy(0, table_start) || !copier.flush()) return copy_failure();

    // The table in parts for the walk, cut at record starts; a part is at least one window.
    auto cuts = record_parts(tree, dialect, parallel_sort_threads(), cancel, window, window);
    if (!cuts) {
        if (cuts.error() == WalkOutcome::Cancelled) return std::unexpected(cancelled());
        return std::unexpected(read_failure());
    }

    // The column is first taken as numbers, which need no key text; the first key that is
    // neither empty nor a number ends that walk and the table is walked again with text keys.
    std::optional<RunStore> store;
    Gathered g;
    for (const bool text : {false, true}) {
        store.emplace(tuning, text, sort.descending);
        g = Gathered{};
        gather_keys(tree, dialect, sort, *cuts, *store, cancel, progress, tuning, window, g);
        if (g.spill_error) return std::unexpected(write_failure(*g.spill_error));
        if (g.outcome == WalkOutcome::Cancelled) return std::unexpected(cancelled());
        if (g.outcome != WalkOutcome::Done) return std::unexpected(read_failure());
        if (!g.saw_text) break;
    }
    // Without any number the column holds only empty keys, which keep their document order in
    // either mode. The parts still in memory are sorted on their own threads; once anything was
    // spilled they are spilled too, so that their lists are freed before the merge takes the
    // run files' read buffers.
    const bool spilled = store->runs() > 0;
    std::vector<std::optional<IoError>> spill_errors(g.slices.size());
    run_in_parts(g.slices.size(), [&](std::size_t p) {
        Slice& slice = g.slices[p];
        if (!spilled) {
            store->sort_slice(slice);
            return;
        }
        if (!slice.entries.empty()) {
            if (auto s = store->spill(slice); !s) spill_errors[p] = s.error();
        }
        slice = Slice{};
    });
    for (const auto& e : spill_errors) {
        if (e) return std::unexpected(write_failure(*e));
    }

    RewriteDone done;
    done.input_bytes = len;
    // One copy worker per 4 MiB of table at most: a small table is copied on this thread.
    const std::size_t threads = parallel_sort_threads();
    const std::size_t copy_workers = static_cast<std::size_t>(
        std::min<std::uint64_t>(threads > 1 ? threads - 1 : 0, (len - table_start) / kWalkWindow));
    SortedCopy copy(tree, out, cancel, copy_workers);
    const auto break_of = [&](const Entry& e) -> std::string {
        const MaybeView view = tree.read_range(e.end() - e.brk, e.end());
        if (view && view->size() == e.brk) return std::string(view->as_chars());
        return enc.encode("\n");
    };
    // The line break given to a record that had none: the header's, else the first one met in
    // sorted order, else LF.
    if (g.header) {
        if (g.header->brk > 0) copy.set_line_break(break_of(*g.header));
        if (!copier.copy(g.header->start, g.header->end()) || !copier.flush()) return copy_failure();
        ++done.records;
    }
    std::optional<Entry> pending;
    const auto write_pending = [&](const Entry* next) {
        const bool has_break = pending->brk > 0;
        if (has_break && !copy.has_line_break()) copy.set_line_break(break_of(*pending));
        const bool add_break = !has_break && next;
        if (add_break && !copy.has_line_break()) {
            copy.set_line_break(next->brk > 0 ? break_of(*next) : enc.encode("\n"));
        }
        ++done.records;
        return copy.add(*pending, add_break);
    };
    auto merged = store->merge(g.slices, [&](const Entry& e) {
        if (pending && !write_pending(&e)) return false;
        pending = e;
        return true;
    });
    if (!merged) return std::unexpected(write_failure(merged.error()));
    bool ok = *merged;
    if (ok && pending) ok = write_pending(nullptr);
    if (ok) copy.finish();
    if (copy.cancelled || cancel.is_set()) return std::unexpected(cancelled());
    if (copy.write_error) return std::unexpected(write_failure(*copy.write_error));
    if (copy.read_failed) return std::unexpected(read_failure());
    done.output_bytes = copier.written + copy.written;
    return done;
}

}  // namespace quorvel
