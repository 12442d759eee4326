/*
 * Stores appended bytes in a list of chunks and finds them again by their offset in the whole
 * buffer. Copying an AddBuffer shares the list, and appending first obtains a list of its own
 * through unique_chunks. Chunk starts ascend without gaps, which lets chunk_index use a binary
 * search for slice, chunk_for, same_chunk and copy_from.
 */
#include "text/addbuf.h"

#include <fmt/core.h>

#include <algorithm>

#include "fatal.h"
#include "text/cow.h"

namespace quorvel {

AddBuffer::AddBuffer() : chunks_(std::make_shared<std::vector<Chunk>>()) {}

AddBuffer AddBuffer::from_bytes(std::string bytes) {
    AddBuffer buffer;
    if (bytes.empty()) return buffer;
    // The size is read before the string is moved away.
    buffer.len_ = bytes.size();
    auto chunks = std::make_shared<std::vector<Chunk>>();
    chunks->push_back({0, std::make_shared<std::string>(std::move(bytes))});
    buffer.chunks_ = std::move(chunks);
    return buffer;
}

std::vector<AddBuffer::Chunk>& AddBuffer::unique_chunks() { return cow::make_unique_part(chunks_); }

std::uint64_t AddBuffer::append(std::string_view bytes) {
    const std::uint64_t offset = len_;
    if (bytes.empty()) return offset;
    // The list must be separated before ownership is tested: while two buffers share one list, a
    // chunk has a single holder and would look unshared.
    auto& chunks = unique_chunks();
    bool extended = false;
    if (!chunks.empty()) {
        ChunkBytes& last = chunks.back().bytes;
        const std::uint64_t a = last->size();
        const bool alone = cow::is_sole_owner(last);
        // With 1,000,000 bytes in the last chunk, 50,000 more would pass the limit and start a new
        // chunk. A shared chunk of 70,000 bytes is also left alone, being too large to copy.
        if (a + bytes.size() <= kChunkLimit && (alone || a <= kCopyLimit)) {
            // A shared chunk (small enough to copy) is replaced by a copy; other holders keep
            // the old one with exactly the bytes they saw.
            std::string& grown = cow::make_unique_part(last);
            grown.append(bytes);
            extended = true;
        }
    }
    if (!extended) chunks.push_back({len_, std::make_shared<std::string>(bytes)});
    len_ += bytes.size();
    return offset;
}

std::uint64_t AddBuffer::append_batch(std::string bytes) {
    const std::uint64_t offset = len_;
    if (bytes.size() < kAdoptMin) return append(bytes);
    const std::uint64_t n = bytes.size();
    unique_chunks().push_back({len_, std::make_shared<std::string>(std::move(bytes))});
    len_ += n;
    return offset;
}

std::size_t AddBuffer::chunk_index(std::uint64_t a) const {
    const auto& chunks = *chunks_;
    // The last chunk whose start <= a; the first one when a lies below every start.
    auto it = std::upper_bound(chunks.begin(), chunks.end(), a,
                               [](std::uint64_t x, const Chunk& c) { return x < c.start; });
    // With starts 0, 100 and 250, offset 99 gives 0 and 100 gives 1. An empty list also gives 0,
    // so callers rule that out first.
    return it == chunks.begin() ? 0 : static_cast<std::size_t>(it - chunks.begin()) - 1;
}

const AddBuffer::Chunk& AddBuffer::chunk_for(std::uint64_t a, std::uint64_t b) const {
    const auto& chunks = *chunks_;
    if (chunks.empty() || b < a) {
        fatal(fmt::format("add buffer slice [{}, {}) outside a buffer of {} bytes", a, b, len_));
    }
    const Chunk& c = chunks[chunk_index(a)];
    // The chunk is chosen by a alone, so b must be checked too. With chunks of 100 and 50 bytes,
    // [90, 100) is accepted and [90, 110) is fatal.
    if (a < c.start || b - c.start > c.bytes->size()) {
        fatal(fmt::format("add buffer slice [{}, {}) is not inside the chunk [{}, {})", a, b, c.start,
                          c.start + c.bytes->size()));
    }
    return c;
}

std::string_view AddBuffer::slice(std::uint64_t a, std::uint64_t b) const {
    // Answered before any lookup, so an empty range works even in a buffer without chunks.
    if (a == b) return {};
    const Chunk& c = chunk_for(a, b);
    return std::string_view(*c.bytes).substr(a - c.start, b - a);
}

bool AddBuffer::same_chunk(std::uint64_t a, std::uint64_t b) const {
    if (chunks_->empty()) return false;
    return chunk_index(a) == chunk_index(b);
}

std::string AddBuffer::copy_from(std::uint64_t offset) const {
    const std::uint64_t m = std::min(offset, len_);
    std::string out;
    // This also covers the empty buffer, which has no chunk to index below.
    if (m == len_) return out;
    out.reserve(len_ - m);
    const auto& chunks = *chunks_;
    std::size_t i = chunk_index(m);
    out.append(std::string_view(*chunks[i].bytes).substr(m - chunks[i].start));
    for (++i; i < chunks.size(); ++i) out.append(*chunks[i].bytes);
    return out;
}

}  // namespace quorvel
