#include "compare/external_sort.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "codec.h"
#include "compare/spill_budget.h"
#include "jobs/loser_tree.h"
#include "jobs/parallel_sort.h"
#include "lines.h"
#include "search/parallel.h"
#include "spill.h"

namespace quorvel {
namespace {

constexpr std::uint64_t kRecordsPerCheck = 65'536;


// A record and, for a line of the document, the offset its bytes start at there.
struct Record {
    static constexpr std::uint64_t kNowhere = UINT64_MAX;
    std::string_view bytes;
    std::uint64_t at = kNowhere;
};
using RecordSource = std::function<IoResult<std::optional<Record>>()>;
// A record in order and how many input records it stands for (1 unless the sorter counts).
using RecordSink = std::function<IoStatus(std::string_view, std::uint64_t)>;

// The sink of a merge that may be cut into key ranges, each merged on a thread of its own:
// `parts(n)` is told how many ranges there are before any record goes, and the records of range
// p come to put(p, ...) in order, on that range's thread; the ranges follow each other in the
// order. `stays`: the record stays where it is until the sorter goes (see RunSorter).
struct PartSink {
    std::function<void(std::size_t)> parts;
    std::function<IoStatus(std::size_t, std::string_view, std::uint64_t, bool)> put;
};

// A record of a run and where it starts in the run file: a merge cut into key ranges picks the
// bounds of its ranges among these and starts reading each range at one.
struct Sample {
    std::uint64_t offset;
    std::string record;
};

// Samples taken about every `step` bytes of a run file as it is written, the first record
// always. At most kSamplesPerRun of them, holding at most `bytes_at_most` bytes, are kept: past
// that every other one is dropped and the step doubles, so that a long run costs no more memory
// than a short one. A record longer than a sixteenth of that is not taken (the next one is).
class Sampler {
public:
    static constexpr std::size_t kSamplesPerRun = 256;
    Sampler(std::uint64_t step, std::uint64_t bytes_at_most)
        : step_(std::max<std::uint64_t>(step, 1)), bytes_at_most_(bytes_at_most) {}

    void at(std::uint64_t offset, std::string_view record) {
        if (offset < next_ || record.size() > bytes_at_most_ / 16) return;
        while (samples_.size() == kSamplesPerRun || bytes_ + record.size() > bytes_at_most_) {
            thin();
            if (offset < next_) return;
        }
        samples_.push_back({offset, std::string(record)});
        bytes_ += record.size();
        next_ = offset + step_;
    }

    std::vector<Sample> take() { return std::move(samples_); }

private:
    void thin() {
        std::size_t kept = 0;
        bytes_ = 0;
        for (std::size_t i = 0; i < samples_.size(); i += 2) {
            bytes_ += samples_[i].record.size();
            samples_[kept++] = std::move(samples_[i]);
        }
        samples_.resize(kept);
        step_ *= 2;
        next_ = samples_.back().offset + step_;
    }

    std::uint64_t step_;
    const std::uint64_t bytes_at_most_;
    std::uint64_t next_ = 0;
    std::uint64_t bytes_ = 0;
    std::vector<Sample> samples_;
};

std::uint64_t big_endian_prefix(std::string_view bytes) {
    if (bytes.size() >= 8) {
        // One load and a byte swap: this runs for every line of every run and merge.
        std::uint64_t v;
        std::memcpy(&v, bytes.data(), 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return v;
    }
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k) v = (v << 8) | (k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u);
    return v;
}

// How many of the first `n` bytes of `a` and `b` (both at least that long) are the same: eight at
// a time, as this runs for every line gathered.
std::size_t shared_start(std::string_view a, std::string_view b, std::size_t n) {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a.data() + k, 8);
        std::memcpy(&y, b.data() + k, 8);
        if (x == y) continue;
        if constexpr (std::endian::native == std::endian::little) return k + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
        break;
    }
    while (k < n && a[k] == b[k]) ++k;
    return k;
}

int compare_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A record with what its order needs: the raw bytes, the comparison text and number (decoded
// orders only), and the first 8 bytes as a number (raw orders).
struct Keyed {
    std::string_view raw;
    std::string_view key;
    std::optional<double> number;
    std::uint64_t prefix = 0;
};

// The order records are sorted in: the lines of a document, or count records.
class RecordOrder {
public:
    explicit RecordOrder(const LineOrder* lines) : lines_(lines) {}

    bool decoded() const { return lines_ != nullptr && !lines_->raw(); }
    bool raw_lines() const { return lines_ != nullptr && lines_->raw(); }
    bool reverse() const { return lines_ != nullptr && lines_->reverse(); }

    // Fills the key parts of `k` for `raw`; the decoded text goes into `storage`.
    void key(std::string_view raw, std::string& storage, Keyed& k) const {
        k.raw = raw;
        k.prefix = big_endian_prefix(raw);
        if (!decoded()) {
            k.key = raw;
            return;
        }
        storage = lines_->text_key(raw);
        k.key = storage;
        if (lines_->numeric()) k.number = leading_number(storage);
    }

    int compare(const Keyed& a, const Keyed& b) const {
        if (lines_ == nullptr) return a.prefix < b.prefix ? -1 : (a.prefix > b.prefix ? 1 : 0);
        if (!lines_->raw()) return lines_->compare(a.raw, a.key, a.number, b.raw, b.key, b.number);
        const int c = a.prefix != b.prefix ? (a.prefix < b.prefix ? -1 : 1) : compare_bytes(a.raw, b.raw);
        return lines_->reverse() ? -c : c;
    }

private:
    const LineOrder* lines_;
};

IoStatus write_record(SpillBudget& budget, FileWriter& w, std::string_view bytes) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                            static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
    if (auto r = budget.write(w, std::string_view(length, 4)); !r) return r;
    return budget.write(w, bytes);
}

// A run record of a counting sort holds the number of identical records it stands for (8 bytes,
// little endian) before the record's bytes.
std::uint64_t read_little_endian_count(const char* at) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(at[k]);
    return v;
}

// The next run record: none at the end of the run (also a file ending inside the length).
IoResult<bool> read_run_record(SpillReader& reader, std::string& out) {
    std::array<std::uint8_t, 4> length{};
    auto got = reader.read(length);
    if (!got) return io_fail(got.error());
    if (*got < 4) return false;
    const std::uint32_t n = length[0] | (length[1] << 8) | (length[2] << 16) | (std::uint32_t(length[3]) << 24);
    out.resize(n);
    auto body = reader.read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), n));
    if (!body) return io_fail(body.error());
    if (*body < n) return io_fail(IoError::eof("a run file ends inside a record"));
    return true;
}

