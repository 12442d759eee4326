// The stop bytes of a text found 64 bytes at a time, for the whole-line passes of the code
// highlighter (code_c_family.cpp, code_stream.cpp). Internal to them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::code_highlight {

// The stop bytes of a text 64 bytes at a time (and with `Lf` its LFs), as bit masks per block,
// so that the many stops of a line cost one comparison pass over its bytes. The set holds up to
// `Width` bytes (8 or 16); with `Lf` its first byte is the LF.
template <class Set, std::size_t Width, bool Lf>
class BlockScan {
public:
    BlockScan(std::string_view text, const Set& set) : t_(text), set_(set) {
#if defined(__SSE2__)
        for (std::size_t k = 0; k < Width; ++k) want_[k] = _mm_set1_epi8(static_cast<char>(set.bytes[k]));
#endif
    }

    // The first stop at or after `i`, or the text size.
    std::size_t next(std::size_t i) { return first_of(i, stops_); }
    // The first LF at or after `i`, or the text size.
    std::size_t next_lf(std::size_t i)
        requires Lf
    {
        return first_of(i, lfs_);
    }

private:
    std::size_t first_of(std::size_t i, const std::uint64_t& mask) {
        while (i < t_.size()) {
            const std::size_t block = i & ~std::size_t(63);
            if (block != base_) load(block);
            const std::uint64_t m = mask & (~std::uint64_t(0) << (i - block));
            if (m) return block + std::size_t(__builtin_ctzll(m));
            i = block + 64;
        }
        return t_.size();
    }

    void load(std::size_t block) {
        base_ = block;
        const std::size_t n = std::min<std::size_t>(64, t_.size() - block);
        const char* p = t_.data() + block;
        std::uint64_t stops = 0, lfs = 0;
#if defined(__SSE2__)
        if (n == 64) {
            // In locals: a store to the members could alias the vectors, which would then be
            // read again from memory after every store.
            const __m128i w0 = want_[0], w1 = want_[1], w2 = want_[2], w3 = want_[3];
            const __m128i w4 = want_[4], w5 = want_[5], w6 = want_[6], w7 = want_[7];
            const bool wide = Width > 8 && set_.count > 8;
            for (std::size_t k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                const __m128i first = _mm_cmpeq_epi8(v, w0);
                __m128i hit = _mm_or_si128(first, _mm_cmpeq_epi8(v, w1));
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, w2), _mm_cmpeq_epi8(v, w3)));
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, w4), _mm_cmpeq_epi8(v, w5)));
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, w6), _mm_cmpeq_epi8(v, w7)));
                if (wide) {
                    for (std::size_t w = 8; w < Width; ++w) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, want_[w]));
                }
                stops |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(hit)) & 0xFFFF) << (16 * k);
                if constexpr (Lf) lfs |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(first)) & 0xFFFF) << (16 * k);
            }
            stops_ = stops;
            lfs_ = lfs;
            return;
        }
#endif
        for (std::size_t k = 0; k < n; ++k) {
            const auto c = static_cast<unsigned char>(p[k]);
            if (set_.has[c]) stops |= std::uint64_t(1) << k;
            if (Lf && c == '\n') lfs |= std::uint64_t(1) << k;
        }
        stops_ = stops;
        lfs_ = lfs;
    }

    std::string_view t_;
    const Set& set_;
#if defined(__SSE2__)
    __m128i want_[Width];
#endif
    std::size_t base_ = std::string_view::npos;
    std::uint64_t stops_ = 0;
    std::uint64_t lfs_ = 0;
};

}  // namespace quorvel::code_highlight
