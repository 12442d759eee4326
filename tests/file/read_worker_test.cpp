#include "file/read_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/source_kinds.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
using test::FakeReader;

constexpr std::uint64_t kBlock = 4'096;

std::vector<std::uint8_t> pattern_bytes(std::size_t n, unsigned seed = 11) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; i += 4) {
        const std::uint32_t r = rng();
        for (std::size_t j = 0; j < 4 && i + j < n; ++j) out[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
    }
    return out;
}

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::uint64_t a, std::uint64_t b) {
    return {v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b)};
}

// Counts notifier calls and lets a test wait for the n-th. The counts live in shared state, since
// the thread may call the notifier after the test let go of the source.
struct NotifyCounter {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        int calls = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    RepaintNotifier notifier() {
        return [s = state] {
            std::lock_guard lock(s->m);
            ++s->calls;
            s->cv.notify_all();
        };
    }
    void wait_for(int n) {
        std::unique_lock lock(state->m);
        ASSERT_TRUE(state->cv.wait_for(lock, std::chrono::seconds(20), [&] { return state->calls >= n; }))
            << "notifier calls " << state->calls;
    }
    int count() {
        std::lock_guard lock(state->m);
        return state->calls;
    }
};

// A worker-kind source over a fake reader with 4 KiB blocks.
struct Fixture {
    std::vector<std::uint8_t> data;
    std::shared_ptr<FakeReader::Shared> reader;
    SharedSource source;
    NotifyCounter notes;

    explicit Fixture(std::size_t size, SourceTuning tuning = {}) : data(pattern_bytes(size)) {
        auto r = std::make_unique<FakeReader>(data);
        reader = r->shared();
        if (!tuning.block_size) tuning.block_size = kBlock;
        source = ByteSource::from_remote_reader(std::move(r), data.size(), std::nullopt, tuning);
        source->set_notifier(notes.notifier());
    }
    ReadWorker& worker() const { return *source->worker(); }
    // Requests block `k` and waits until the thread holds its read at the closed gate.
    void hold_thread_on(std::uint64_t k) {
        test::close_gate(*reader);
        EXPECT_FALSE(source->read_cached(k * kBlock, k * kBlock + 1).has_value());
        test::wait_at_gate(*reader, 1);
    }
};

TEST(ReadWorker, CachedBlocksGiveAnExactCopyAcrossBlocksAndAtTheShortLastBlock) {
    Fixture f(10 * kBlock + 700);
    const std::uint64_t n = f.data.size();
    // Load everything first.
    ASSERT_TRUE(test::read_cached_waiting(*f.source, 0, n).has_value());
    const std::uint64_t calls_before = f.worker().reads();
    struct Range {
        std::uint64_t a, b;
    };
    for (const Range r : {Range{0, 1}, Range{kBlock - 3, kBlock + 3}, Range{kBlock, 2 * kBlock},
                          Range{3 * kBlock + 1, 7 * kBlock - 1}, Range{10 * kBlock, n}, Range{n - 1, n}}) {
        SCOPED_TRACE(::testing::Message() << "[" << r.a << ", " << r.b << ")");
        auto v = f.source->read_cached(r.a, r.b);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->form(), ByteView::Form::Owned);
        EXPECT_EQ(v->size(), r.b - r.a);
        EXPECT_EQ(std::vector<std::uint8_t>(v->as_slice().begin(), v->as_slice().end()), slice(f.data, r.a, r.b));
    }
    EXPECT_EQ(f.worker().reads(), calls_before);  // all served from the cache
}