// Writing a run out reads its lines in sorted order, that is all over the arena: with small
// pages nearly every line is a TLB miss, which costs more than copying the line. Asking for huge
// pages on the arena's whole pages is only advice; the kernel may say no.
void ask_for_huge_pages(const char* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2u << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Bytes go out in blocks: each full block is handed to `write` by a worker thread while the
// caller fills the next, so that the caller does not wait on the copies and system calls of the
// output, and does not call it twice per line. `charge`, when given, is asked before each block
// goes (the spill budget of run files). A failure ends the output at the next block; what was
// written before stays; finish() waits for the last block.
class BlockOutput {
public:
    using Write = std::function<IoStatus(std::string_view)>;
    using Charge = std::function<IoStatus(std::uint64_t)>;
    BlockOutput(Write write, std::string_view thread_name, Charge charge = {})
        : write_(std::move(write)), thread_name_(thread_name), charge_(std::move(charge)) {}
    BlockOutput(const BlockOutput&) = delete;
    BlockOutput& operator=(const BlockOutput&) = delete;
    ~BlockOutput() { (void)wait(); }

    // A block goes once it holds at least kBlock bytes: a file writer takes a block that large
    // straight to the system instead of copying it into its own buffer first.
    IoStatus put(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        if (block_.capacity() < kBlock + kSlack) block_.reserve(kBlock + kSlack);
        block_.append(a);
        block_.append(b);
        block_.append(c);
        if (block_.size() < kBlock) return {};
        return send();
    }

    IoStatus finish() {
        if (!block_.empty()) {
            if (auto r = send(); !r) return r;
        }
        return wait();
    }

private:
    static constexpr std::size_t kBlock = 4u << 20;
    static constexpr std::size_t kSlack = 64u << 10;  // room for the line that fills a block

    // Hands the filled block to a writer thread once the one before is written (on this thread
    // when no thread is given).
    IoStatus send() {
        if (auto r = wait(); !r) return r;
        if (charge_) {
            if (auto c = charge_(block_.size()); !c) return c;
        }
        std::swap(block_, sending_);
        block_.clear();
        const auto body = [this] { status_ = write_(sending_); };
        if (auto worker = try_spawn_scoped_worker(thread_name_, body)) {
            writer_.emplace(std::move(*worker));
            return {};
        }
        body();
        return status_;
    }

    IoStatus wait() {
        if (writer_) {
            writer_->join();
            writer_.reset();
        }
        return status_;
    }

    Write write_;
    std::string_view thread_name_;
    Charge charge_;
    std::string block_;
    std::string sending_;
    IoStatus status_;
    std::optional<ScopedWorker> writer_;  // last, so that it is joined before the rest goes
};

// Gathers records up to the budget, sorts them, spills runs and merges them into the sink.
//
// A counting sorter writes each group of identical records of a sorted run once, with its number:
// the run files hold (count, record) pairs, so that repeated lines are spilled, read back and
// merged once per run. The merge hands identical records of different runs to the sink one after
// the other, which adds their counts. That is the same result as handing over every record only
// when identical records are next to each other in the order, which the order of counting
// guarantees (ties are broken by the bytes).
class RunSorter {
public:
    RunSorter(const RecordOrder& order, const SortTuning& tuning, const CancelFlag& cancel, SpillBudget& budget,
              bool counting = false)
        : order_(order), tuning_(tuning), cancel_(cancel), budget_(budget), counting_(counting) {}

    // Lines of `document` that lie in its mapped file are not copied into the run: the run points
    // at them in the mapping (see add_raw).
    void lend_from(const PieceTree& document) { document_ = &document; }

    // Completed: true; cancelled: false. `expected_bytes` is about how many bytes the source
    // holds.
    IoResult<bool> run(const RecordSource& source, const RecordSink& sink, std::uint64_t expected_bytes) {
        const PartSink one{[](std::size_t) {}, [&sink](std::size_t, std::string_view r, std::uint64_t n, bool) {
                               return sink(r, n);
                           }};
        return run(source, one, expected_bytes, 1);
    }

    // The same into a sink whose last merge may be cut into up to `ranges` key ranges merged at
    // once (one when the records fit in memory).
    IoResult<bool> run(const RecordSource& source, const PartSink& sink, std::uint64_t expected_bytes,
                       std::size_t ranges) {
        raw_ = order_.raw_lines();
        if (raw_) {
            // Only the entries are reserved at once; lines that must be copied go into an arena
            // reserved when the first one comes.
            const std::uint64_t fit = std::max<std::uint64_t>(tuning_.budget / sizeof(RawEntry), 1);
            raw_entries_.reserve(static_cast<std::size_t>(std::min(fit, expected_bytes + 1)));
            expected_bytes_ = expected_bytes;
        } else {
            // The bytes of a run go into one block of the budget's size (or the input's, when that
            // is smaller), reserved once so that it does not double past the budget.
            arena_.reserve(static_cast<std::size_t>(std::min(tuning_.budget, expected_bytes + 64)));
            ask_for_huge_pages(arena_.data(), arena_.capacity());
        }
        for (;;) {
            auto next = source();
            if (!next) return io_fail(next.error());
            if (!next->has_value()) break;
            if (raw_) {
                add_raw(**next);
            } else {
                add((*next)->bytes);
            }
            if (cancel_.is_set()) return false;
            if (raw_ ? raw_full() : memory_.full(entries_, arena_.size())) {
                if (auto w = spill_run_file(); !w) return io_fail(w.error());
            }
        }
        if (runs_.empty() && raw_ && ranges > 1) return in_key_ranges(sink);
        if (runs_.empty()) {
            // The lines handed to the sink stay where they are until the sorter goes.
            sink.parts(1);
            const auto each = [&](std::string_view raw) { return sink.put(0, raw, 1, true); };
            if (auto w = raw_ ? in_sorted_raw_order(each) : in_sorted_order([&](const Entry& e) { return each(raw_of(e)); });
                !w) {
                return io_fail(w.error());
            }
            if (auto c = recheck_lent(); !c) return io_fail(c.error());
            return true;
        }
        if (!entries_.empty() || !raw_entries_.empty()) {
            if (auto w = spill_run_file(); !w) return io_fail(w.error());
        }
        if (auto p = finish_pending(); !p) return io_fail(p.error());
        release_memory();
        auto merged = merge_all(sink, ranges);
        if (merged && *merged) {
            if (auto c = recheck_lent(); !c) return io_fail(c.error());
        }
        return merged;
    }

    // After run(): the entries are not needed any more, only the lines they pointed at.
    // (run() waited for the run a worker wrote.)
    void drop_entries() {
        std::vector<Entry>().swap(entries_);
        std::vector<RawEntry>().swap(raw_entries_);
        std::vector<RawEntry>().swap(pending_.entries);
    }

    // The lines lent from the mapped file are read again, so that a file cut short while it was
    // sorted fails the sort instead of giving the zeros that stand in for the lost pages. A read
    // may map a window anew and fault in all its pages, which for a file of gigabytes is slow on
    // one thread: the parts are read on several, and the pages of a window mapped just for the
    // check are given up again at once (the lines stay in the mapping they were lent from).
    IoStatus recheck_lent() const {
        const std::vector<const LentChunk*> lent = all_lent();
        if (lent.empty()) return {};
        std::vector<char> failed(lent_parts(lent), 0);
        run_in_parts(failed.size(), [&](std::size_t p) {
            const PieceTree text = *document_;  // a copy of its own: reads of one snapshot from several threads
            for (std::size_t i = p; i < lent.size(); i += failed.size()) {
                const LentChunk& c = *lent[i];
                const MaybeView again = text.read_range(c.start, c.end);
                if (!again) {
                    failed[p] = 1;
                    return;
                }
                if (again->as_chars().data() != c.view.as_chars().data()) release_mapped_pages(*again);
            }
        });
        for (const char f : failed) {
            if (f) return io_fail(IoError::other("could not read the file"));
        }
        return {};
    }

    // Once no line lent from the mapped file is read any more: their page-table entries are
    // given up on several threads, which leaves the unmapping of the file's windows (on one
    // thread, as the program ends) little to tear down. The lines stay readable; a later read
    // only faults their pages in again.
    void let_go_of_lent() const {
        const std::vector<const LentChunk*> lent = all_lent();
        if (lent.empty()) return;
        const std::size_t parts = lent_parts(lent);
        run_in_parts(parts, [&](std::size_t p) {
            for (std::size_t i = p; i < lent.size(); i += parts) release_mapped_pages(lent[i]->view);
        });
    }

private:
    struct Run {
        std::string name;
        std::size_t common;  // bytes every record of the run starts with (0 when not known)
        bool refs = false;   // a run of references to lent lines (see spill_ref_run)
        std::vector<Sample> samples;  // in the run's order, the first record first
    };

    // Samples of a run file are taken about 1024 times per budget's worth of it, and hold at
    // most a thousandth of the budget (4 KiB at least): the samples of 256 runs a fourth of it.
    Sampler sampler() const {
        return Sampler(tuning_.budget / 1024, std::max<std::uint64_t>(tuning_.budget / 1024, 4096));
    }

    struct Entry {
        std::uint64_t raw_at;
        std::uint64_t key_at;
        std::uint32_t raw_len;
        std::uint32_t key_len;
        std::uint64_t prefix;
        std::uint64_t prefix2;  // the 8 bytes after the prefix (byte order only)
        std::optional<double> number;
    };

    // A line of a byte-order run: where it is (an address in a lent part of the mapped file, or
    // kInArena and its offset in the arena), its length and its first 12 bytes after those every
    // line of the run starts with, as numbers that settle most comparisons. Equal lines of a
    // byte order are the same bytes, so the order among them cannot show and the parts are
    // sorted in place, without the buffer of a stable sort.
    struct RawEntry {
        std::uint64_t prefix;
        std::uint64_t loc;
        std::uint32_t len;
        std::uint32_t next;
    };
    static constexpr std::uint64_t kInArena = std::uint64_t{1} << 63;
    static constexpr std::size_t kRefRecord = 12;
    static constexpr char kEmpty[1] = {0};
    // The shared start of a run's lines is looked for in this many bytes at most (a shorter one
    // than the lines have still orders them).
    static constexpr std::size_t kCommonAtMost = 4096;

    // A part of the mapped file that lines of the run point into, held while they do.
    struct LentChunk {
        std::uint64_t start;
        std::uint64_t end;
        ByteView view;
    };

    std::vector<const LentChunk*> all_lent() const {
        std::vector<const LentChunk*> lent;
        for (const auto* list : {&chunks_, &kept_chunks_}) {
            for (const LentChunk& c : *list) lent.push_back(&c);
        }
        return lent;
    }

    // The threads that go over the lent parts: a few parts each.
    static std::size_t lent_parts(const std::vector<const LentChunk*>& lent) {
        return std::clamp<std::size_t>(lent.size() / 4, 1, parallel_sort_threads());
    }

    // The size of the parts lent at a time, and how much of the file one run may hold lent:
    // long lines would otherwise keep most of a huge file mapped for one run.
    static constexpr std::uint64_t kLendChunk = 16u << 20;
    static constexpr std::uint64_t kLentSpan = 1u << 30;

    // Byte order of two entries whose lines share their first `common` bytes: the word after
    // them, then the next one (`Second`), then the bytes. Both lines are at least `common` bytes
    // long; the words are padded with zeros, so the bytes decide from there.
    template <class E, auto Second>
    auto byte_order_less(std::size_t common) const {
        return [this, common, reverse = order_.reverse()](const E& a, const E& b) {
            int c;
            if (a.prefix != b.prefix) {
                c = a.prefix < b.prefix ? -1 : 1;
            } else if (a.*Second != b.*Second) {
                c = a.*Second < b.*Second ? -1 : 1;
            } else {
                c = compare_bytes(raw_of(a).substr(common), raw_of(b).substr(common));
            }
            return (reverse ? -c : c) < 0;
        };
    }

    std::string_view raw_of(const RawEntry& e) const {
        if (e.len == 0) return {};
        const char* at = (e.loc & kInArena) ? arena_.data() + (e.loc & ~kInArena) : reinterpret_cast<const char*>(e.loc);
        return {at, e.len};
    }

    // Where the line's bytes can stay: in the lent part of the mapped file that holds them (lent
    // anew when the line is past the last one), else copied into the arena.
    std::uint64_t locate(const Record& r) {
        const std::uint64_t n = r.bytes.size();
        if (document_ && r.at != Record::kNowhere && n > 0) {
            const auto in_last = [&] {
                return !chunks_.empty() && r.at >= chunks_.back().start && r.at + n <= chunks_.back().end;
            };
            if (!in_last() && r.at >= no_lend_until_ && lent_span_ < kLentSpan) {
                const std::uint64_t end = r.at + std::max(kLendChunk, n);
                MaybeView v = document_->read_range(r.at, end);
                if (v && v->form() == ByteView::Form::Window && v->size() >= n) {
                    lent_span_ += v->size();
                    chunks_.push_back({r.at, r.at + v->size(), std::move(*v)});
                } else {
                    // Not in the mapped file (edited text, a source read in blocks): the lines
                    // up to there are copied, without asking again for each.
                    no_lend_until_ = end;
                }
            }
            if (in_last()) {
                const LentChunk& c = chunks_.back();
                return reinterpret_cast<std::uint64_t>(c.view.as_chars().data() + (r.at - c.start));
            }
        }
        if (n == 0) return kInArena;
        // Reserved once (pages are taken only as the arena fills), so that it does not double.
        if (arena_.capacity() == 0) arena_.reserve(static_cast<std::size_t>(std::min(tuning_.budget, expected_bytes_ + 64)));
        const std::uint64_t at = arena_.size();
        arena_.append(r.bytes);
        return at | kInArena;
    }

    // The bytes every line of the run starts with are narrowed here, while the line is still in
    // the cache from being read: done after the run is gathered, it is a pass over every line
    // that is mostly waiting for memory.
    void add_raw(const Record& r) {
        if (raw_entries_.empty()) {
            run_first_.assign(r.bytes.substr(0, kCommonAtMost));
            run_common_ = run_first_.size();
        } else if (run_common_ > 0) {
            run_common_ = shared_start(r.bytes, run_first_, std::min(run_common_, r.bytes.size()));
        }
        raw_entries_.push_back({0, locate(r), static_cast<std::uint32_t>(r.bytes.size()), 0});
    }

    // The run must be sorted and spilled before another line is added.
    bool raw_full() const {
        const std::uint64_t held = raw_entries_.size() * sizeof(RawEntry) + arena_.size();
        return held >= tuning_.budget || raw_entries_.size() == raw_entries_.capacity() || lent_span_ >= kLentSpan;
    }

    // Sorts the byte-order run in parts, on several threads; answers the order they are merged
    // in. Every line of the run starts with the same `common` bytes.
    auto sort_raw_entries(std::vector<RawEntry>& entries, std::vector<std::size_t>& bounds, std::size_t common) const {
        const auto less = byte_order_less<RawEntry, &RawEntry::next>(common);
        const std::size_t n = entries.size();
        const std::size_t threads = parallel_sort_threads();
        const std::size_t parts =
            (threads < 2 || n < kParallelSortMinimum) ? 1 : std::min(threads, n / (kParallelSortMinimum / 4));
        bounds.assign(parts + 1, 0);
        for (std::size_t p = 0; p <= parts; ++p) bounds[p] = n * p / parts;
        // Each part takes its lines' numbers on the thread that sorts it: reading every line once
        // more waits on memory, and several threads wait at once.
        run_in_parts(parts, [&](std::size_t p) {
            const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(bounds[p]);
            const auto end = entries.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]);
            for (auto it = begin; it != end; ++it) {
                const std::string_view raw = raw_of(*it);
                it->prefix = common < raw.size() ? big_endian_prefix(raw.substr(common)) : 0;
                it->next = common + 8 < raw.size() ? static_cast<std::uint32_t>(big_endian_prefix(raw.substr(common + 8)) >> 32) : 0;
            }
            std::sort(begin, end, less);
        });
        return less;
    }

    // Hands the lines of the byte-order run to `each` in order, stopping at the first failure.
    template <class Each>
    IoStatus in_sorted_raw_order(Each&& each) {
        common_ = raw_entries_.empty() ? 0 : run_common_;
        return in_sorted_raw_order(raw_entries_, bounds_, common_, each);
    }

    template <class Each>
    IoStatus in_sorted_raw_order(std::vector<RawEntry>& entries, std::vector<std::size_t>& bounds, std::size_t common,
                                 Each&& each) const {
        const auto less = sort_raw_entries(entries, bounds, common);
        MergedOrder order(entries, bounds, less);
        while (const RawEntry* e = order.next()) {
            // The lines lie in input order, the entries in sorted order.
            if (const RawEntry* later = order.ahead(12)) __builtin_prefetch(raw_of(*later).data());
            if (auto w = each(raw_of(*e)); !w) return w;
        }
        return {};
    }

    std::string_view raw_of(const Entry& e) const { return std::string_view(arena_).substr(e.raw_at, e.raw_len); }
    Keyed keyed(const Entry& e) const {
        return {raw_of(e), std::string_view(arena_).substr(e.key_at, e.key_len), e.number, e.prefix};
    }

    void add(std::string_view raw) {
        Entry e{arena_.size(), arena_.size(), static_cast<std::uint32_t>(raw.size()),
                static_cast<std::uint32_t>(raw.size()), 0, 0, std::nullopt};
        arena_.append(raw);
        Keyed k;
        order_.key(raw, key_storage_, k);
        e.prefix = k.prefix;
        e.number = k.number;
        if (order_.decoded()) {
            e.key_at = arena_.size();
            e.key_len = static_cast<std::uint32_t>(k.key.size());
            arena_.append(k.key);
        }
        entries_.push_back(e);
        memory_.added(entries_, arena_.size());
    }

    using EntryLess = std::function<bool(const Entry&, const Entry&)>;

    // Sorts the entries (in parts, on several threads) and hands them to `each` in order,
    // stopping at the first failure.
    IoStatus in_sorted_order(const std::function<IoStatus(const Entry&)>& each) {
        const EntryLess less = sort_entries();
        MergedOrder order(entries_, bounds_, less);
        while (const Entry* e = order.next()) {
            // The lines lie in the arena in input order, the entries in sorted order.
            if (const Entry* later = order.ahead(12)) __builtin_prefetch(arena_.data() + later->raw_at);
            if (auto w = each(*e); !w) return w;
        }
        return {};
    }

    // Sorts the parts of the entries; answers the order they are merged in.
    EntryLess sort_entries() {
        common_ = 0;
        if (!order_.raw_lines() || entries_.size() < 2) {
            const auto less = [this](const Entry& a, const Entry& b) { return order_.compare(keyed(a), keyed(b)) < 0; };
            bounds_ = sort_in_parts(entries_, less);
            return less;
        }
        // Byte order: the bytes every line of the run starts with decide nothing, so the 8-byte
        // numbers that settle most comparisons are taken after them.
        const std::string_view first = raw_of(entries_.front());
        std::size_t common = first.size();
        for (const Entry& e : entries_) {
            const std::string_view raw = raw_of(e);
            std::size_t k = 0;
            const std::size_t n = std::min(common, raw.size());
            while (k < n && raw[k] == first[k]) ++k;
            common = k;
            if (common == 0) break;
        }
        common_ = common;
        const auto word = [](std::string_view raw, std::size_t at) {
            return at < raw.size() ? big_endian_prefix(raw.substr(at)) : 0;
        };
        for (Entry& e : entries_) {
            e.prefix = word(raw_of(e), common);
            e.prefix2 = word(raw_of(e), common + 8);
        }
        const auto less = byte_order_less<Entry, &Entry::prefix2>(common);
        bounds_ = sort_in_parts(entries_, less);
        return less;
    }

    IoStatus ensure_dir() {
        if (dir_) return {};
        auto made = create_spill_dir("sort");
        if (!made) return io_fail(made.error());
        dir_.emplace(std::move(*made));
        return {};
    }

    IoStatus spill_run_file() {
        if (auto p = finish_pending(); !p) return p;
        if (auto d = ensure_dir(); !d) return d;
        const std::string name = fmt::format("run-{}", runs_.size());
        auto w = spill_run(*dir_, name);
        if (!w) return io_fail(w.error());
        if (raw_ && arena_.empty() && refs_fit()) {
            if (!halves_) start_halves();
            return spill_ref_run_behind(name, std::move(*w));
        }
        RunWriter out(*this, *w);
        const auto each = [&](std::string_view raw) { return out.add(raw, 1); };
        if (auto r = raw_ ? in_sorted_raw_order(each) : in_sorted_order([&](const Entry& e) { return each(raw_of(e)); }); !r) {
            return r;
        }
        if (auto r = out.finish(); !r) return r;
        if (auto f = w->flush(); !f) return f;
        w->close();
        if (auto c = recheck_lent(); !c) return c;
        runs_.push_back({name, common_, false, out.take_samples()});
        entries_.clear();
        raw_entries_.clear();
        arena_.clear();
        chunks_.clear();
        lent_span_ = 0;
        return {};
    }

    // Writes records in order into a run file; a counting sorter writes each group of identical
    // records once, with their total count. The records go out in blocks, each written to the
    // file by a worker thread while the sorter fills the next, so that the sorter does not wait
    // on the system's copy into the file; finish() waits for the last block, and its failure or
    // that of any block before is the run's.
    class RunWriter {
    public:
        RunWriter(RunSorter& sorter, FileWriter& w)
            : sorter_(sorter),
              sampler_(sorter.sampler()),
              blocks_([&w](std::string_view block) { return w.write(block); }, "sort-write",
                      [&sorter](std::uint64_t bytes) { return sorter.budget_.charge(bytes); }) {}
        RunWriter(const RunWriter&) = delete;
        RunWriter& operator=(const RunWriter&) = delete;

        IoStatus add(std::string_view bytes, std::uint64_t count) {
            if (!sorter_.counting_) return put_record(bytes);
            if (pending_count_ > 0 && bytes == pending_) {
                pending_count_ += count;
                return {};
            }
            if (auto r = put_pending(); !r) return r;
            pending_.assign(bytes);
            pending_count_ = count;
            return {};
        }

        IoStatus finish() {
            if (auto r = put_pending(); !r) return r;
            return blocks_.finish();
        }

        std::vector<Sample> take_samples() { return sampler_.take(); }

    private:

        IoStatus put_record(std::string_view bytes) {
            sampler_.at(offset_, bytes);
            offset_ += 4 + bytes.size();
            const auto n = static_cast<std::uint32_t>(bytes.size());
            const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                    static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
            return put(std::string_view(length, 4), bytes);
        }

        IoStatus put_pending() {
            if (pending_count_ == 0) return {};
            const std::uint64_t count = pending_count_;
            pending_count_ = 0;
            sampler_.at(offset_, pending_);
            offset_ += 12 + pending_.size();
            const auto n = static_cast<std::uint32_t>(pending_.size() + 8);
            char head[12];
            for (int k = 0; k < 4; ++k) head[k] = static_cast<char>((n >> (8 * k)) & 0xFF);
            for (int k = 0; k < 8; ++k) head[4 + k] = static_cast<char>((count >> (8 * k)) & 0xFF);
            return put(std::string_view(head, sizeof head), pending_);
        }

        IoStatus put(std::string_view head, std::string_view bytes) { return blocks_.put(head, bytes); }

        RunSorter& sorter_;
        Sampler sampler_;
        std::uint64_t offset_ = 0;  // bytes of the run so far
        std::string pending_;
        std::uint64_t pending_count_ = 0;
        BlockOutput blocks_;  // last, so that its writer is joined before the rest goes
    };

    // Whether the runs may point at the lines in the mapped file instead of holding their bytes:
    // the merge then reads the lines of every run from the file at once, which is quick only
    // while the page cache can keep the whole file, so for files up to half the memory.
    bool refs_fit() const {
        static const std::uint64_t memory = [] {
            const long pages = ::sysconf(_SC_PHYS_PAGES);
            const long page = ::sysconf(_SC_PAGESIZE);
            return pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) : 0;
        }();
        return document_ != nullptr && document_->len() <= memory / 2;
    }

    // Once the first run is full, the memory of the entries is split in two halves: while a
    // worker sorts and writes the run of references in one, the next run is gathered in the
    // other, so that reading the input does not wait for the sorting. The first run, gathered in
    // the whole, goes to the worker too (reading on meanwhile holds half as much again for that
    // while); it gives its memory back once written (see finish_pending). The bound is the same
    // after it; the runs are half as long.
    void start_halves() {
        halves_ = true;
        half_ = std::max<std::size_t>(raw_entries_.capacity() / 2, 1);
        pending_.entries.reserve(half_);
    }

    // A run whose lines all lie in lent parts of the mapped file is written as references: the
    // address and length of each line (and its count when counting identical lines), 12 or 20
    // bytes instead of the line. Its lent parts are kept until the sorter goes. The gathered run
    // is handed to a worker (written here when no thread can be had).
    IoStatus spill_ref_run_behind(const std::string& name, FileWriter w) {
        const std::size_t common = raw_entries_.empty() ? 0 : run_common_;
        std::swap(raw_entries_, pending_.entries);
        pending_.writer.emplace(std::move(w));
        runs_.push_back({name, common, true});
        pending_.run = runs_.size() - 1;
        for (LentChunk& c : chunks_) kept_chunks_.push_back(std::move(c));
        chunks_.clear();
        lent_span_ = 0;
        const auto body = [this, common] {
            pending_.status = write_ref_run(pending_.entries, pending_.bounds, common, *pending_.writer, pending_.samples);
        };
        if (auto worker = try_spawn_scoped_worker("sort-run", body)) {
            pending_.worker.emplace(std::move(*worker));
            return {};
        }
        body();
        return finish_pending();
    }

    // Waits for the run a worker writes; its failure, if any.
    IoStatus finish_pending() {
        if (pending_.worker) {
            // A worker that ended by throwing left its run short.
            if (!pending_.worker->join() && pending_.status) {
                pending_.status = io_fail(IoError::other("could not write a sorted run"));
            }
            pending_.worker.reset();
        }
        if (pending_.run) runs_[*pending_.run].samples = std::move(pending_.samples);
        pending_.run.reset();
        pending_.samples.clear();
        pending_.entries.clear();
        if (pending_.entries.capacity() > half_) {
            std::vector<RawEntry>().swap(pending_.entries);
            pending_.entries.reserve(half_);
        }
        pending_.writer.reset();
        return std::exchange(pending_.status, IoStatus{});
    }

    // Sorts the entries of a run of references and writes it to `w`, flushed and closed. Touches
    // nothing the gathering of the next run changes. The sorted parts are cut into key ranges
    // whose references are made on several threads at once: one thread going through the whole
    // run in order would hold up the gathering of the next. The references are held until the
    // last range is made, in fewer bytes than the entries they come from.
    IoStatus write_ref_run(std::vector<RawEntry>& entries, std::vector<std::size_t>& bounds, std::size_t common,
                           FileWriter& w, std::vector<Sample>& samples) const {
        const auto less = sort_raw_entries(entries, bounds, common);
        const std::vector<Spans> ranges = key_ranges(entries, bounds, less);
        std::vector<RefRange> made(ranges.size());
        run_in_parts(ranges.size(), [&](std::size_t r) { make_refs(entries, ranges[r], less, made[r]); });
        Sampler sampler = this->sampler();
        std::uint64_t at = 0;
        for (RefRange& r : made) {
            for (const Sample& s : r.samples) sampler.at(at + s.offset, s.record);
            at += r.records.size();
            std::vector<Sample>().swap(r.samples);
        }
        for (RefRange& r : made) {
            if (auto c = budget_.charge(r.records.size()); !c) return c;
            if (auto wr = w.write(r.records); !wr) return wr;
            std::string().swap(r.records);
        }
        if (auto f = w.flush(); !f) return f;
        w.close();
        samples = sampler.take();
        return {};
    }

    // For each sorted part, the span of its entries that belongs to one key range.
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

    // Cuts the sorted parts into up to as many key ranges as there are parts, about equal in
    // size: the cuts are entries at even steps through every part, taken in order. Entries that
    // compare equal are never parted, so a group of identical lines stays in one range.
    template <class Less>
    static std::vector<Spans> key_ranges(const std::vector<RawEntry>& entries, const std::vector<std::size_t>& bounds,
                                         const Less& less) {
        const std::size_t parts = bounds.size() - 1;
        std::vector<const RawEntry*> candidates;
        for (std::size_t p = 0; p < parts; ++p) {
            const std::size_t len = bounds[p + 1] - bounds[p];
            for (std::size_t q = 1; q < parts && len > 0; ++q) candidates.push_back(&entries[bounds[p] + len * q / parts]);
        }
        std::sort(candidates.begin(), candidates.end(), [&](const RawEntry* a, const RawEntry* b) { return less(*a, *b); });
        std::vector<const RawEntry*> cuts;
        for (std::size_t q = 1; q < parts && !candidates.empty(); ++q) {
            const RawEntry* c = candidates[candidates.size() * q / parts];
            if (cuts.empty() || less(*cuts.back(), *c)) cuts.push_back(c);
        }
        std::vector<Spans> ranges(cuts.size() + 1, Spans(parts));
        for (std::size_t p = 0; p < parts; ++p) {
            const auto end = entries.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]);
            std::size_t from = bounds[p];
            for (std::size_t r = 0; r < cuts.size(); ++r) {
                const auto at = std::lower_bound(entries.begin() + static_cast<std::ptrdiff_t>(from), end, *cuts[r], less);
                const auto cut = static_cast<std::size_t>(at - entries.begin());
                ranges[r][p] = {from, cut};
                from = cut;
            }
            ranges.back()[p] = {from, bounds[p + 1]};
        }
        return ranges;
    }

    // The references of one key range, and samples at offsets from the range's start.
    struct RefRange {
        std::string records;
        std::vector<Sample> samples;
    };

    // The references to the lines of `spans` in order: the address and length of each line (and
    // its count when counting identical lines).
    template <class Less>
    void make_refs(const std::vector<RawEntry>& entries, const Spans& spans, const Less& less, RefRange& out) const {
        Sampler sampler = this->sampler();
        const std::size_t size = counting_ ? kRefRecord + 8 : kRefRecord;
        std::size_t n = 0;
        for (const auto& [begin, end] : spans) n += end - begin;
        out.records.reserve(n * size);
        std::string_view pending;
        std::uint64_t pending_count = 0;
        const auto put = [&] {
            if (pending_count == 0) return;
            char record[kRefRecord + 8];
            const auto at = reinterpret_cast<std::uint64_t>(pending.data());
            const auto len = static_cast<std::uint32_t>(pending.size());
            for (int k = 0; k < 8; ++k) record[k] = static_cast<char>((at >> (8 * k)) & 0xFF);
            for (int k = 0; k < 4; ++k) record[8 + k] = static_cast<char>((len >> (8 * k)) & 0xFF);
            for (int k = 0; k < 8; ++k) record[kRefRecord + k] = static_cast<char>((pending_count >> (8 * k)) & 0xFF);
            pending_count = 0;
            sampler.at(out.records.size(), pending);
            out.records.append(record, size);
        };
        MergedOrder order(entries, spans, less);
        while (const RawEntry* e = order.next()) {
            // The lines lie in input order, the entries in sorted order.
            if (const RawEntry* later = order.ahead(12)) __builtin_prefetch(raw_of(*later).data());
            const std::string_view raw = raw_of(*e);
            if (counting_ && pending_count > 0 && raw == pending) {
                ++pending_count;
                continue;
            }
            put();
            pending = raw.empty() ? std::string_view(kEmpty, 0) : raw;
            pending_count = 1;
        }
        put();
        out.samples = sampler.take();
    }

    // A byte-order run that stayed in memory, handed to a sink that takes key ranges: the sorted
    // parts are cut into ranges, each merged into the sink on a thread of its own. The lines stay
    // where they are until the sorter goes.
    IoResult<bool> in_key_ranges(const PartSink& sink) {
        common_ = raw_entries_.empty() ? 0 : run_common_;
        const auto less = sort_raw_entries(raw_entries_, bounds_, common_);
        const std::vector<Spans> ranges = key_ranges(raw_entries_, bounds_, less);
        sink.parts(ranges.size());
        std::vector<IoStatus> done(ranges.size());
        run_in_parts(ranges.size(), [&](std::size_t p) {
            MergedOrder order(raw_entries_, ranges[p], less);
            while (const RawEntry* e = order.next()) {
                if (const RawEntry* later = order.ahead(12)) __builtin_prefetch(raw_of(*later).data());
                if (auto w = sink.put(p, raw_of(*e), 1, true); !w) {
                    done[p] = w;
                    return;
                }
            }
        });
        for (const IoStatus& d : done) {
            if (!d) return io_fail(d.error());
        }
        if (auto c = recheck_lent(); !c) return io_fail(c.error());
        return true;
    }

    void release_memory() {
        drop_entries();
        std::string().swap(arena_);
        chunks_.clear();
        lent_span_ = 0;
    }

    // A record handed to a part sink stays where it is until the sorter goes when it is a line the
    // sorter held in memory (no runs were written) or one a run of references points at; other
    // merged records are gone after the call.
    IoResult<bool> merge_all(const PartSink& sink, std::size_t ranges) {
        const std::size_t fan_in = std::max<std::size_t>(tuning_.fan_in, 2);
        for (std::size_t pass = 0; runs_.size() > fan_in; ++pass) {
            std::vector<Run> merged;
            for (std::size_t g = 0; g * fan_in < runs_.size(); ++g) {
                const std::string name = fmt::format("merge-{}-{}", pass, g);
                auto w = spill_run(*dir_, name);
                if (!w) return io_fail(w.error());
                const std::vector<Run> group(runs_.begin() + static_cast<long>(g * fan_in),
                                             runs_.begin() + static_cast<long>(std::min(runs_.size(), (g + 1) * fan_in)));
                std::size_t common = 0;
                RunWriter out(*this, *w);
                auto done = merge_runs(
                    group, {}, [&](std::string_view r, std::uint64_t count, bool) { return out.add(r, count); }, &common,
                    kSpillReadBufferSize);
                if (!done) return done;
                if (!*done) return false;
                if (auto r = out.finish(); !r) return io_fail(r.error());
                if (auto f = w->flush(); !f) return io_fail(f.error());
                w->close();
                merged.push_back({name, common, false, out.take_samples()});
            }
            runs_ = std::move(merged);
        }
        if (ranges > 1 && runs_.size() > 1) return merge_in_ranges(runs_, sink, ranges);
        sink.parts(1);
        return merge_runs(
            runs_, {}, [&sink](std::string_view r, std::uint64_t count, bool stays) { return sink.put(0, r, count, stays); },
            nullptr, kSpillReadBufferSize);
    }

    // A sampled record's key, a candidate bound of a key range.
    struct Bound {
        std::string storage;
        Keyed k;
    };

    // Where one key range of a merge lies in its runs: each run is read from `starts[i]` (from its
    // beginning when there are none), records before `lower` are passed over, and the range ends
    // at the first record at or past `upper` (at the runs' ends when there is none). Records that
    // compare equal are never parted, so no group of identical lines is cut in two.
    struct KeyRange {
        std::vector<std::uint64_t> starts;
        const Keyed* lower = nullptr;
        const Keyed* upper = nullptr;
    };
    using Emit = std::function<IoStatus(std::string_view, std::uint64_t, bool)>;

    // The last merge cut into up to `wanted` key ranges, each merged on a thread of its own into
    // its part of the sink. The bounds are sampled records at even steps through the samples of
    // all runs in order, so that the ranges are about the same size.
    IoResult<bool> merge_in_ranges(const std::vector<Run>& runs, const PartSink& sink, std::size_t wanted) {
        std::vector<Bound> samples;
        std::vector<std::size_t> run_first(runs.size() + 1, 0);
        for (std::size_t i = 0; i < runs.size(); ++i) run_first[i + 1] = run_first[i] + runs[i].samples.size();
        samples.resize(run_first.back());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            for (std::size_t j = 0; j < runs[i].samples.size(); ++j) {
                Bound& b = samples[run_first[i] + j];
                order_.key(runs[i].samples[j].record, b.storage, b.k);
            }
        }
        const auto compare = [this](const Keyed& a, const Keyed& b) { return order_.compare(a, b); };
        std::vector<std::size_t> by_order(samples.size());
        for (std::size_t i = 0; i < by_order.size(); ++i) by_order[i] = i;
        std::sort(by_order.begin(), by_order.end(),
                  [&](std::size_t a, std::size_t b) { return compare(samples[a].k, samples[b].k) < 0; });
        // Upper bounds of all ranges but the last, each past the one before.
        std::vector<const Keyed*> uppers;
        for (std::size_t p = 1; p < wanted && !by_order.empty(); ++p) {
            const Keyed& k = samples[by_order[by_order.size() * p / wanted]].k;
            if (uppers.empty() ? compare(k, samples[by_order.front()].k) <= 0 : compare(k, *uppers.back()) <= 0) continue;
            uppers.push_back(&k);
        }
        const std::size_t parts = uppers.size() + 1;
        std::vector<KeyRange> ranges(parts);
        for (std::size_t p = 1; p < parts; ++p) {
            KeyRange& r = ranges[p];
            r.lower = uppers[p - 1];
            // A run is read from its last sample before the lower bound: the records before that
            // one are before it too.
            r.starts.assign(runs.size(), 0);
            for (std::size_t i = 0; i < runs.size(); ++i) {
                for (std::size_t j = run_first[i]; j < run_first[i + 1]; ++j) {
                    if (compare(samples[j].k, *r.lower) >= 0) break;
                    r.starts[i] = runs[i].samples[j - run_first[i]].offset;
                }
            }
        }
        for (std::size_t p = 0; p + 1 < parts; ++p) ranges[p].upper = uppers[p];
        // The reading buffers of all ranges together stay within the budget.
        const std::size_t buffer = static_cast<std::size_t>(std::clamp<std::uint64_t>(
            tuning_.budget / (parts * runs.size()), 4096, kSpillReadBufferSize));
        sink.parts(parts);
        std::vector<IoResult<bool>> done(parts, true);
        run_in_parts(parts, [&](std::size_t p) {
            const Emit emit = [&sink, p](std::string_view r, std::uint64_t count, bool stays) {
                return sink.put(p, r, count, stays);
            };
            done[p] = merge_runs(runs, ranges[p], emit, nullptr, buffer);
        });
        for (const auto& d : done) {
            if (!d) return d;
        }
        for (const auto& d : done) {
            if (!*d) return false;
        }
        return true;
    }

    // The merge of some runs, or of one key range of them, into an emitter through a tree of
    // losers: each record taken costs one comparison per level on the path of its run. In byte
    // order the records are compared by the two 8-byte numbers after the bytes all of them start
    // with (`common`), and by their bytes only when those are equal.
    class RunMerge {
    public:
        RunMerge(const RunSorter& sorter, const std::vector<Run>& runs, const KeyRange& range)
            : sorter_(sorter),
              order_(sorter.order_),
              runs_(runs),
              range_(range),
              heads_(runs.size()),
              raw_(order_.raw_lines()),
              reverse_(order_.reverse()) {}

        // Opens the run files, each at its range's start, with reading buffers of `buffer` bytes.
        IoStatus open(std::size_t buffer) {
            readers_.reserve(runs_.size());
            for (std::size_t i = 0; i < runs_.size(); ++i) {
                auto r = spill_file_path(*sorter_.dir_, runs_[i].name, buffer);
                if (!r) return io_fail(r.error());
                if (!range_.starts.empty() && range_.starts[i] > 0) {
                    if (auto s = r->seek(range_.starts[i]); !s) return io_fail(s.error());
                }
                readers_.push_back(std::move(*r));
            }
            return {};
        }

        // The first record of each run in the range: those before its lower bound are passed over.
        IoStatus load_first() {
            for (std::size_t i = 0; i < runs_.size(); ++i) {
                if (auto got = load(i); !got) return got;
                while (range_.lower && !heads_[i].done && order_.compare(heads_[i].k, *range_.lower) < 0) {
                    if (auto got = load(i); !got) return got;
                }
            }
            return {};
        }

        // In byte order: the bytes every record of the merge starts with, and the heads' numbers
        // after them. Every record of a run starts with its first record's first `common` bytes.
        std::size_t settle_common() {
            if (!raw_) return 0;
            common_ = SIZE_MAX;
            const Head* first = nullptr;
            for (std::size_t i = 0; i < runs_.size(); ++i) {
                if (heads_[i].done) continue;
                const std::string_view r = heads_[i].k.raw;
                common_ = std::min({common_, runs_[i].common, r.size()});
                if (!first) first = &heads_[i];
                std::size_t k = 0;
                const std::string_view f = first->k.raw;
                while (k < common_ && r[k] == f[k]) ++k;
                common_ = k;
            }
            if (common_ == SIZE_MAX) common_ = 0;
            // The upper bound is compared the same way, so it must share those bytes too.
            if (range_.upper && first) {
                const std::string_view u = range_.upper->raw;
                const std::string_view f = first->k.raw;
                common_ = std::min(common_, u.size());
                std::size_t k = 0;
                while (k < common_ && u[k] == f[k]) ++k;
                common_ = k;
            }
            for (std::size_t i = 0; i < runs_.size(); ++i) {
                if (heads_[i].done) continue;
                heads_[i].word1 = word(heads_[i].k.raw, common_);
                heads_[i].word2 = word(heads_[i].k.raw, common_ + 8);
            }
            return common_;
        }

        // Hands the records to `emit` in order up to the range's end. Completed: true; cancelled:
        // false.
        IoResult<bool> emit_all(const Emit& emit) {
            upper_word1_ = range_.upper ? word(range_.upper->raw, common_) : 0;
            upper_word2_ = range_.upper ? word(range_.upper->raw, common_ + 8) : 0;
            const auto before = [this](std::size_t a, std::size_t b) { return goes_before(a, b); };
            LoserTree tree;
            tree.build(runs_.size(), before);
            std::uint64_t taken = 0;
            while (!heads_[tree.top()].done) {
                const std::size_t w = tree.top();
                if (past_range(heads_[w])) break;
                if (auto st = emit(heads_[w].k.raw, heads_[w].count, runs_[w].refs); !st) return io_fail(st.error());
                if (++taken % kRecordsPerCheck == 0 && sorter_.cancel_.is_set()) return false;
                if (auto got = load(w); !got) return io_fail(got.error());
                tree.replay(before);
            }
            return true;
        }

    private:
        using Ref = std::array<std::uint8_t, kRefRecord + 8>;
        struct Head {
            std::string raw;
            std::string storage;
            Keyed k;
            std::uint64_t count = 1;
            std::uint64_t word1 = 0;
            std::uint64_t word2 = 0;
            bool done = false;
            // Runs of references: the next record of the run, read ahead (see load).
            Ref ahead{};
            bool primed = false;
            bool ahead_ends = false;
        };

        static std::string_view ref_line(const Ref& ref) {
            std::uint64_t at = 0;
            std::uint32_t len = 0;
            for (int k = 7; k >= 0; --k) at = (at << 8) | ref[static_cast<std::size_t>(k)];
            for (int k = 3; k >= 0; --k) len = (len << 8) | ref[8 + static_cast<std::size_t>(k)];
            return std::string_view(reinterpret_cast<const char*>(at), len);
        }

        static std::uint64_t word(std::string_view bytes, std::size_t at) {
            return at < bytes.size() ? big_endian_prefix(bytes.substr(at)) : 0;
        }

        // The next record of run i into its head (`done` at the run's end).
        IoStatus load(std::size_t i) {
            Head& head = heads_[i];
            std::string_view record;
            if (runs_[i].refs) {
                if (!head.primed) {
                    if (auto r = read_ref(i, head); !r) return r;
                    head.primed = true;
                }
                if (head.ahead_ends) {
                    head.done = true;
                    return {};
                }
                const Ref ref = head.ahead;
                record = ref_line(ref);
                if (sorter_.counting_) head.count = read_little_endian_count(reinterpret_cast<const char*>(ref.data() + kRefRecord));
                if (auto r = read_ref(i, head); !r) return r;
            } else {
                auto got = read_run_record(readers_[i], head.raw);
                if (!got) return io_fail(got.error());
                if (!*got) {
                    head.done = true;
                    return {};
                }
                record = head.raw;
            }
            if (sorter_.counting_ && !runs_[i].refs) {
                if (record.size() < 8) return io_fail(IoError::eof("a run file ends inside a record"));
                head.count = read_little_endian_count(record.data());
                record.remove_prefix(8);
            }
            order_.key(record, head.storage, head.k);
            if (raw_) {
                head.word1 = word(record, common_);
                head.word2 = word(record, common_ + 8);
            }
            return {};
        }

        // The reference after this one is read now and its line fetched from memory while the
        // other runs take their turns: the lines of a run lie all over the file.
        IoStatus read_ref(std::size_t i, Head& h) {
            const std::size_t size = sorter_.counting_ ? kRefRecord + 8 : kRefRecord;
            auto got = readers_[i].read(std::span<std::uint8_t>(h.ahead.data(), size));
            if (!got) return io_fail(got.error());
            if (*got != 0 && *got < size) return io_fail(IoError::eof("a run file ends inside a record"));
            h.ahead_ends = *got == 0;
            if (!h.ahead_ends) {
                const char* line = ref_line(h.ahead).data();
                __builtin_prefetch(line);
                __builtin_prefetch(line + 64);
            }
            return {};
        }

        // Byte order of two records by the numbers after the shared bytes, then their bytes.
        int compare_raw(const Head& x, std::uint64_t word1, std::uint64_t word2, std::string_view bytes) const {
            int c;
            if (x.word1 != word1) {
                c = x.word1 < word1 ? -1 : 1;
            } else if (x.word2 != word2) {
                c = x.word2 < word2 ? -1 : 1;
            } else {
                c = compare_bytes(x.k.raw.substr(common_), bytes.substr(common_));
            }
            return reverse_ ? -c : c;
        }

        // Whether run a's record goes out before run b's: equal records by run position, the
        // earlier run first; an ended run after every other.
        bool goes_before(std::size_t a, std::size_t b) const {
            const Head& x = heads_[a];
            const Head& y = heads_[b];
            if (x.done || y.done) return !x.done;
            const int c = raw_ ? compare_raw(x, y.word1, y.word2, y.k.raw) : order_.compare(x.k, y.k);
            return c != 0 ? c < 0 : a < b;
        }

        // Whether a record is at or past the upper bound, which ends the range.
        bool past_range(const Head& x) const {
            if (!range_.upper) return false;
            const int c = raw_ ? compare_raw(x, upper_word1_, upper_word2_, range_.upper->raw)
                               : order_.compare(x.k, *range_.upper);
            return c >= 0;
        }

        const RunSorter& sorter_;
        const RecordOrder& order_;
        const std::vector<Run>& runs_;
        const KeyRange& range_;
        std::vector<SpillReader> readers_;
        std::vector<Head> heads_;
        const bool raw_;
        const bool reverse_;
        std::size_t common_ = 0;
        std::uint64_t upper_word1_ = 0;
        std::uint64_t upper_word2_ = 0;
    };

    // Merges the runs into the sink (see RunMerge). `common_out` gets the length of the bytes
    // all records of the merge start with (in byte order).
    IoResult<bool> merge_runs(const std::vector<Run>& runs, const KeyRange& range, const Emit& emit,
                              std::size_t* common_out, std::size_t buffer) const {
        if (runs.empty()) return true;
        RunMerge merge(*this, runs, range);
        if (auto opened = merge.open(buffer); !opened) return io_fail(opened.error());
        if (auto loaded = merge.load_first(); !loaded) return io_fail(loaded.error());
        const std::size_t common = merge.settle_common();
        if (common_out) *common_out = common;
        return merge.emit_all(emit);
    }

    const RecordOrder& order_;
    const SortTuning& tuning_;
    const CancelFlag& cancel_;
    SpillBudget& budget_;
    const bool counting_;
    const PieceTree* document_ = nullptr;
    bool raw_ = false;   // a byte-order run of lines: raw_entries_ instead of entries_
    std::uint64_t expected_bytes_ = 0;
    std::vector<Entry> entries_;
    std::vector<RawEntry> raw_entries_;
    std::vector<LentChunk> chunks_;
    std::vector<LentChunk> kept_chunks_;  // of the runs of references
    std::uint64_t lent_span_ = 0;      // bytes of chunks_
    std::uint64_t no_lend_until_ = 0;  // lines starting before this offset are copied
    std::vector<std::size_t> bounds_;  // of the sorted parts of entries_ or raw_entries_
    std::string arena_;
    std::string key_storage_;
    RunMemory<Entry> memory_{tuning_.budget};
    std::optional<SpillDir> dir_;
    std::vector<Run> runs_;
    std::size_t common_ = 0;  // of the last sorted entries
    // The first line of the byte-order run being gathered (its start), and how many of its bytes
    // every line since starts with.
    std::string run_first_;
    std::size_t run_common_ = 0;
    bool halves_ = false;   // see start_halves
    std::size_t half_ = 0;  // entries of each half
    // The run a worker sorts and writes while the next is gathered; last, so that the worker is
    // joined before anything it uses goes.
    struct Pending {
        std::vector<RawEntry> entries;
        std::vector<std::size_t> bounds;
        std::optional<FileWriter> writer;
        std::optional<std::size_t> run;  // its place in runs_
        std::vector<Sample> samples;
        IoStatus status;
        std::optional<ScopedWorker> worker;
    } pending_;
};

