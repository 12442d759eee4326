// The sorter of the external sort: records gathered up to the budget, sorted in parts on several
// threads, spilled as runs (of the lines' bytes, or of references to lines that stay in the
// document's mapped file) and merged back through a tree of losers, the last merge of a count
// cut into key ranges merged at once. A header for the reason compare/sort_records.h gives.
#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "compare/sort_records.h"
#include "jobs/loser_tree.h"
#include "jobs/parallel_sort.h"
#include "search/parallel.h"
#include "text/tree.h"

namespace quorvel {
namespace {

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

}  // namespace
}  // namespace quorvel