TEST(ReadWorker, AMissingBlockIsRequestedOnceAndAvailableAfterTheBatch) {
    Fixture f(50 * kBlock);
    f.hold_thread_on(30);
    const std::uint64_t a = 5 * kBlock + 10, b = 5 * kBlock + 20;
    EXPECT_FALSE(f.source->read_cached(a, b).has_value());
    EXPECT_FALSE(f.source->read_cached(a, b).has_value());  // already pending: nothing new sent
    EXPECT_EQ(f.worker().pending_block_numbers(), (std::vector<std::uint64_t>{5, 30}));
    test::open_gate(*f.reader);
    f.notes.wait_for(2);  // one batch for block 30, one for block 5
    auto v = f.source->read_cached(a, b);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(v->as_slice().begin(), v->as_slice().end()), slice(f.data, a, b));
    EXPECT_EQ(test::reader_calls(*f.reader), (Calls{{30 * kBlock, kBlock}, {5 * kBlock, kBlock}}));
    EXPECT_TRUE(f.worker().pending_block_numbers().empty());
    EXPECT_EQ(f.notes.count(), 2);
}

TEST(ReadWorker, QueuedRequestsAreSortedMergedIntoRunsAndCut) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> requests;  // block numbers, in request order
        Calls runs;                           // reader calls after the held one, as (first, count)
    };
    const Case cases[] = {
        {"3 1 2 2 40", {3, 1, 2, 2, 40}, {{1, 3}, {40, 1}}},
        {"twenty consecutive", {}, {{0, 16}, {16, 4}}},
        {"gaps and a repeat", {9, 7, 9, 8, 12, 11}, {{7, 3}, {11, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(100 * kBlock);
        f.hold_thread_on(60);
        if (c.requests.empty()) {
            EXPECT_FALSE(f.source->read_cached(0, 20 * kBlock).has_value());
        } else {
            for (std::uint64_t k : c.requests) EXPECT_FALSE(f.source->read_cached(k * kBlock, k * kBlock + 1).has_value());
        }
        test::open_gate(*f.reader);
        f.notes.wait_for(2);
        Calls expected{{60 * kBlock, kBlock}};
        for (auto [first, count] : c.runs) expected.emplace_back(first * kBlock, count * kBlock);
        EXPECT_EQ(test::reader_calls(*f.reader), expected);
    }
}

TEST(ReadWorker, RunsAreCutAtTheTunedLengthAndAlreadyCachedBlocksSkipped) {
    SourceTuning t;
    t.max_run = 3;
    Fixture f(100 * kBlock, t);
    // Block 4 is loaded by a direct read first, so the thread must not read it again.
    ASSERT_TRUE(f.worker().read_direct(4 * kBlock, 4 * kBlock + 1).has_value());
    f.hold_thread_on(60);
    EXPECT_FALSE(f.source->read_cached(0, 10 * kBlock).has_value());
    test::open_gate(*f.reader);
    f.notes.wait_for(2);
    EXPECT_EQ(test::reader_calls(*f.reader), (Calls{{4 * kBlock, kBlock},
                                                    {60 * kBlock, kBlock},
                                                    {0, 3 * kBlock},
                                                    {3 * kBlock, kBlock},
                                                    {5 * kBlock, 3 * kBlock},
                                                    {8 * kBlock, 2 * kBlock}}));
}

TEST(ReadWorker, FullCacheEvictsTheBlockTouchedLeastRecently) {
    for (const bool program_capacity : {false, true}) {
        SCOPED_TRACE(program_capacity ? "1,024 blocks of 64 KiB" : "4 tuned blocks");
        SourceTuning t;
        const std::uint64_t block = program_capacity ? 65'536 : kBlock;
        t.block_size = block;
        if (!program_capacity) t.cache_capacity = 4;
        const std::uint64_t capacity = program_capacity ? 1'024 : 4;
        Fixture f((capacity + 2) * block, t);
        ASSERT_EQ(f.worker().capacity(), capacity);
        // Fill the cache with blocks 0..capacity-1, oldest first.
        for (std::uint64_t k = 0; k < capacity; ++k) ASSERT_TRUE(f.worker().fetch_blocks(k, k).has_value());
        // A chunked read of block 0 makes it recent; block 1 is now the oldest.
        ASSERT_TRUE(f.source->read_cached(0, 10).has_value());
        ASSERT_TRUE(f.worker().fetch_blocks(capacity, capacity).has_value());
        auto cached = f.worker().cached_block_numbers();
        EXPECT_EQ(cached.size(), capacity);
        EXPECT_TRUE(std::binary_search(cached.begin(), cached.end(), 0u));
        EXPECT_FALSE(std::binary_search(cached.begin(), cached.end(), 1u));
        EXPECT_TRUE(std::binary_search(cached.begin(), cached.end(), capacity));
        // Even a read that ends "unavailable" refreshes the blocks it found: block 1 is missing,
        // block 2 present; loading 1 then evicts 3, the oldest left.
        EXPECT_FALSE(f.source->read_cached(block, 3 * block).has_value());
        f.notes.wait_for(1);
        cached = f.worker().cached_block_numbers();
        EXPECT_TRUE(std::binary_search(cached.begin(), cached.end(), 1u));
        EXPECT_TRUE(std::binary_search(cached.begin(), cached.end(), 2u));
        EXPECT_FALSE(std::binary_search(cached.begin(), cached.end(), 3u));
        EXPECT_EQ(cached.size(), capacity);
    }
}

TEST(ReadWorker, DirectReadsOfTheLimitBypassTheCacheShorterOnesFillIt) {
    SourceTuning t;
    t.block_size = 65'536;
    Fixture g(3 * 1'048'576, t);
    ReadWorker& w = g.worker();
    ASSERT_EQ(w.direct_limit(), 1'048'576u);
    auto whole = w.read_direct(100, 100 + 1'048'576);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, slice(g.data, 100, 100 + 1'048'576));
    EXPECT_TRUE(w.cached_block_numbers().empty());
    EXPECT_EQ(test::reader_calls(*g.reader), (Calls{{100, 1'048'576}}));
    EXPECT_EQ(w.bytes_read(), 1'048'576u);

    auto shorter = w.read_direct(100, 100 + 1'048'575);
    ASSERT_TRUE(shorter.has_value());
    EXPECT_EQ(*shorter, slice(g.data, 100, 100 + 1'048'575));
    std::vector<std::uint64_t> blocks(17);
    for (std::uint64_t k = 0; k < 17; ++k) blocks[k] = k;
    EXPECT_EQ(w.cached_block_numbers(), blocks);
    EXPECT_EQ(test::reader_calls(*g.reader).size(), 1u + 17u);  // one block per fetch
    // Served from the cache the second time.
    ASSERT_TRUE(w.read_direct(65'536, 65'540).has_value());
    EXPECT_EQ(test::reader_calls(*g.reader).size(), 18u);
    EXPECT_TRUE(w.read_direct(5, 5)->empty());
}

// The view form of direct reads (what ByteSource::read_range hands out): ranges of the limit
// come from one uncached reader call into a buffer of their own, shorter ones through the cache,
// and a range past the end is cut to it.
TEST(ReadWorker, DirectViewsAreOwnedAndReadLikeDirectReads) {
    constexpr std::uint64_t kLimit = 1'048'576;
    SourceTuning t;
    t.block_size = 65'536;
    Fixture g(3 * kLimit, t);
    ReadWorker& w = g.worker();
    struct Case {
        std::uint64_t a, b;
        std::uint64_t end;  // the range read is [a, end)
        Calls new_calls;
        bool fills_cache;
    };
    const Case cases[] = {
        {100, 100 + kLimit, 100 + kLimit, {{100, kLimit}}, false},
        {2 * kLimit - 10, 3 * kLimit + 99, 3 * kLimit, {{2 * kLimit - 10, kLimit + 10}}, false},
        {2 * 65'536 - 3, 2 * 65'536 + 4, 2 * 65'536 + 4, {{65'536, 65'536}, {2 * 65'536, 65'536}}, true},
        {2 * 65'536 - 3, 2 * 65'536 + 4, 2 * 65'536 + 4, {}, false},  // now from the cache
        {3 * kLimit, 3 * kLimit + 5, 3 * kLimit, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.a << ", " << c.b << ")");
        const std::size_t calls_before = test::reader_calls(*g.reader).size();
        const std::uint64_t bytes_before = w.bytes_read();
        const std::size_t cached_before = w.cached_block_numbers().size();
        auto v = w.read_direct_view(c.a, c.b);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->form(), ByteView::Form::Owned);
        EXPECT_EQ(std::vector<std::uint8_t>(v->as_slice().begin(), v->as_slice().end()), slice(g.data, c.a, c.end));
        const Calls calls = test::reader_calls(*g.reader);
        EXPECT_EQ(Calls(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end()), c.new_calls);
        std::uint64_t fetched = 0;
        for (const auto& call : c.new_calls) fetched += call.second;
        EXPECT_EQ(w.bytes_read() - bytes_before, fetched);
        EXPECT_EQ(w.cached_block_numbers().size() > cached_before, c.fills_cache);
        // A long range lands in a buffer on a 64-byte boundary: the kernel copies into one that
        // starts 16 bytes past a 32-byte boundary at about half the speed on some processors.
        if (c.end - c.a >= kLimit) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v->as_slice().data()) % 64, 0u);
        }
    }

    g.reader->fail_all = true;
    auto failed = w.read_direct_view(0, kLimit);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "fake reader failure");
    EXPECT_TRUE(w.read_failed());
}

