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

class ZipWriter {
public:
    explicit ZipWriter(ByteWriter out, int level = -1);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    IoStatus begin_entry(std::string_view name);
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

    ByteWriter out_;
    int level_;
    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::vector<Entry> entries_;
    bool open_ = false;
    std::uint64_t offset_ = 0;
    std::vector<unsigned char> buffer_;
};

}  // namespace quorvel
