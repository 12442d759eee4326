// Byte searches of the SQL dump lexer: the next of two bytes (a quote or a backslash), and the
// next byte of a small set (the bytes that can change the lexer's state in code). Sixteen bytes
// at a time with SSE2 where the machine has it (every x86-64 does), byte by byte elsewhere; both
// forms give the same answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Up to kSize distinct bytes (repeat one to fill the set when fewer are needed).
class ByteSet {
public:
    static constexpr std::size_t kSize = 10;

    ByteSet() : ByteSet(std::array<char, kSize>{}) {}
    explicit ByteSet(const std::array<char, kSize>& bytes) : bytes_(bytes) {
        for (char c : bytes_) member_[static_cast<unsigned char>(c)] = true;
#if defined(__SSE2__)
        for (std::size_t k = 0; k < kSize; ++k) vectors_[k] = _mm_set1_epi8(bytes_[k]);
#endif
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
            __m128i hit = _mm_cmpeq_epi8(x, vectors_[0]);
            for (std::size_t k = 1; k < kSize; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, vectors_[k]));
            const int m = _mm_movemask_epi8(hit);
            if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
            i += 16;
        }
#endif
        return find_scalar(d, i, n);
    }

private:
    std::array<char, kSize> bytes_;
    std::array<bool, 256> member_{};
#if defined(__SSE2__)
    __m128i vectors_[kSize];
#endif
};

}  // namespace quorvel::sqlbytes
