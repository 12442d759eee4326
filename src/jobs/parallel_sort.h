// Sorting a large run on a few named worker threads: the external sorts spend most of their
// time sorting runs of millions of lines in memory, and one core is far slower than the outside
// tools they are measured against, which sort in parallel.
//
// The run is cut into equal parts in order and each part is stable-sorted on its own thread.
// The parts are not merged in memory (that would need a second copy of the run, past the memory
// budget): `MergedOrder` hands the elements out in the order of the whole, taking from the
// earlier part when two are equal, so the result is that of one stable sort. When a thread is
// refused the caller's thread sorts that part itself; the result never depends on how many
// threads the system gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "jobs.h"
#include "jobs/loser_tree.h"

namespace quorvel {

// Below this many elements one thread sorts faster than starting others.
inline constexpr std::size_t kParallelSortMinimum = 1 << 16;

// The threads a parallel sort uses: the cores, at most 8 (memory bandwidth bounds the rest).
inline std::size_t parallel_sort_threads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

// Runs `body(i)` for every i in [0, n): all but the last on named worker threads, the last (and
// any whose thread was refused) on the caller's. Returns once all have ended; what a body threw
// is thrown again here, after the others ended, so a failure is never taken for a part done.
template <class Body>
void run_in_parts(std::size_t n, Body&& body) {
    std::vector<std::exception_ptr> thrown(n);
    const auto run = [&](std::size_t i) {
        try {
            body(i);
        } catch (...) {
            thrown[i] = std::current_exception();
        }
    };
    std::vector<ScopedWorker> workers;
    workers.reserve(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (auto w = try_spawn_scoped_worker("sort", [&run, i] { run(i); })) {
            workers.push_back(std::move(*w));
        } else {
            run(i);
        }
    }
    if (n > 0) run(n - 1);
    for (auto& w : workers) w.join();
    for (const std::exception_ptr& e : thrown) {
        if (e) std::rethrow_exception(e);
    }
}

// Sorts `items` in parts; answers the part bounds (first 0, last items.size()).
template <class T, class Less>
std::vector<std::size_t> sort_in_parts(std::vector<T>& items, Less less, std::size_t threads = parallel_sort_threads()) {
    const std::size_t n = items.size();
    const std::size_t parts = (threads < 2 || n < kParallelSortMinimum) ? 1 : std::min(threads, n / (kParallelSortMinimum / 4));
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t p = 0; p <= parts; ++p) bounds[p] = n * p / parts;
    const auto sort_part = [&](std::size_t p) {
        std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
                         items.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), less);
    };
    std::vector<ScopedWorker> workers;
    workers.reserve(parts);
    for (std::size_t p = 0; p + 1 < parts; ++p) {
        auto w = try_spawn_scoped_worker("sort", [&sort_part, p] { sort_part(p); });
        if (w) {
            workers.push_back(std::move(*w));
        } else {
            sort_part(p);
        }
    }
    sort_part(parts - 1);
    for (auto& w : workers) w.join();
    return bounds;
}

// The elements of parts sorted by `sort_in_parts`, in the order of the whole. The parts meet in
// a tree of losers, so each element costs one comparison per level (three for eight parts)
// instead of one per part.
template <class T, class Less>
class MergedOrder {
public:
    MergedOrder(const std::vector<T>& items, const std::vector<std::size_t>& bounds, Less less)
        : items_(items), less_(std::move(less)) {
        for (std::size_t p = 0; p + 1 < bounds.size(); ++p) {
            if (bounds[p] < bounds[p + 1]) parts_.push_back({bounds[p], bounds[p + 1]});
        }
        build();
    }

    // The same over sorted spans [first, second) of `items`, given in part order (the earlier
    // span keeps the lead on equal elements).
    MergedOrder(const std::vector<T>& items, const std::vector<std::pair<std::size_t, std::size_t>>& spans, Less less)
        : items_(items), less_(std::move(less)) {
        for (const auto& [begin, end] : spans) {
            if (begin < end) parts_.push_back({begin, end});
        }
        build();
    }

    // The next element, or null after the last.
    const T* next() {
        if (parts_.empty()) return nullptr;
        const std::size_t w = tree_.top();
        Part& part = parts_[w];
        if (part.at == part.end) return nullptr;
        const T* found = &items_[part.at++];
        last_ = w;
        tree_.replay([this](std::size_t a, std::size_t b) { return before(a, b); });
        return found;
    }

    // The element `distance` places further on in the part the last one came from (null past
    // its end): callers whose elements point into memory in another order read it ahead of
    // time, so that the merge does not wait on a cache miss at every element.
    const T* ahead(std::size_t distance) const {
        if (last_ == kNone) return nullptr;
        const Part& p = parts_[last_];
        return p.at + distance < p.end ? &items_[p.at + distance] : nullptr;
    }

private:
    struct Part {
        std::size_t at;
        std::size_t end;
    };

    void build() {
        if (parts_.empty()) return;
        tree_.build(parts_.size(), [this](std::size_t a, std::size_t b) { return before(a, b); });
    }

    // Whether part a's next element comes before part b's: on equal elements the earlier part
    // keeps the lead; a part that has ended comes after all others.
    bool before(std::size_t a, std::size_t b) const {
        const Part& x = parts_[a];
        const Part& y = parts_[b];
        if (x.at == x.end) return false;
        if (y.at == y.end) return true;
        return a < b ? !less_(items_[y.at], items_[x.at]) : less_(items_[x.at], items_[y.at]);
    }

    static constexpr std::size_t kNone = ~std::size_t{0};
    const std::vector<T>& items_;
    Less less_;
    std::vector<Part> parts_;
    LoserTree tree_;
    std::size_t last_ = kNone;
};

// The memory of one run of an external sort, kept within its budget: the run's bytes, its list
// of entries and the buffers the part sorts take (half the entries). The list is reserved once,
// from the average size of the first lines, instead of doubling: a doubling list holds up to
// twice what it needs and three times that while it moves.
template <class Entry>
class RunMemory {
public:
    explicit RunMemory(std::uint64_t budget) : budget_(budget) {}

    // After an entry was added: sizes the list once enough lines were seen.
    void added(std::vector<Entry>& entries, std::uint64_t arena_bytes) {
        if (sized_ || entries.size() < kSizingLines) return;
        const std::uint64_t per_line = arena_bytes / entries.size() + sizeof(Entry) + sizeof(Entry) / 2;
        const std::uint64_t fits = budget_ / std::max<std::uint64_t>(per_line, 1);
        entries.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(fits, entries.size() + 1)));
        sized_ = true;
    }

    // The run must be sorted and spilled before another entry is added.
    bool full(const std::vector<Entry>& entries, std::uint64_t arena_bytes) const {
        const std::uint64_t held =
            arena_bytes + entries.capacity() * sizeof(Entry) + entries.size() * (sizeof(Entry) / 2);
        return held >= budget_ || (sized_ && entries.size() == entries.capacity());
    }

private:
    static constexpr std::size_t kSizingLines = 4096;
    std::uint64_t budget_;
    bool sized_ = false;
};

}  // namespace quorvel
