// A streaming zip archive writer: entries compressed with raw Deflate, each followed by a data
// descriptor, so the output never needs to seek and can be any byte writer. Entries carry the
// DOS time 1980-01-01 00:00:00 and no file permissions; the archive has no ZIP64 records, so an
// entry or an archive past 4 GiB fails with an error instead of writing a broken archive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "text/buffer.h"

namespace quorvel {

// Deflate level 1: worksheets are long runs of the same markup, which the fastest level already
// shrinks about tenfold; the default level 6 takes two and a half times as long for a file only
// a sixth smaller.
inline constexpr int kZipDefaultLevel = 1;

class ZipWriter {
public:
    explicit ZipWriter(ByteWriter out, int level = kZipDefaultLevel);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    IoStatus begin_entry(std::string_view name);
    // Bytes are gathered into blocks before they are checksummed and compressed, so many small
    // writes cost no more than a few large ones; an output error may show at a later call.
    IoStatus write(std::string_view bytes);
    IoStatus end_entry();
    // Ends an open entry and writes the central directory.
    IoStatus finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
    };
    IoStatus emit(std::string_view bytes);
    IoStatus deflate_some(int flush);
    IoStatus compress(std::string_view bytes);

    ByteWriter out_;
    int level_;
    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::vector<Entry> entries_;
    bool open_ = false;
    std::uint64_t offset_ = 0;
    std::vector<unsigned char> buffer_;
    std::string pending_;
};

}  // namespace quorvel
