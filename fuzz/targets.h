// The bodies of the fuzz targets, shared with the regression test that replays the kept
// inputs: each feeds arbitrary bytes to a compressed-input reader held in memory, with small
// read buffers so that every refill seam is crossed many times. Any outcome is fine except a
// crash, a hang, or a broken promise of the reader (checked with a trap).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "decompress/decompress.h"
#include "decompress/tar.h"
#include "utf8.h"

namespace quorvel::fuzz {

inline std::unique_ptr<BufferedReader> memory_input(const std::uint8_t* data, std::size_t size,
                                                    std::size_t buffer_size) {
    struct Cursor {
        const std::uint8_t* data;
        std::size_t size;
        std::size_t pos = 0;
    };
    auto cursor = std::make_shared<Cursor>(Cursor{data, size});
    ProgressReader::ReadFn read = [cursor](std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
        const std::size_t n = std::min(buf.size(), cursor->size - cursor->pos);
        if (n > 0) std::memcpy(buf.data(), cursor->data + cursor->pos, n);
        cursor->pos += n;
        return n;
    };
    return std::make_unique<BufferedReader>(ProgressReader(std::move(read), CancelFlag(), ProgressCounter()),
                                            buffer_size);
}

// Enough to see a stream through; a bomb beyond this is not interesting here.
inline constexpr std::uint64_t kMaxOutput = 64ULL << 20;

// The first byte picks the decoder (low 2 bits), the read buffer's and the output's sizes; the
// rest is the compressed input. Returns the bytes decoded.
inline std::uint64_t run_decompress(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto compression = static_cast<Compression>(data[0] & 3);
    const std::size_t buffer_size = 1 + (data[0] >> 2) * 61;
    auto reader = open_decompressor(compression, memory_input(data + 1, size - 1, buffer_size));
    std::vector<std::uint8_t> out(1 + (data[0] % 7) * 4099);
    std::uint64_t total = 0;
    for (;;) {
        auto n = reader->read(out);
        if (!n) {
            // A failed decoder stays failed.
            if (reader->read(out).has_value()) __builtin_trap();
            break;
        }
        if (*n == 0) break;
        if (*n > out.size()) __builtin_trap();
        total += *n;
        if (total > kMaxOutput) break;
    }
    return total;
}

// The bytes as a plain tar: every entry listed and its data read to the end. Returns the
// number of entries.
inline std::uint64_t run_tar(const std::uint8_t* data, std::size_t size) {
    auto tar = TarReader::open(memory_input(data, size, 4096));
    if (!tar) return 0;
    std::vector<std::uint8_t> buf(8192);
    std::uint64_t entries = 0;
    for (; entries < 100'000; ++entries) {
        auto entry = tar->next_file();
        if (!entry || !*entry) break;
        if (!utf8::is_valid((*entry)->path)) __builtin_trap();
        std::uint64_t got = 0;
        for (;;) {
            auto n = tar->read_data(buf);
            if (!n || *n == 0) break;
            got += *n;
            if (got > kMaxOutput) break;
        }
    }
    return entries;
}

}  // namespace quorvel::fuzz
