#include "log/level_words.h"

#include <algorithm>

#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORVEL_LEVEL_WORDS_AVX2 1
#endif

namespace quorvel {
namespace {

#if defined(QUORVEL_LEVEL_WORDS_AVX2)
// The places of [i, until) where the first three folded bytes may begin a word, 32 places a
// step while the loads stay within `n` bytes; `verify(at)` answers whether a word is there.
// Leaves `i` where the narrower loops go on when nothing was found.
template <class Verify>
__attribute__((target("avx2"))) std::size_t find_heads_wide(const LevelWordTest::HeadTables& t, const char* data,
                                                            std::size_t n, std::size_t& i, std::size_t until,
                                                            Verify&& verify) {
    // (Lambdas would not take the function's target, so the steps are macros.)
#define QUORVEL_HEAD_TABLE(entries) \
    _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>((entries).data())))
#define QUORVEL_HEAD_GROUPS(v, low, high)                                        \
    _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)), \
                     _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)))
#define QUORVEL_HEAD_LOAD(at) _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + (at))), fold)
    const __m256i low0 = QUORVEL_HEAD_TABLE(t.low[0]), high0 = QUORVEL_HEAD_TABLE(t.high[0]);
    const __m256i low1 = QUORVEL_HEAD_TABLE(t.low[1]), high1 = QUORVEL_HEAD_TABLE(t.high[1]);
    const __m256i low2 = QUORVEL_HEAD_TABLE(t.low[2]), high2 = QUORVEL_HEAD_TABLE(t.high[2]);
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    for (; i < until && i + 34 <= n; i += 32) {
        const __m256i v0 = QUORVEL_HEAD_LOAD(i);
        const __m256i v1 = QUORVEL_HEAD_LOAD(i + 1);
        const __m256i v2 = QUORVEL_HEAD_LOAD(i + 2);
        const __m256i groups = _mm256_and_si256(
            _mm256_and_si256(QUORVEL_HEAD_GROUPS(v0, low0, high0), QUORVEL_HEAD_GROUPS(v1, low1, high1)),
            QUORVEL_HEAD_GROUPS(v2, low2, high2));
        std::uint32_t mask = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, zero)));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (at >= until) {
                i = until;
                return LevelWordTest::npos;
            }
            if (verify(at)) return at;
            mask &= mask - 1;
        }
    }
#undef QUORVEL_HEAD_LOAD
#undef QUORVEL_HEAD_GROUPS
#undef QUORVEL_HEAD_TABLE
    return LevelWordTest::npos;
}
#endif

}  // namespace

LevelWordTest::LevelWordTest(Levels levels, bool wide) {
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
    // Eight groups of words: a word alone in its group is told apart by its first three
    // letters exactly; more words share a group as the tables' bits run out.
    std::vector<std::string> heads;
    for (const std::string& w : words_) {
        const std::string head = w.substr(0, 3);
        if (std::find(heads.begin(), heads.end(), head) == heads.end()) heads.push_back(head);
    }
    for (std::size_t h = 0; h < heads.size(); ++h) {
        const auto bit = static_cast<unsigned char>(1u << (h % 8));
        for (std::size_t k = 0; k < 3; ++k) {
            if (k >= heads[h].size()) {
                for (std::size_t e = 0; e < 16; ++e) {
                    heads_.low[k][e] |= bit;
                    heads_.high[k][e] |= bit;
                }
                continue;
            }
            const auto c = static_cast<unsigned char>(heads[h][k]);
            heads_.low[k][c & 15] |= bit;
            heads_.high[k][c >> 4] |= bit;
        }
    }
#if defined(QUORVEL_LEVEL_WORDS_AVX2)
    wide_ = wide && !short_word_ && platform::cpu_has_avx2();
#else
    (void)wide;
#endif
}

// `| 0x20` turns an ASCII capital into its small letter and leaves a small letter as it is; no
// other byte becomes a small letter, so comparing folded bytes with small letters is exact.
std::size_t LevelWordTest::word_at(std::string_view bytes, std::size_t at) const {
    const unsigned char first = static_cast<unsigned char>(bytes[at]) | 0x20;
    for (const std::string& word : words_) {
        if (static_cast<unsigned char>(word[0]) != first || bytes.size() - at < word.size()) continue;
        std::size_t k = 1;
        while (k < word.size() && (static_cast<unsigned char>(bytes[at + k]) | 0x20) == static_cast<unsigned char>(word[k])) {
            ++k;
        }
        if (k == word.size()) return word.size();
    }
    return 0;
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
    std::size_t length = 0;
    return find(bytes, 0, bytes.size(), length) != npos;
}

std::size_t LevelWordTest::find(std::string_view bytes, std::size_t from, std::size_t until,
                                std::size_t& length) const {
    const std::size_t n = bytes.size();
    until = std::min(until, n);
    std::size_t i = from;
    if (short_word_) {
        for (; i < until; ++i) {
            if ((length = word_at(bytes, i)) != 0) return i;
        }
        return npos;
    }
#if defined(QUORVEL_LEVEL_WORDS_AVX2)
    if (wide_) {
        const std::size_t at = find_heads_wide(heads_, bytes.data(), n, i, until, [&](std::size_t p) {
            return (length = word_at(bytes, p)) != 0;
        });
        if (at != npos) return at;
        if (i >= until) return npos;
    }
#endif
#if defined(__SSE2__)
    constexpr std::size_t kMaxPairs = 16;
    // Sixteen places at a time while the second byte of the last one is in `bytes`.
    if (i < until && i + 17 <= n && pairs_.size() <= kMaxPairs) {
        __m128i first[kMaxPairs];
        __m128i second[kMaxPairs];
        for (std::size_t p = 0; p < pairs_.size(); ++p) {
            first[p] = _mm_set1_epi8(pairs_[p][0]);
            second[p] = _mm_set1_epi8(pairs_[p][1]);
        }
        const __m128i fold = _mm_set1_epi8(0x20);
        const char* data = bytes.data();
        for (; i < until && i + 17 <= n; i += 16) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), fold);
            const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1)), fold);
            __m128i hit = _mm_setzero_si128();
            for (std::size_t p = 0; p < pairs_.size(); ++p) {
                hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(a, first[p]), _mm_cmpeq_epi8(b, second[p])));
            }
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            while (mask != 0) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (at >= until) return npos;
                if ((length = word_at(bytes, at)) != 0) return at;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i < until && i + 1 < n; ++i) {
        if (pair_at(bytes, i) && (length = word_at(bytes, i)) != 0) return i;
    }
    return npos;
}

bool LevelWordLines::any_in(std::size_t start, std::size_t end) {
    end = std::min(end, block_.size());
    if (start >= end) return false;
    if (hit_ != LevelWordTest::npos && hit_ < start) hit_ = LevelWordTest::npos;
    from_ = std::max(from_, start);
    for (;;) {
        if (hit_ == LevelWordTest::npos) {
            if (from_ >= end) return false;
            const std::size_t until = std::min(block_.size(), std::max(end, from_ + std::min(ahead_, block_.size())));
            hit_ = test_.find(block_, from_, until, hit_length_);
            from_ = hit_ == LevelWordTest::npos ? until : hit_ + 1;
            continue;
        }
        if (hit_ >= end) return false;
        if (hit_ + hit_length_ <= end) return true;
        // The word runs past the span's end: a line does not hold it.
        hit_ = LevelWordTest::npos;
    }
}

}  // namespace quorvel
