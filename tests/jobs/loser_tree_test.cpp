#include "jobs/loser_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// (key, source) pairs; the merge must give them in key order and, among equal keys, in source
// order, whatever the number of sources (odd counts and one source leave the tree unbalanced).
std::vector<std::pair<int, std::size_t>> merged(const std::vector<std::vector<int>>& sources) {
    std::vector<std::size_t> at(sources.size(), 0);
    const auto ended = [&](std::size_t s) { return at[s] == sources[s].size(); };
    const auto before = [&](std::size_t a, std::size_t b) {
        if (ended(a)) return false;
        if (ended(b)) return true;
        const int x = sources[a][at[a]], y = sources[b][at[b]];
        return x != y ? x < y : a < b;
    };
    std::vector<std::pair<int, std::size_t>> out;
    if (sources.empty()) return out;
    LoserTree tree;
    tree.build(sources.size(), before);
    while (!ended(tree.top())) {
        const std::size_t s = tree.top();
        out.emplace_back(sources[s][at[s]++], s);
        tree.replay(before);
    }
    return out;
}

TEST(LoserTree, MergesLikeAStableSortForEveryNumberOfSources) {
    std::mt19937 rng(7);
    for (std::size_t k : {1u, 2u, 3u, 5u, 8u, 13u, 64u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::vector<int>> sources(k);
            std::vector<std::pair<int, std::size_t>> expected;
            for (std::size_t s = 0; s < k; ++s) {
                const std::size_t n = rng() % 12;  // some sources are empty
                for (std::size_t i = 0; i < n; ++i) sources[s].push_back(static_cast<int>(rng() % 6));
                std::sort(sources[s].begin(), sources[s].end());
                for (int v : sources[s]) expected.emplace_back(v, s);
            }
            std::sort(expected.begin(), expected.end());  // by key, then by source
            EXPECT_EQ(merged(sources), expected) << k << " sources, round " << round;
        }
    }
}

}  // namespace
}  // namespace quorvel
