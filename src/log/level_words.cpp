#include "log/level_words.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
LevelWordTest::LevelWordTest(Levels levels) {
    std::vector<std::string> all;
    for (Level l : kAllLevels) {
        if (!levels.contains(l)) continue;
        for (std::string_view w : level_words(l)) {
            std::string lower(w);
            for (char& c : lower) c = static_cast<char>(c | 0x20);
            if (!lower.empty()) all.push_back(std::move(lower));
        }
    }
    // A word that starts with a shorter one ("error" with "err") adds nothing to the test.
    std::sort(all.begin(), all.end());
    for (const std::string& w : all) {
        if (!words_.empty() && w.starts_with(words_.back())) continue;
        words_.push_back(w);
    }
    for (const std::string& w : words_) {
        if (w.size() < 2) {
            short_word_ = true;
            continue;
        }
        const std::array<char, 2> pair = {w[0], w[1]};
        if (std::find(pairs_.begin(), pairs_.end(), pair) == pairs_.end()) pairs_.push_back(pair);
    }
}

// `| 0x20` turns an ASCII capital into its small letter and leaves a small letter as it is; no
// other byte becomes a small letter, so comparing folded bytes with small letters is exact.
bool LevelWordTest::word_at(std::string_view bytes, std::size_t at) const {
    for (const std::string& word : words_) {
        if (bytes.size() - at < word.size()) continue;
        std::size_t k = 0;
        while (k < word.size() && (static_cast<unsigned char>(bytes[at + k]) | 0x20) == static_cast<unsigned char>(word[k])) {
            ++k;
        }
        if (k == word.size()) return true;
    }
    return false;
}

bool LevelWordTest::pair_at(std::string_view bytes, std::size_t at) const {
    const char a = static_cast<char>(bytes[at] | 0x20);
    const char b = static_cast<char>(bytes[at + 1] | 0x20);
    for (const auto& p : pairs_) {
        if (p[0] == a && p[1] == b) return true;
    }
    return false;
}

bool LevelWordTest::may_match(std::string_view bytes) const {
    if (short_word_) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (word_at(bytes, i)) return true;
        }
        return false;
    }
    const std::size_t n = bytes.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    constexpr std::size_t kMaxPairs = 16;
    if (n >= 17 && pairs_.size() <= kMaxPairs) {
        __m128i first[kMaxPairs];
        __m128i second[kMaxPairs];
        for (std::size_t p = 0; p < pairs_.size(); ++p) {
            first[p] = _mm_set1_epi8(pairs_[p][0]);
            second[p] = _mm_set1_epi8(pairs_[p][1]);
        }
        const __m128i fold = _mm_set1_epi8(0x20);
        const char* data = bytes.data();
        for (; i + 17 <= n; i += 16) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), fold);
            const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1)), fold);
            __m128i hit = _mm_setzero_si128();
            for (std::size_t p = 0; p < pairs_.size(); ++p) {
                hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(a, first[p]), _mm_cmpeq_epi8(b, second[p])));
            }
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            while (mask != 0) {
                if (word_at(bytes, i + static_cast<std::size_t>(__builtin_ctz(mask)))) return true;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i + 1 < n; ++i) {
        if (pair_at(bytes, i) && word_at(bytes, i)) return true;
    }
    return false;
}

}  // namespace quorvel
