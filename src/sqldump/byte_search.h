// Byte searches of the SQL dump lexer: the next of two bytes (a quote or a backslash), and the
// next byte of a small set (the bytes that can change the lexer's state in code). Sixteen bytes
// at a time with SSE2 where the machine has it (every x86-64 does), byte by byte elsewhere; both
// forms give the same answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bitmask.h"
#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORVEL_SQL_AVX2 1
#else
#define QUORVEL_SQL_AVX2 0
#endif

namespace quorvel::sqlbytes {

// The first index in [i, n) holding a or b; n when none does.
inline std::size_t find_either_scalar(const char* d, std::size_t i, std::size_t n, char a, char b) {
    while (i < n && d[i] != a && d[i] != b) ++i;
    return i;
}

inline std::size_t find_either(const char* d, std::size_t i, std::size_t n, char a, char b) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    while (i + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
        if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
        i += 16;
    }
#endif
    return find_either_scalar(d, i, n, a, b);
}

// The bytes that can change the lexer's state in code: the three quotes, both parentheses and
// five more (repeat one to fill the five when fewer are needed).
class ByteSet {
public:
    static constexpr std::size_t kExtra = 5;

    ByteSet() : ByteSet(std::array<char, kExtra>{'\'', '\'', '\'', '\'', '\''}) {}
    explicit ByteSet(const std::array<char, kExtra>& extra) : extra_(extra) {
        for (char c : std::string_view("'\"`()")) member_[static_cast<unsigned char>(c)] = true;
        for (char c : extra_) member_[static_cast<unsigned char>(c)] = true;
    }

    bool contains(char c) const { return member_[static_cast<unsigned char>(c)]; }

    // The first index in [i, n) holding a byte of the set; n when none does.
    std::size_t find_scalar(const char* d, std::size_t i, std::size_t n) const {
        while (i < n && !contains(d[i])) ++i;
        return i;
    }

    std::size_t find(const char* d, std::size_t i, std::size_t n) const {
#if defined(__SSE2__)
        while (i + 16 <= n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            const auto eq = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
            __m128i hit = _mm_or_si128(_mm_or_si128(eq('\''), eq('"')), _mm_or_si128(eq('`'), eq('(')));
            hit = _mm_or_si128(hit, _mm_or_si128(eq(')'), eq(extra_[0])));
            hit = _mm_or_si128(hit, _mm_or_si128(eq(extra_[1]), eq(extra_[2])));
            hit = _mm_or_si128(hit, _mm_or_si128(eq(extra_[3]), eq(extra_[4])));
            const int m = _mm_movemask_epi8(hit);
            if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
            i += 16;
        }
#endif
        return find_scalar(d, i, n);
    }

    // Bit k of each mask stands for p[k]: the bytes of the set that are neither a single quote nor
    // a parenthesis, the single quotes, the backslashes, the parentheses, the opening ones.
    struct Masks {
        std::uint64_t other = 0;
        std::uint64_t single = 0;
        std::uint64_t backslash = 0;
        std::uint64_t paren = 0;
        std::uint64_t open = 0;
        std::uint64_t set() const { return other | single | paren; }
    };
    // The double quotes and the backquotes.
    struct QuoteMasks {
        std::uint64_t dbl = 0;
        std::uint64_t back = 0;
    };

    // Over the 64 bytes at p (all readable).
    Masks masks64(const char* p) const {
        Masks m;
#if defined(__SSE2__)
        const auto bits = [](__m128i v) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
        };
        for (int lane = 0; lane < 4; ++lane) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * lane));
            const auto eq = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
            __m128i other = _mm_or_si128(eq('"'), eq('`'));
            other = _mm_or_si128(other, _mm_or_si128(eq(extra_[0]), eq(extra_[1])));
            other = _mm_or_si128(other, _mm_or_si128(eq(extra_[2]), eq(extra_[3])));
            other = _mm_or_si128(other, eq(extra_[4]));
            const int shift = 16 * lane;
            m.other |= bits(other) << shift;
            m.single |= bits(eq('\'')) << shift;
            m.backslash |= bits(eq('\\')) << shift;
            const __m128i open = eq('(');
            m.paren |= bits(_mm_or_si128(open, eq(')'))) << shift;
            m.open |= bits(open) << shift;
        }
