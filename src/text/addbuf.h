// The add buffer: the append-only store of every byte ever inserted into a document. Bytes are
// never changed or removed once appended, so undo and redo only exchange pieces that point into
// it. It is held in chunks that are shared by reference count and copied on write: a copy of the
// buffer (a snapshot for a worker thread) keeps seeing exactly the bytes it was taken with while
// the document goes on appending.
//
// Chunks that receive appends hold at most 1 MiB; a batch of 64 KiB or more, or the bytes of a
// recovery journal, is adopted whole as a chunk of any size. The bytes of one append always land
// in one chunk, so every range cut from one append can be lent as one contiguous slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class AddBuffer {
public:
    // A chunk only ever grows while no one else holds it; holders see it as immutable.
    using ChunkBytes = std::shared_ptr<const std::string>;
    struct Chunk {
        std::uint64_t start = 0;  // offset of the chunk's first byte in the buffer
        ChunkBytes bytes;
    };

    static constexpr std::uint64_t kChunkLimit = 1'048'576;  // appends never grow a chunk past this
    static constexpr std::uint64_t kCopyLimit = 65'536;      // largest shared chunk copied to grow
    static constexpr std::uint64_t kAdoptMin = 65'536;       // batches this long become a chunk as is

    AddBuffer();

    // A buffer whose single chunk is `bytes`, taken over without a copy; empty bytes give an
    // empty buffer without chunks.
    static AddBuffer from_bytes(std::string bytes);

    // Appends the bytes and returns the offset of their first byte; zero bytes change nothing
    // and return the present length.
    std::uint64_t append(std::string_view bytes);
    // Appends the bytes of a batch: 64 KiB or more become a chunk of their own without a copy.
    std::uint64_t append_batch(std::string bytes);

    // Bytes [a, b), which must lie in one chunk (a range that crosses a chunk seam or leaves the
    // buffer is an internal error). a == b is empty whatever a is. The view is valid until the
    // buffer is next appended to; use chunk_for to keep the bytes alive longer.
    std::string_view slice(std::uint64_t a, std::uint64_t b) const;
    // The chunk holding [a, b) (same rule as slice), to keep a lent slice alive.
    const Chunk& chunk_for(std::uint64_t a, std::uint64_t b) const;
    // Whether offsets a and b (both inside the buffer) lie in the same chunk.
    bool same_chunk(std::uint64_t a, std::uint64_t b) const;

    // Every byte from min(offset, len) to the end, joined across chunks.
    std::string copy_from(std::uint64_t offset) const;

    std::uint64_t len() const { return len_; }
    const std::vector<Chunk>& chunks() const { return *chunks_; }
    // Whether `other` shares this buffer's chunk list (a copy taken without appends since).
    bool shares_chunks_with(const AddBuffer& other) const { return chunks_ == other.chunks_; }

private:
    std::size_t chunk_index(std::uint64_t a) const;
    std::vector<Chunk>& unique_chunks();

    std::shared_ptr<const std::vector<Chunk>> chunks_;
    std::uint64_t len_ = 0;
};

}  // namespace quorvel