TEST(ReadWorker, FetchesPastTheLastBlockAreCutOrRefused) {
    Fixture f(3 * kBlock + 10);
    auto cut = f.worker().fetch_blocks(2, 9);
    ASSERT_TRUE(cut.has_value());
    ASSERT_EQ(cut->size(), 2u);
    EXPECT_EQ((*cut)[1]->size(), 10u);
    EXPECT_EQ(test::reader_calls(*f.reader), (Calls{{2 * kBlock, kBlock + 10}}));
    EXPECT_FALSE(f.worker().fetch_blocks(7, 9).has_value());
    EXPECT_FALSE(f.worker().read_failed());  // nothing was asked of the reader
    EXPECT_EQ(f.worker().cached_block_numbers(), (std::vector<std::uint64_t>{2, 3}));
}

TEST(ReadWorker, AFailingReaderSetsTheFlagAndKeepsChunkedReadsUnavailable) {
    Fixture f(20 * kBlock);
    EXPECT_FALSE(f.worker().read_failed());
    f.reader->fail_all = true;
    // Chunked: unavailable, and requested again by every read after a failed batch.
    for (int round = 1; round <= 2; ++round) {
        EXPECT_FALSE(f.source->read_cached(kBlock, kBlock + 5).has_value());
        f.notes.wait_for(round);
        EXPECT_TRUE(f.worker().read_failed());
        EXPECT_TRUE(f.worker().pending_block_numbers().empty());
        EXPECT_TRUE(f.worker().cached_block_numbers().empty());
    }
    EXPECT_EQ(test::reader_calls(*f.reader), (Calls{{kBlock, kBlock}, {kBlock, kBlock}}));
    // Direct reads and exact reads give the reader's own error.
    auto direct = f.source->worker()->read_direct(0, 10);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error().message, "fake reader failure");
    EXPECT_FALSE(f.source->read_range(0, 10, true).has_value());
    std::vector<std::uint8_t> buf(8);
    auto exact = f.source->read_exact_at(0, buf);
    ASSERT_FALSE(exact.has_value());
    EXPECT_EQ(exact.error().message, "fake reader failure");
    // Recovery of the reader: the flag stays, the bytes come.
    f.reader->fail_all = false;
    EXPECT_TRUE(test::read_cached_waiting(*f.source, kBlock, kBlock + 5).has_value());
    EXPECT_TRUE(f.worker().read_failed());
}

