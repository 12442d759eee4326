// A tree of losers: the k-way merge of sorted sources that every sort's last step uses. Taking
// an element costs one comparison per level of the tree (three for eight sources) instead of one
// per source.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace quorvel {

class LoserTree {
public:
    // Plays the first round over sources 0..k-1. `before(a, b)` says whether source a's current
    // element comes before source b's; a source that has ended must come after every other, and
    // on equal elements the caller decides (the lower source first keeps a merge stable).
    template <class Before>
    void build(std::size_t k, Before&& before) {
        k_ = k;
        // Leaves k..2k-1 are the sources; node m > 0 keeps the loser of the match of its two
        // children, node 0 the winner.
        loser_.assign(k, 0);
        if (k == 0) return;
        std::vector<std::size_t> winner(2 * k);
        for (std::size_t i = 0; i < k; ++i) winner[k + i] = i;
        for (std::size_t m = k - 1; m >= 1; --m) {
            const std::size_t a = winner[2 * m], b = winner[2 * m + 1];
            const bool a_first = before(a, b);
            winner[m] = a_first ? a : b;
            loser_[m] = a_first ? b : a;
        }
        loser_[0] = k > 1 ? winner[1] : 0;
    }

    // The source whose element comes next (when it has ended, so have all); k > 0.
    std::size_t top() const { return loser_[0]; }

    // After the top source has moved on to its next element (or ended): plays its way up again.
    template <class Before>
    void replay(Before&& before) {
        std::size_t w = loser_[0];
        for (std::size_t m = (k_ + w) / 2; m >= 1; m /= 2) {
            if (before(loser_[m], w)) std::swap(loser_[m], w);
        }
        loser_[0] = w;
    }

    std::size_t size() const { return k_; }

private:
    std::size_t k_ = 0;
    std::vector<std::size_t> loser_;
};

}  // namespace quorvel