// A line seen once is kept as its bytes, or as its address when it stays where the sorter has
// it; this bit of the length says which.
constexpr std::uint32_t kOneReference = 0x8000'0000u;

// The next line of the "ones" file: its bytes go into `storage` unless it is a reference.
IoResult<bool> read_one(SpillReader& reader, std::string& storage, std::string_view& line) {
    std::array<std::uint8_t, 4> length{};
    auto got = reader.read(length);
    if (!got) return io_fail(got.error());
    if (*got < 4) return false;
    const std::uint32_t n = length[0] | (length[1] << 8) | (length[2] << 16) | (std::uint32_t(length[3]) << 24);
    if (n & kOneReference) {
        std::array<std::uint8_t, 8> address{};
        auto a = reader.read(address);
        if (!a) return io_fail(a.error());
        if (*a < 8) return io_fail(IoError::eof("a run file ends inside a record"));
        std::uint64_t at = 0;
        for (int k = 7; k >= 0; --k) at = (at << 8) | address[static_cast<std::size_t>(k)];
        line = std::string_view(reinterpret_cast<const char*>(at), n & ~kOneReference);
        return true;
    }
    storage.resize(n);
    auto body = reader.read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(storage.data()), n));
    if (!body) return io_fail(body.error());
    if (*body < n) return io_fail(IoError::eof("a run file ends inside a record"));
    line = storage;
    return true;
}