#else
        for (int k = 0; k < 64; ++k) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            const char c = p[k];
            if (c == '\'') {
                m.single |= bit;
            } else if (c == '(' || c == ')') {
                m.paren |= bit;
                if (c == '(') m.open |= bit;
            } else if (contains(c)) {
                m.other |= bit;
            }
            if (c == '\\') m.backslash |= bit;
        }
#endif
        return m;
    }

    // The same 32 bytes at a time, on machines with AVX2 (see has_avx2).
#if QUORVEL_SQL_AVX2
    __attribute__((target("avx2"))) Masks masks64_avx2(const char* p) const {
        Masks m;
        const __m256i dq = _mm256_set1_epi8('"');
        const __m256i bq = _mm256_set1_epi8('`');
        const __m256i sq = _mm256_set1_epi8('\'');
        const __m256i bs = _mm256_set1_epi8('\\');
        const __m256i op = _mm256_set1_epi8('(');
        const __m256i cl = _mm256_set1_epi8(')');
        const __m256i e0 = _mm256_set1_epi8(extra_[0]);
        const __m256i e1 = _mm256_set1_epi8(extra_[1]);
        const __m256i e2 = _mm256_set1_epi8(extra_[2]);
        const __m256i e3 = _mm256_set1_epi8(extra_[3]);
        const __m256i e4 = _mm256_set1_epi8(extra_[4]);
        for (int lane = 0; lane < 2; ++lane) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * lane));
            __m256i other = _mm256_or_si256(_mm256_cmpeq_epi8(x, dq), _mm256_cmpeq_epi8(x, bq));
            other = _mm256_or_si256(other, _mm256_or_si256(_mm256_cmpeq_epi8(x, e0), _mm256_cmpeq_epi8(x, e1)));
            other = _mm256_or_si256(other, _mm256_or_si256(_mm256_cmpeq_epi8(x, e2), _mm256_cmpeq_epi8(x, e3)));
            other = _mm256_or_si256(other, _mm256_cmpeq_epi8(x, e4));
            const __m256i open = _mm256_cmpeq_epi8(x, op);
            const __m256i paren = _mm256_or_si256(open, _mm256_cmpeq_epi8(x, cl));
            const int shift = 32 * lane;
            m.other |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(other))) << shift;
            m.single |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, sq))))
                        << shift;
            m.backslash |=
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, bs))))
                << shift;
            m.paren |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(paren))) << shift;
            m.open |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(open))) << shift;
        }
        return m;
    }
#endif

    // Whether masks64_avx2 may be used on this machine (and the carry-less multiply, which the
    // lexer built for AVX2 uses beside it).
    static bool has_avx2() {
#if QUORVEL_SQL_AVX2
        return platform::cpu_has_avx2() && platform::cpu_has_pclmul();
#else
        return false;
#endif
    }

    static QuoteMasks quotes64(const char* p) {
        QuoteMasks m;
        for (int k = 0; k < 64; ++k) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            if (p[k] == '"') m.dbl |= bit;
            if (p[k] == '`') m.back |= bit;
        }
        return m;
    }

private:
    std::array<char, kExtra> extra_;
    std::array<bool, 256> member_{};
};

// The bytes escaped by a backslash in a block whose backslashes are `backslash`, when every
// backslash escapes the byte after it; `carry` (0 or 1) says the block's first byte is escaped
// by the block before, and receives the same for the next block.
inline std::uint64_t escaped_bytes(std::uint64_t backslash, std::uint64_t& carry) {
    constexpr std::uint64_t kEven = 0x5555555555555555ULL;
    backslash &= ~carry;
    const std::uint64_t follows = (backslash << 1) | carry;
    const std::uint64_t odd_starts = backslash & ~kEven & ~follows;
    std::uint64_t even_runs = 0;
    carry = __builtin_add_overflow(odd_starts, backslash, &even_runs) ? 1 : 0;
    return (kEven ^ (even_runs << 1)) & follows;
}

}  // namespace quorvel::sqlbytes
