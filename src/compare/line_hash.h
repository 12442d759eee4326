// The line hash of the comparison engines: a 64-bit value of a byte string, the same in every
// run, thread and process (no seed), so that keys written to spill files by one run can be
// matched by another. Eight bytes are mixed per multiply; the length is folded in at the end
// so that texts differing only in trailing bytes of a word still differ.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel {

// The streaming form: bytes may arrive in any split; finish() gives the mixed state without the
// length, which the caller folds in (line_hash(b) == hasher-over-b.finish() ^ b.size()).
class LineHasher {
public:
    void write(std::string_view bytes);
    std::uint64_t finish() const;

private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
    std::uint64_t pending_ = 0;       // up to 7 bytes, first byte in bits 0-7
    std::uint32_t pending_count_ = 0;  // 0 to 7
};

// The hash of a whole text, its length folded in.
std::uint64_t line_hash(std::string_view bytes);

}  // namespace quorvel