TEST(ReadWorker, OneFailedRunDoesNotStopTheOthers) {
    Fixture f(100 * kBlock);
    test::set_fail_at(*f.reader, 10 * kBlock);
    f.hold_thread_on(60);
    EXPECT_FALSE(f.source->read_cached(10 * kBlock, 10 * kBlock + 1).has_value());
    EXPECT_FALSE(f.source->read_cached(20 * kBlock, 20 * kBlock + 1).has_value());
    test::open_gate(*f.reader);
    f.notes.wait_for(2);
    EXPECT_TRUE(f.worker().read_failed());
    EXPECT_TRUE(f.source->read_cached(20 * kBlock, 20 * kBlock + 1).has_value());
    EXPECT_FALSE(f.source->read_cached(10 * kBlock, 10 * kBlock + 1).has_value());
}

TEST(ReadWorker, DroppingTheSourceEndsTheThreadAfterItsBatch) {
    auto f = std::make_unique<Fixture>(20 * kBlock);
    auto reader = f->reader;
    std::weak_ptr<const ByteSource> watch = f->source;
    f->hold_thread_on(3);
    EXPECT_FALSE(f->source->read_cached(7 * kBlock, 7 * kBlock + 1).has_value());  // queued behind
    f->source.reset();
    ASSERT_TRUE(watch.expired());
    EXPECT_FALSE(reader->destroyed.load());  // the thread still holds the state and the reader
    test::open_gate(*reader);
    f->notes.wait_for(1);  // the batch under way finishes, the notifier included
    test::wait_until([&] { return reader->destroyed.load(); }, std::chrono::seconds(20));
    EXPECT_TRUE(reader->destroyed.load());
}

