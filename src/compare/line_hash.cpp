/*
 * Hashes bytes eight at a time, either from one whole text or from pieces arriving in any split.
 * Both routes start from the same state and share the word, tail and final mixing steps, so a
 * change to one must be made to the other. The streaming route carries an unfinished word between
 * calls.
 */
#include "compare/line_hash.h"

#include <bit>
#include <cstring>

namespace quorvel {
namespace {

constexpr std::uint64_t kPrime = 0x100000001b3ULL;

inline std::uint64_t mix_word(std::uint64_t h, std::uint64_t w) { return std::rotl((h ^ w) * kPrime, 29); }

inline std::uint64_t load_le64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// r is 1 to 7, so the 0xFF lands in the byte just above the tail: for r = 3 it fills bits 24-31.
// Without it, a tail of "a" and one of "a" plus a zero byte would mix the same word.
inline std::uint64_t mix_tail(std::uint64_t h, std::uint64_t tail, std::uint32_t r) {
    return mix_word(h, tail ^ (0xFFULL << (8 * r)));
}

inline std::uint64_t finalise(std::uint64_t h) {
    std::uint64_t x = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

void LineHasher::write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (pending_count_ != 0 && n != 0) {
        pending_ |= std::uint64_t(static_cast<unsigned char>(*p)) << (8 * pending_count_);
        ++p;
        --n;
        if (++pending_count_ == 8) {
            h_ = mix_word(h_, pending_);
            pending_ = 0;
            pending_count_ = 0;
        }
    }
    std::uint64_t h = h_;
    while (n >= 8) {
        h = mix_word(h, load_le64(p));
        p += 8;
        n -= 8;
    }
    h_ = h;
    // Bytes are left here only when pending_count_ is 0, because the first loop otherwise ran
    // until n was 0; so at most 7 are stored.
    for (std::size_t k = 0; k < n; ++k) {
        pending_ |= std::uint64_t(static_cast<unsigned char>(p[k])) << (8 * pending_count_);
        ++pending_count_;
    }
}

std::uint64_t LineHasher::finish() const {
    std::uint64_t h = h_;
    if (pending_count_ != 0) h = mix_tail(h, pending_, pending_count_);
    return finalise(h);
}

std::uint64_t line_hash(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t h = 0xcbf29ce484222325ULL;
    while (n >= 8) {
        h = mix_word(h, load_le64(p));
        p += 8;
        n -= 8;
    }
    if (n != 0) {
        std::uint64_t tail = 0;
        for (std::size_t k = 0; k < n; ++k) tail |= std::uint64_t(static_cast<unsigned char>(p[k])) << (8 * k);
        h = mix_tail(h, tail, static_cast<std::uint32_t>(n));
    }
    return finalise(h) ^ static_cast<std::uint64_t>(bytes.size());
}

}  // namespace quorvel
