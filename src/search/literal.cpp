#include "search/literal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <cstring>

#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORVEL_LITERAL_AVX2 1
#endif

namespace quorvel {

namespace {

constexpr bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// How common a byte is in text and logs (higher: more common); the two least common needle
// bytes are compared first.
constexpr std::array<unsigned char, 256> build_frequency_rank() {
    std::array<unsigned char, 256> rank{};
    for (std::size_t b = 0; b < 256; ++b) rank[b] = 10;  // controls and bytes >= 0x80: rare
    for (std::size_t b = 0x21; b < 0x7F; ++b) rank[b] = 60;  // punctuation
    for (std::size_t b = '0'; b <= '9'; ++b) rank[b] = 120;
    for (std::size_t b = 'A'; b <= 'Z'; ++b) rank[b] = 80;
    constexpr std::string_view by_use = "etaoinsrhldcumfpgwybvkxjqz";  // most used first
    for (std::size_t i = 0; i < by_use.size(); ++i) {
        rank[static_cast<unsigned char>(by_use[i])] = static_cast<unsigned char>(250 - 6 * i);
    }
    rank[' '] = 255;
    rank['\n'] = 100;
    rank['\t'] = 90;
    rank['/'] = rank['.'] = rank['-'] = rank['_'] = rank['='] = rank[':'] = rank['"'] = rank[','] = 110;
    return rank;
}

constexpr std::array<unsigned char, 256> kRank = build_frequency_rank();

#if defined(QUORVEL_LITERAL_AVX2)
// The needle as the wide scan reads it.
struct Probe {
    const char* needle;
    const char* masks;
    std::size_t n;
    std::size_t rare[3];
    bool fold;
};

bool probe_matches_at(const Probe& q, const char* p) {
    if (!q.fold) return std::memcmp(p, q.needle, q.n) == 0;
    for (std::size_t i = 0; i < q.n; ++i) {
        if ((p[i] | q.masks[i]) != q.needle[i]) return false;
    }
    return true;
}

// The candidate scan 128 bytes a step on processors with AVX2 (most of a count's or a filter's
// time goes here). Moves `p` to where the narrower scan goes on when it found nothing.
template <bool Fold>
__attribute__((target("avx2"))) std::size_t find_wide(const Probe& q, const char* base, std::size_t len,
                                                      std::size_t& p) {
    const std::size_t far = std::max({q.rare[0], q.rare[1], q.rare[2]});
    const __m256i want1 = _mm256_set1_epi8(q.needle[q.rare[0]]);
    const __m256i want2 = _mm256_set1_epi8(q.needle[q.rare[1]]);
    const __m256i want3 = _mm256_set1_epi8(q.needle[q.rare[2]]);
    const __m256i mask1 = _mm256_set1_epi8(q.masks[q.rare[0]]);
    const __m256i mask2 = _mm256_set1_epi8(q.masks[q.rare[1]]);
    const __m256i mask3 = _mm256_set1_epi8(q.masks[q.rare[2]]);
    // (Lambdas would not take the function's target, so the two steps are written out.)
    const char* const r1 = base + q.rare[0];
    const char* const r2 = base + q.rare[1];
    const char* const r3 = base + q.rare[2];
#define QUORVEL_WIDE_LOAD(r, at, mask)                                                      \
    (Fold ? _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>((r) + (at))), mask) \
          : _mm256_loadu_si256(reinterpret_cast<const __m256i*>((r) + (at))))
#define QUORVEL_WIDE_CANDIDATES(at)                                                                        \
    static_cast<std::uint32_t>(_mm256_movemask_epi8(                                                       \
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(QUORVEL_WIDE_LOAD(r1, at, mask1), want1),     \
                                          _mm256_cmpeq_epi8(QUORVEL_WIDE_LOAD(r2, at, mask2), want2)),    \
                         _mm256_cmpeq_epi8(QUORVEL_WIDE_LOAD(r3, at, mask3), want3))))
    // Loads reach at + far + 31, and a candidate at at + k needs at + k + n <= len.
    const std::size_t reach = std::max(far + 32, q.n + 31);
    while (p + 96 + reach <= len) {
        const std::uint32_t b0 = QUORVEL_WIDE_CANDIDATES(p);
        const std::uint32_t b1 = QUORVEL_WIDE_CANDIDATES(p + 32);
        const std::uint32_t b2 = QUORVEL_WIDE_CANDIDATES(p + 64);
        const std::uint32_t b3 = QUORVEL_WIDE_CANDIDATES(p + 96);
        if ((b0 | b1 | b2 | b3) != 0) {
            for (const auto& [at, found] :
                 {std::pair{p, b0}, std::pair{p + 32, b1}, std::pair{p + 64, b2}, std::pair{p + 96, b3}}) {
                std::uint32_t bits = found;
                while (bits) {
                    const std::size_t k = static_cast<std::size_t>(__builtin_ctz(bits));
                    if (probe_matches_at(q, base + at + k)) return at + k;
                    bits &= bits - 1;
                }
            }
        }
        p += 128;
    }