// The next line of the "ones" kept in memory, taken off the front of `rest`.
bool take_one(std::string_view& rest, std::string_view& line) {
    if (rest.size() < 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(rest.data());
    const std::uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
    if (n & kOneReference) {
        std::uint64_t at = 0;
        for (int k = 7; k >= 0; --k) at = (at << 8) | b[4 + k];
        line = std::string_view(reinterpret_cast<const char*>(at), n & ~kOneReference);
        rest.remove_prefix(std::min<std::size_t>(12, rest.size()));
    } else {
        line = rest.substr(4, n);
        rest.remove_prefix(4 + std::min<std::size_t>(n, rest.size() - 4));
    }
    return true;
}

// Lines taken from `read` a fixed number ahead of the one handed out, each fetched into the
// cache as it is read. A line handed out stays valid until the next call.
class OnesAhead {
public:
    using Read = std::function<IoResult<bool>(std::string& storage, std::string_view& line)>;
    explicit OnesAhead(Read read) : read_(std::move(read)), slots_(kAhead) {}

    IoResult<std::optional<std::string_view>> next() {
        if (!primed_) {
            primed_ = true;
            for (std::size_t k = 0; k < kAhead; ++k) {
                auto got = fill(slots_[k]);
                if (!got) return io_fail(got.error());
                if (!*got) {
                    ended_ = true;
                    break;
                }
                ++count_;
            }
        } else if (count_ > 0) {
            // The slot handed out last is free again: it takes the line `kAhead` further on.
            Slot& freed = slots_[head_];
            head_ = (head_ + 1) % kAhead;
            bool got_one = false;
            if (!ended_) {
                auto got = fill(freed);
                if (!got) return io_fail(got.error());
                got_one = *got;
                ended_ = !got_one;
            }
            if (!got_one) --count_;
        }
        if (count_ == 0) return std::optional<std::string_view>{};
        return std::optional<std::string_view>{slots_[head_].line};
    }

private:
    static constexpr std::size_t kAhead = 32;
    struct Slot {
        std::string storage;
        std::string_view line;
    };

    IoResult<bool> fill(Slot& slot) {
        auto got = read_(slot.storage, slot.line);
        if (!got) return got;
        if (*got && !slot.line.empty()) {
            __builtin_prefetch(slot.line.data());
            if (slot.line.size() > 64) __builtin_prefetch(slot.line.data() + 64);
            __builtin_prefetch(slot.line.data() + slot.line.size() - 1);
        }
        return got;
    }

    Read read_;
    std::vector<Slot> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool primed_ = false;
    bool ended_ = false;
};

std::string count_record(std::uint64_t count, std::string_view line) {
    std::string r(8, '\0');
    const std::uint64_t key = ~count;
    for (int k = 0; k < 8; ++k) r[static_cast<std::size_t>(k)] = static_cast<char>((key >> (56 - 8 * k)) & 0xFF);
    r.append(line);
    return r;
}

// The spill folder of the counting phases, made when the first of its files is; its files are
// made from the threads of several key ranges at once.
class CountSpill {
public:
    IoResult<FileWriter> file(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dir_) {
            auto made = create_spill_dir("counts");
            if (!made) return io_fail(made.error());
            dir_.emplace(std::move(*made));
        }
        return spill_run(*dir_, name);
    }

    IoResult<SpillReader> reader(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        return spill_file_path(*dir_, name);
    }

private:
    std::mutex mutex_;
    std::optional<SpillDir> dir_;
};