TEST(ReadWorker, ConcurrentReadersOfEveryKindSeeTheRightBytes) {
    const auto data = pattern_bytes(2 * 1'048'576 + 333);
    auto r = std::make_unique<FakeReader>(data);
    auto shared = r->shared();
    SourceTuning t = test::SourceKinds::tiny_worker_tuning();
    auto source = ByteSource::from_remote_reader(std::move(r), data.size(), std::nullopt, t);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < 6; ++id) {
        threads.emplace_back([&, id] {
            std::mt19937_64 rng(id);
            for (int i = 0; i < 300; ++i) {
                const std::uint64_t a = rng() % data.size();
                const std::uint64_t len = (i % 7 == 0) ? 20'000 : rng() % 9'000;
                const std::uint64_t b = std::min<std::uint64_t>(a + len, data.size());
                const int mode = (id + i) % 3;
                std::vector<std::uint8_t> got;
                if (mode == 0) {
                    auto v = source->read_range(a, b, true);
                    if (!v) { ++wrong; continue; }
                    got.assign(v->as_slice().begin(), v->as_slice().end());
                } else if (mode == 1) {
                    got.resize(b - a);
                    if (!source->read_exact_at(a, got)) { ++wrong; continue; }
                } else {
                    auto v = source->read_cached(a, b);
                    if (!v) continue;  // unavailable is fine here
                    got.assign(v->as_slice().begin(), v->as_slice().end());
                }
                if (got != slice(data, a, b)) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    // Let the thread finish what the chunked reads asked for before counting.
    test::wait_until([&] { return source->worker()->pending_block_numbers().empty(); }, std::chrono::seconds(20));
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(source->worker()->read_failed());
    EXPECT_LE(source->worker()->cached_block_numbers().size(), 64u);
    const auto calls = test::reader_calls(*shared);
    std::uint64_t total = 0;
    for (auto [offset, length] : calls) total += length;
    EXPECT_EQ(source->worker()->bytes_read(), total);
    EXPECT_EQ(source->worker()->reads(), calls.size());
}

}  // namespace
}  // namespace quorvel
