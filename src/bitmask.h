// Bit tricks of the 64-byte block scanners (the quote states of tables and SQL dumps).
#pragma once

#include <cstdint>

namespace quorvel {

// Bit k set when bits 0..k of x hold an odd number of ones: the bytes inside quotes, when x marks
// the quote bytes of a block.
inline std::uint64_t prefix_xor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

}  // namespace quorvel