// The groups of byte-identical lines of one key range of the counting merge, which come in
// order: each group becomes a count record, kept in memory up to `memory` bytes and spilled to
// "counted-<part>" past it. A line seen once (most lines of a log, whose times differ) has the
// lowest count there is, so it goes out after every other and in line order, the order it comes
// in: such lines are kept apart, as length-prefixed records ("ones-<part>" past the memory), and
// are not sorted a second time. A line that stays where the sorter has it (in the mapped file,
// or in its memory) is kept as a reference: its length with the top bit set, then its address.
// Afterwards the records and the lines seen once are read back in the order they came.
class CountGroups {
public:
    CountGroups(CountSpill& spill, SpillBudget& budget, std::uint64_t memory, std::size_t part)
        : spill_(spill), budget_(budget), memory_(memory), part_(part) {}

    IoStatus add(std::string_view line, std::uint64_t n, bool stays) {
        if (count_ > 0 && line == group_) {
            count_ += n;
            return {};
        }
        if (auto c = close_group(); !c) return c;
        stays_ = stays && !line.empty();
        if (stays_) {
            group_ = line;
        } else {
            line_.assign(line);
            group_ = line_;
        }
        count_ = n;
        return {};
    }

    // After the last line: the spilled files are flushed and opened for reading back.
    IoStatus finish() {
        if (auto c = close_group(); !c) return c;
        ones_rest_ = ones_;
        for (auto [file, reader, name] : {std::tuple{&counted_, &counted_reader_, "counted"}, {&ones_file_, &ones_reader_, "ones"}}) {
            if (!*file) continue;
            if (auto f = (*file)->flush(); !f) return f;
            (*file)->close();
            auto r = spill_.reader(fmt::format("{}-{}", name, part_));
            if (!r) return io_fail(r.error());
            reader->emplace(std::move(*r));
        }
        return {};
    }

