/*
 * Checks a stable sort done in two stages and the helper that runs numbered parts in parallel.
 * sort_in_parts sorts stretches of the vector and returns their bounds; MergedOrder then walks
 * those stretches with the same comparison and hands out pointers to the items in overall order,
 * null at the end. The vector therefore has to stay alive and unchanged while the order is read.
 */
#include "jobs/parallel_sort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Equality compares all three members while the sort looks at key alone, so two equal keys that
// swapped places make the result differ from the expected one.
struct Item {
    std::uint32_t key = 0;
    std::uint32_t seq = 0;  // the input position: equal keys must keep it ascending
    std::string text;       // a member that is moved, not copied, through the merges
    friend bool operator==(const Item&, const Item&) = default;
};

TEST(SortInParts, AgreesWithStableSortForEveryCutOfThePartsAndKeepsEqualKeysInOrder) {
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t threads;
        std::uint32_t distinct_keys;
    };
    // The first size is one short of the minimum and must stay in one part although 8 threads are
    // asked for. With one distinct key everything ties, and the output must repeat the input
    // order.
    const Case cases[] = {
        {"below the minimum: one thread", kParallelSortMinimum - 1, 8, 100},
        {"two parts", kParallelSortMinimum * 2 + 7, 2, 1000},
        {"three parts: an odd part out in the first round", kParallelSortMinimum * 3 + 1, 3, 50},
        {"five parts", kParallelSortMinimum * 2 + 3, 5, 7},
        {"eight parts, few keys", kParallelSortMinimum * 4, 8, 3},
        {"one key", kParallelSortMinimum * 2, 6, 1},
        {"one thread asked", kParallelSortMinimum * 2, 1, 500},
    };
    std::mt19937 random(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> items(c.size);
        for (std::size_t i = 0; i < c.size; ++i) {
            items[i].key = static_cast<std::uint32_t>(random() % c.distinct_keys);
            items[i].seq = static_cast<std::uint32_t>(i);
            items[i].text = std::to_string(i);
        }
        // Copied before sort_in_parts, which rearranges items.
        std::vector<Item> expected = items;
        const auto less = [](const Item& a, const Item& b) { return a.key < b.key; };
        std::stable_sort(expected.begin(), expected.end(), less);
        const std::vector<std::size_t> bounds = sort_in_parts(items, less, c.threads);
        // There is one bound more than there are parts: five parts give 6, a single part gives 2.
        EXPECT_EQ(bounds.size(), c.size < kParallelSortMinimum || c.threads < 2 ? 2u : c.threads + 1);
        std::vector<Item> merged;
        MergedOrder order(items, bounds, less);
        while (const Item* item = order.next()) merged.push_back(*item);
        ASSERT_EQ(merged.size(), expected.size());
        EXPECT_TRUE(merged == expected);
    }
}

TEST(SortInParts, EmptySortedAndReversedInputs) {
    const auto less = [](std::uint64_t a, std::uint64_t b) { return a < b; };
    // Takes its input by value, so up and down keep their order for the checks below.
    const auto in_order = [&](std::vector<std::uint64_t> items) {
        const auto bounds = sort_in_parts(items, less, 4);
        std::vector<std::uint64_t> out;
        MergedOrder order(items, bounds, less);
        while (const std::uint64_t* v = order.next()) out.push_back(*v);
        return out;
    };
    EXPECT_TRUE(in_order({}).empty());
    std::vector<std::uint64_t> up(kParallelSortMinimum * 3), down(kParallelSortMinimum * 3);
    for (std::size_t i = 0; i < up.size(); ++i) {
        up[i] = i;
        // Runs from the size down to 1, so the sorted copy starts at 1, while up starts at 0.
        down[i] = up.size() - i;
    }
    const auto a = in_order(up);
    const auto b = in_order(down);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
    ASSERT_EQ(b.size(), down.size());
    EXPECT_EQ(b.front(), 1u);
    EXPECT_EQ(b.back(), down.size());
}

TEST(RunInParts, EveryPartRunsOnceAndAThrowIsPassedOnAfterAllEnded) {
    for (const std::size_t n : {0, 1, 2, 7}) {
        // Atomics can be neither copied nor moved, so the vector is made at its final size, with
        // every count at 0.
        std::vector<std::atomic<int>> runs(n);
        run_in_parts(n, [&](std::size_t i) { runs[i].fetch_add(1); });
        // The counts are final here because run_in_parts returns only after its parts have ended;
        // the body's references to locals depend on that too.
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << "part " << i << " of " << n;
    }
    // A part that throws on a worker thread, and one on the caller's: the others still finish.
    for (const std::size_t bad : {std::size_t{1}, std::size_t{4}}) {
        std::atomic<int> finished{0};
        EXPECT_THROW(run_in_parts(5,
                                  [&](std::size_t i) {
                                      if (i == bad) throw std::runtime_error("part failed");
                                      finished.fetch_add(1);
                                  }),
                     std::runtime_error);
        // Of five parts one throws, which leaves four to finish whichever index is the bad one.
        EXPECT_EQ(finished.load(), 4);
    }
}

}  // namespace
}  // namespace quorvel