#undef QUORVEL_WIDE_CANDIDATES
#undef QUORVEL_WIDE_LOAD
    return LiteralFinder::npos;
}

bool has_avx2() { return platform::cpu_has_avx2(); }
#endif

}  // namespace

LiteralFinder::LiteralFinder(std::string needle, bool ascii_fold) : needle_(std::move(needle)), fold_(ascii_fold) {
    masks_.assign(needle_.size(), '\0');
    if (fold_) {
        for (std::size_t i = 0; i < needle_.size(); ++i) {
            const auto c = static_cast<unsigned char>(needle_[i]);
            if (!is_ascii_letter(c)) continue;
            needle_[i] = static_cast<char>(c | 0x20);
            masks_[i] = 0x20;
        }
    }
    // Folded letters rank as their lower-case form, which is at least as common as either case.
    const auto rank_at = [&](std::size_t i) { return kRank[static_cast<unsigned char>(needle_[i])]; };
    const std::size_t n = needle_.size();
    if (n == 0) return;
    rare1_ = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (rank_at(i) < rank_at(rare1_)) rare1_ = i;
    }
    rare2_ = rare1_ == 0 ? std::min<std::size_t>(1, n - 1) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == rare1_) continue;
        // Prefer a different byte value, so that the pair filters better.
        const bool better = rank_at(i) < rank_at(rare2_) || (needle_[rare2_] == needle_[rare1_] && needle_[i] != needle_[rare1_]);
        if (better) rare2_ = i;
    }
    // A third position filters out most of the pairs that common letter pairs produce.
    rare3_ = rare1_;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == rare1_ || i == rare2_) continue;
        if (rare3_ == rare1_ || rank_at(i) < rank_at(rare3_)) rare3_ = i;
    }
    if (rare3_ == rare1_) rare3_ = rare2_;
}

bool LiteralFinder::matches_at(const char* p) const {
    if (!fold_) return std::memcmp(p, needle_.data(), needle_.size()) == 0;
    for (std::size_t i = 0; i < needle_.size(); ++i) {
        if ((p[i] | masks_[i]) != needle_[i]) return false;
    }
    return true;
}

std::size_t LiteralFinder::find(std::string_view hay, std::size_t pos) const {
    const std::size_t n = needle_.size();
    const std::size_t len = hay.size();
    if (n == 0) return pos <= len ? pos : npos;
    if (pos > len || len - pos < n) return npos;
    const char* base = hay.data();

    if (n == 1 && !masks_[0]) {
        const void* hit = std::memchr(base + pos, needle_[0], len - pos);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : npos;
    }

    std::size_t p = pos;
#if defined(QUORVEL_LITERAL_AVX2)
    if (has_avx2()) {
        const Probe q{needle_.data(), masks_.data(), n, {rare1_, rare2_, rare3_}, fold_};
        const std::size_t hit = fold_ ? find_wide<true>(q, base, len, p) : find_wide<false>(q, base, len, p);
        if (hit != npos) return hit;
    }
#endif
#if defined(__SSE2__)
    const std::size_t far = std::max({rare1_, rare2_, rare3_});
    const __m128i want1 = _mm_set1_epi8(needle_[rare1_]);
    const __m128i want2 = _mm_set1_epi8(needle_[rare2_]);
    const __m128i mask1 = _mm_set1_epi8(masks_[rare1_]);
    const __m128i mask2 = _mm_set1_epi8(masks_[rare2_]);
    const __m128i want3 = _mm_set1_epi8(needle_[rare3_]);
    const __m128i mask3 = _mm_set1_epi8(masks_[rare3_]);
    const auto candidates = [&](std::size_t at) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at + rare1_)), mask1);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at + rare2_)), mask2);
        const __m128i c = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at + rare3_)), mask3);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(a, want1), _mm_cmpeq_epi8(b, want2)), _mm_cmpeq_epi8(c, want3))));
    };
    const auto verify = [&](std::size_t at, unsigned bits) {
        while (bits) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
            if (matches_at(base + at + k)) return at + k;
            bits &= bits - 1;
        }
        return npos;
    };
    // Loads reach at + far + 15, and a candidate at at + k needs at + k + n <= len.
    const std::size_t reach = std::max(far + 16, n + 15);
    while (p + 48 + reach <= len) {
        const unsigned b0 = candidates(p), b1 = candidates(p + 16), b2 = candidates(p + 32), b3 = candidates(p + 48);
        if ((b0 | b1 | b2 | b3) != 0) {
            for (const auto& [at, bits] : {std::pair{p, b0}, std::pair{p + 16, b1}, std::pair{p + 32, b2},
                                           std::pair{p + 48, b3}}) {
                const std::size_t hit = verify(at, bits);
                if (hit != npos) return hit;
            }
        }
        p += 64;
    }
    while (p + reach <= len) {
        const std::size_t hit = verify(p, candidates(p));
        if (hit != npos) return hit;
        p += 16;
    }
#endif
    for (; p + n <= len; ++p) {
        if (matches_at(base + p)) return p;
    }
    return npos;
}

}  // namespace quorvel