    // The next count record (its key, then the line), valid until the next call.
    IoResult<std::optional<std::string_view>> next_record() {
        if (counted_reader_) {
            auto got = read_run_record(*counted_reader_, record_);
            if (!got) return io_fail(got.error());
            if (*got) return std::optional<std::string_view>{record_};
            counted_reader_.reset();
        }
        if (next_in_memory_ < records_.size()) return std::optional<std::string_view>{records_[next_in_memory_++]};
        return std::optional<std::string_view>{};
    }

    // The next line seen once; its bytes go into `storage` unless it is a reference.
    IoResult<bool> next_one(std::string& storage, std::string_view& line) {
        if (ones_reader_) {
            auto got = read_one(*ones_reader_, storage, line);
            if (!got) return got;
            if (*got) return true;
            ones_reader_.reset();
        }
        return take_one(ones_rest_, line);
    }

private:
    void put_one(std::string_view line, bool reference) {
        const auto n = static_cast<std::uint32_t>(line.size()) | (reference ? kOneReference : 0u);
        const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
        ones_.append(length, 4);
        if (!reference) {
            ones_.append(line);
            return;
        }
        const auto at = reinterpret_cast<std::uint64_t>(line.data());
        for (int k = 0; k < 8; ++k) ones_.push_back(static_cast<char>((at >> (8 * k)) & 0xFF));
    }

