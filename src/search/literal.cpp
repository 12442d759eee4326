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

// Which of the three compared bytes are letters matched in either case.
enum class WideFold { None, All, Some };

// The wide scan's comparisons of the 32 positions from `i`. An exact needle compares the three
// bytes and ANDs the results (0xFF at a candidate). A folding one XORs the text with the needle
// at the three bytes, where a candidate leaves zero but for bit 0x20 of a folded letter; the
// differences are ORed and masked once for all three bytes (zero at a candidate).
template <WideFold F>
struct WideProbe {
    __m256i want1, want2, want3, keep1, keep2, keep3;
    const char* r1;
    const char* r2;
    const char* r3;

    __attribute__((target("avx2"))) WideProbe(const Probe& q, const char* base)
        : want1(_mm256_set1_epi8(q.needle[q.rare[0]])),
          want2(_mm256_set1_epi8(q.needle[q.rare[1]])),
          want3(_mm256_set1_epi8(q.needle[q.rare[2]])),
          keep1(_mm256_set1_epi8(static_cast<char>(~q.masks[q.rare[0]]))),
          keep2(_mm256_set1_epi8(static_cast<char>(~q.masks[q.rare[1]]))),
          keep3(_mm256_set1_epi8(static_cast<char>(~q.masks[q.rare[2]]))),
          r1(base + q.rare[0]),
          r2(base + q.rare[1]),
          r3(base + q.rare[2]) {}

    __attribute__((target("avx2"), always_inline)) static __m256i at(const char* r, std::size_t i) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
    }
    // A bit per byte of `v` that has its top bit set.
    __attribute__((target("avx2"), always_inline)) static std::uint64_t bits(__m256i v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    }
    __attribute__((target("avx2"), always_inline)) __m256i hits(std::size_t i) const {
        const __m256i e1 = _mm256_cmpeq_epi8(at(r1, i), want1);
        const __m256i e2 = _mm256_cmpeq_epi8(at(r2, i), want2);
        return _mm256_and_si256(_mm256_and_si256(e1, e2), _mm256_cmpeq_epi8(at(r3, i), want3));
    }
    __attribute__((target("avx2"), always_inline)) __m256i misses(std::size_t i) const {
        const __m256i d1 = _mm256_xor_si256(at(r1, i), want1);
        const __m256i d2 = _mm256_xor_si256(at(r2, i), want2);
        const __m256i d3 = _mm256_xor_si256(at(r3, i), want3);
        if constexpr (F == WideFold::All) {
            return _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(d1, d2), d3), keep1);
        }
        return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(d1, keep1), _mm256_and_si256(d2, keep2)),
                               _mm256_and_si256(d3, keep3));
    }
};

// The first 128-byte step from `at` that holds a candidate, with a bit per candidate in `found`
// (positions 0 to 63 of the step, then 64 to 127); or, when none does, the first step that does
// not end by `end`. The scan is bound by its vector instructions: a folding needle tests a
// step's 128 positions with one minimum of its four blocks, a fifth fewer instructions than
// folding and comparing each byte and taking a bit mask per 32 bytes. The loop makes no call,
// so that its constants stay in registers (with the check of the candidates inlined, the
// compiler reloaded them at every step).
template <WideFold F>
__attribute__((target("avx2"), noinline)) std::size_t next_wide_step(const Probe& q, const char* base,
                                                                     std::size_t end, std::size_t at,
                                                                     std::uint64_t (&found)[2]) {
    using W = WideProbe<F>;
    const W w(q, base);
    const __m256i zero = _mm256_setzero_si256();
    for (; at + 128 <= end; at += 128) {
        if constexpr (F == WideFold::None) {
            const __m256i h0 = w.hits(at), h1 = w.hits(at + 32), h2 = w.hits(at + 64), h3 = w.hits(at + 96);
            if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h2, h3))) != 0) {
                found[0] = W::bits(h0) | W::bits(h1) << 32;
                found[1] = W::bits(h2) | W::bits(h3) << 32;
                return at;
            }
        } else {
            const __m256i m0 = w.misses(at), m1 = w.misses(at + 32), m2 = w.misses(at + 64), m3 = w.misses(at + 96);
            const __m256i least = _mm256_min_epu8(_mm256_min_epu8(m0, m1), _mm256_min_epu8(m2, m3));
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(least, zero)) != 0) {
                found[0] = W::bits(_mm256_cmpeq_epi8(m0, zero)) | W::bits(_mm256_cmpeq_epi8(m1, zero)) << 32;
                found[1] = W::bits(_mm256_cmpeq_epi8(m2, zero)) | W::bits(_mm256_cmpeq_epi8(m3, zero)) << 32;
                return at;
            }
        }
    }
    return at;
}

// The candidate scan 128 bytes a step on processors with AVX2 (most of a count's or a filter's
// time goes here). Moves `p` to where the narrower scan goes on when it found nothing.
template <WideFold F>
std::size_t find_wide(const Probe& q, const char* base, std::size_t len, std::size_t& p) {
    const std::size_t far = std::max({q.rare[0], q.rare[1], q.rare[2]});
    // Loads reach at + far + 31, and a candidate at at + k needs at + k + n <= len: a step
    // starts at s with s + 96 + reach <= len.
    const std::size_t reach = std::max(far + 32, q.n + 31);
    if (len < reach) return LiteralFinder::npos;
    const std::size_t end = len - reach + 32;
    std::uint64_t found[2];
    while ((p = next_wide_step<F>(q, base, end, p, found)) + 128 <= end) {
        for (std::size_t half = 0; half < 2; ++half) {
            for (std::uint64_t bits = found[half]; bits != 0; bits &= bits - 1) {
                const std::size_t at = p + 64 * half + static_cast<std::size_t>(__builtin_ctzll(bits));
                if (probe_matches_at(q, base + at)) return at;
            }
        }
        p += 128;
    }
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
        const int folded = (masks_[rare1_] != 0) + (masks_[rare2_] != 0) + (masks_[rare3_] != 0);
        const std::size_t hit = folded == 0   ? find_wide<WideFold::None>(q, base, len, p)
                                : folded == 3 ? find_wide<WideFold::All>(q, base, len, p)
                                              : find_wide<WideFold::Some>(q, base, len, p);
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
