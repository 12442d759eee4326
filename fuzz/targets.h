// The bodies of the compressed-input fuzz targets (decompress, tar, zip, inflate64), shared with
// the test that replays the kept inputs (tests/fuzz/kept_inputs_test.cpp): each feeds arbitrary
// bytes to a reader held in memory, with small read buffers so that every refill seam is crossed
// many times. Any outcome is fine except a crash, a hang, or a broken promise of the reader
// (checked with a trap).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <zlib.h>

#include <string>
#include <string_view>

#include "decompress/decompress.h"
#include "decompress/inflate64.h"
#include "decompress/tar.h"
#include "decompress/zip.h"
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

// The bytes as a zip archive: every entry (at most 512) listed and unpacked up to 32 MiB.
inline void run_zip(const std::uint8_t* data, std::size_t size) {
    auto zip = ZipArchive::open_bytes(std::string(reinterpret_cast<const char*>(data), size));
    if (!zip) return;
    const CancelFlag cancel;
    for (std::uint64_t i = 0; i < zip->entry_count() && i < 512; ++i) {
        auto e = zip->entry(i);
        if (!e) break;
        std::uint64_t total = 0;
        (void)zip->read_entry(*e, [&](std::string_view piece) { return (total += piece.size()) < (32u << 20); }, cancel);
    }
    (void)zip->find("a");
}

namespace detail {

inline constexpr std::size_t kMaxInflated = 32u << 20;

// zlib's reading of a raw deflate stream, or false when it fails or runs past the cap.
inline bool zlib_inflate(const std::uint8_t* data, std::size_t size, std::string& out) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    std::string buf(65536, '\0');
    int ret = Z_OK;
    while (ret == Z_OK && out.size() <= kMaxInflated) {
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        ret = inflate(&zs, Z_NO_FLUSH);
        out.append(buf.data(), buf.size() - zs.avail_out);
        if (ret == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    inflateEnd(&zs);
    return ret == Z_STREAM_END && out.size() <= kMaxInflated;
}

}  // namespace detail

// The raw inflater. The first byte picks the variant (bit 0) and the size of the input pieces
// (the rest), so that refills land everywhere. Plain deflate is checked against zlib: a stream
// zlib reads to its end must give the same bytes here.
inline void run_inflate64(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    const auto variant = (data[0] & 1) != 0 ? DeflateVariant::Deflate64 : DeflateVariant::Deflate;
    const std::size_t piece = 1 + (data[0] >> 1) * 37;
    ++data;
    --size;
    std::size_t at = 0;
    std::string ours;
    bool too_large = false;
    auto r = inflate_raw(
        variant,
        [&](std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
            const std::size_t n = std::min({buf.size(), piece, size - at});
            std::copy_n(data + at, n, buf.data());
            at += n;
            return n;
        },
        [&](std::string_view p) {
            if (ours.size() + p.size() > detail::kMaxInflated) {
                too_large = true;
                return false;
            }
            ours.append(p);
            return true;
        });
    if (variant == DeflateVariant::Deflate && !too_large) {
        std::string theirs;
        if (detail::zlib_inflate(data, size, theirs) && (!r || ours != theirs)) __builtin_trap();
    }
}

}  // namespace quorvel::fuzz