    IoStatus spill_to(std::optional<FileWriter>& file, const char* name) {
        if (file) return {};
        auto w = spill_.file(fmt::format("{}-{}", name, part_));
        if (!w) return io_fail(w.error());
        file.emplace(std::move(*w));
        return {};
    }

    IoStatus close_group() {
        if (count_ == 0) return {};
        if (count_ == 1) {
            put_one(group_, stays_);
        } else {
            records_.push_back(count_record(count_, group_));
            records_size_ += 8 + group_.size();
        }
        count_ = 0;
        if (records_size_ + ones_.size() <= memory_) return {};
        if (!records_.empty()) {
            if (auto st = spill_to(counted_, "counted"); !st) return st;
            for (const auto& r : records_) {
                if (auto w = write_record(budget_, *counted_, r); !w) return w;
            }
            records_.clear();
            records_size_ = 0;
        }
        if (!ones_.empty()) {
            if (auto st = spill_to(ones_file_, "ones"); !st) return st;
            if (auto w = budget_.write(*ones_file_, ones_); !w) return w;
            ones_.clear();
        }
        return {};
    }

    CountSpill& spill_;
    SpillBudget& budget_;
    const std::uint64_t memory_;
    const std::size_t part_;
    std::string line_;
    std::string_view group_;  // line_, or the sorter's own line when it stays
    bool stays_ = false;
    std::uint64_t count_ = 0;
    std::vector<std::string> records_;
    std::uint64_t records_size_ = 0;
    std::string ones_;
    std::string_view ones_rest_;  // of ones_, not read back yet
    std::optional<FileWriter> counted_;
    std::optional<FileWriter> ones_file_;
    std::optional<SpillReader> counted_reader_;
    std::optional<SpillReader> ones_reader_;
    std::string record_;
    std::size_t next_in_memory_ = 0;
};

// What the phases of one sort share: the document's lines as records, in the order of the
// options, and where the result goes.
struct SortRun {
    const PieceTree& document;
    const SortOptions& options;
    std::string_view line_break;
    const ByteWriter& output;
    const CancelFlag& cancel;
    const SortTuning& tuning;
    SpillBudget& budget;
    const RecordOrder& order;
    const RecordSource& lines;
};

SortOutcome cancelled_sort() { return SortOutcome{SortOutcome::Kind::Cancelled, 0}; }

// The CSV header, or the document's byte-order mark, before the lines.
IoStatus write_head(const PieceTree& document, const SortOptions& options, std::uint64_t content_start,
                    const ByteWriter& output) {
    if (options.csv) return output("count,line\n");
    if (content_start == 0) return {};
    auto mark = document.read_vec(0, content_start);
    if (!mark) return io_fail(IoError::other("Could not read the document"));
    return output(*mark);
}

// Every line in order, or each distinct line once.
IoResult<SortOutcome> sort_every_line(const SortRun& run) {
    std::uint64_t written = 0;
    std::string previous;
    bool have_previous = false;
    const bool unique = run.options.mode == SortMode::Unique;
    BlockOutput blocks([&run](std::string_view block) { return run.output(block); }, "sort-output");
    const RecordSink emit = [&](std::string_view line, std::uint64_t) -> IoStatus {
        if (unique) {
            if (have_previous && line == previous) return {};
            previous.assign(line);
            have_previous = true;
        }
        ++written;
        return blocks.put(line, run.line_break);
    };
    RunSorter sorter(run.order, run.tuning, run.cancel, run.budget);
    sorter.lend_from(run.document);
    auto done = sorter.run(run.lines, emit, run.document.len());
    if (!done) return io_fail(done.error());
    if (auto f = blocks.finish(); !f) return io_fail(f.error());
    if (!*done) return cancelled_sort();
    sorter.let_go_of_lent();
    return SortOutcome{SortOutcome::Kind::Completed, written};
}

// Each distinct line with its count, most frequent first, in line order among equal counts.
// First the groups of byte-identical lines become count records (see CountGroups), one set of
// groups per key range of the last merge; the records are then sorted by count and written,
// and the lines seen once go last, in line order.
class LineCount {
public:
    explicit LineCount(const SortRun& run)
        : run_(run),
          encoding_(run.document.encoding()),
          counter_(run.order, run.tuning, run.cancel, run.budget, true),
          tab_(encoding_.encode("\t")),
          one_(encoding_.encode("1") + tab_),
          blocks_([&run](std::string_view block) { return run.output(block); }, "sort-output") {
        counter_.lend_from(run.document);
    }

    // `lines_read` is how many lines the records source has handed out so far.
    IoResult<SortOutcome> count(const std::uint64_t& lines_read) {
        auto grouped = group_lines();
        if (!grouped) return io_fail(grouped.error());
        if (!*grouped) return cancelled_sort();
        auto counted = write_counted(run_.document.len() + 8 * lines_read);
        if (!counted) return io_fail(counted.error());
        if (*counted) {
            auto ones = write_ones();
            if (!ones) return io_fail(ones.error());
            counted = *ones;
        }
        if (auto f = blocks_.finish(); !f) return io_fail(f.error());
        if (!*counted) return cancelled_sort();
        if (auto c = counter_.recheck_lent(); !c) return io_fail(c.error());
        counter_.let_go_of_lent();
        return SortOutcome{SortOutcome::Kind::Completed, written_};
    }

private:
    // The first phase: the lines into groups of identical ones. Completed: true; cancelled: false.
    IoResult<bool> group_lines() {
        const PartSink count_line{
            [&](std::size_t parts) {
                const std::uint64_t share = std::max<std::uint64_t>(run_.tuning.budget / parts, 1);
                for (std::size_t p = 0; p < parts; ++p) {
                    groups_.push_back(std::make_unique<CountGroups>(spill_, run_.budget, share, p));
                }
            },
            [&](std::size_t part, std::string_view line, std::uint64_t n, bool stays) {
                return groups_[part]->add(line, n, stays);
            }};
        const std::size_t ranges = run_.tuning.merge_ranges > 0 ? run_.tuning.merge_ranges : parallel_sort_threads();
        auto done = counter_.run(run_.lines, count_line, run_.document.len(), ranges);
        if (!done || !*done) return done;
        for (auto& g : groups_) {
            if (auto c = g->finish(); !c) return io_fail(c.error());
        }
        counter_.drop_entries();
        return true;
    }

    // The second phase: the count records by count, highest first, in line order among equal
    // counts (the ranges come in the order, each in line order).
    IoResult<bool> write_counted(std::uint64_t expected_bytes) {
        std::size_t reading = 0;
        const RecordSource count_records = [&]() -> IoResult<std::optional<Record>> {
            for (; reading < groups_.size(); ++reading) {
                auto r = groups_[reading]->next_record();
                if (!r) return io_fail(r.error());
                if (*r) return std::optional<Record>{Record{**r}};
            }
            return std::optional<Record>{};
        };
        const RecordSink write_row = [&](std::string_view r, std::uint64_t) -> IoStatus {
            std::uint64_t key = 0;
            for (std::size_t k = 0; k < 8; ++k) key = (key << 8) | static_cast<unsigned char>(r[k]);
            return put_row(~key, r.substr(8));
        };
        const RecordOrder by_count(nullptr);
        RunSorter sorter(by_count, run_.tuning, run_.cancel, run_.budget);
        return sorter.run(count_records, write_row, expected_bytes);
    }

    // Then the lines seen once, in line order: range by range, those spilled first, then those
    // in memory. They are taken a few ahead of their turn, so that the lines they point at (all
    // over the file) come from memory meanwhile.
    IoResult<bool> write_ones() {
        std::size_t ones_of = 0;
        const auto read_next_one = [&](std::string& storage, std::string_view& line) -> IoResult<bool> {
            for (; ones_of < groups_.size(); ++ones_of) {
                auto got = groups_[ones_of]->next_one(storage, line);
                if (!got) return got;
                if (*got) return true;
            }
            return false;
        };
        OnesAhead ahead(read_next_one);
        for (std::uint64_t taken = 0;; ++taken) {
            auto line = ahead.next();
            if (!line) return io_fail(line.error());
            if (!*line) break;
            if (auto w = put_row(1, **line); !w) return io_fail(w.error());
            if (taken % kRecordsPerCheck == kRecordsPerCheck - 1 && run_.cancel.is_set()) return false;
        }
        return true;
    }

    IoStatus put_row(std::uint64_t count, std::string_view line) {
        ++written_;
        if (run_.options.csv) {
            return blocks_.put(fmt::format("{},{}\n", count, csv_quote_comma(encoding_.decode_to_string(line))));
        }
        if (count == 1) return blocks_.put(one_, line, run_.line_break);
        return blocks_.put(encoding_.encode(fmt::format("{}", count)) + tab_, line, run_.line_break);
    }

    const SortRun& run_;
    const Encoding& encoding_;
    CountSpill spill_;
    std::vector<std::unique_ptr<CountGroups>> groups_;
    RunSorter counter_;  // kept to the end: the lines seen once may be its own
    const std::string tab_;
    const std::string one_;
    std::uint64_t written_ = 0;
    BlockOutput blocks_;
};

}  // namespace

IoResult<SortOutcome> sort_lines(const PieceTree& document, const SortOptions& options, std::string_view line_break,
                                 const ByteWriter& output, const CancelFlag& cancel, const ProgressPair* progress,
                                 const SortTuning& tuning) {
    const Encoding& encoding = document.encoding();
    if (progress) progress->total.store(document.len());
    const std::uint64_t content_start = std::min(encoding.content_start, document.len());
    if (auto w = write_head(document, options, content_start, output); !w) return io_fail(w.error());

    LineReader reader(document, content_start);
    std::uint64_t lines_read = 0;
    const RecordSource lines = [&]() -> IoResult<std::optional<Record>> {
        auto line = reader.next_line();
        if (!line) return io_fail(line.error());
        if (!line->has_value()) return std::optional<Record>{};
        if (++lines_read % kRecordsPerCheck == 0 && progress) progress->done.store(content_start + reader.consumed());
        return std::optional<Record>{Record{(*line)->bytes, (*line)->offset}};
    };
    SpillBudget budget(tuning.spill_write_limit);
    const LineOrder line_order(options, encoding, options.mode == SortMode::Count);
    const RecordOrder order(&line_order);
    const SortRun run{document, options, line_break, output, cancel, tuning, budget, order, lines};
    if (options.mode != SortMode::Count) return sort_every_line(run);
    return LineCount(run).count(lines_read);
}

std::expected<void, std::string> run_sort_cli(const PieceTree& document, const SortOptions& options,
                                              std::string_view line_break, const ByteWriter& output) {
    auto result = sort_lines(document, options, line_break, output, CancelFlag{}, nullptr);
    if (!result) return std::unexpected(system_error_text(result.error()));
    return {};
}

}  // namespace quorvel
