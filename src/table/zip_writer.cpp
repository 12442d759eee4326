/*
 * Turns a series of named entries into one zip byte stream. begin_entry emits a header, write
 * gathers input in pending_, compress adds it to the entry's checksum and size and feeds zlib, and
 * deflate_some hands the result to emit. end_entry flushes the rest and emits the final sizes,
 * which finish repeats for all entries in the directory. offset_ counts the bytes handed out and
 * supplies the positions that the directory records. open_ is true exactly while the zlib stream
 * still needs its deflateEnd.
 */
#include "table/zip_writer.h"

#include <zlib.h>

#include <cstring>

namespace quorvel {

// Defined here so that the header does not need zlib. The destructor lives in this file for the
// same reason: unique_ptr can only delete a complete type.
struct ZipWriter::Stream {
    z_stream z{};
};

namespace {

constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kFlags = 0x0008;    // sizes and CRC in a data descriptor
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFu;
constexpr std::size_t kBufferSize = 1 << 18;
constexpr std::size_t kInputBlock = 1 << 18;

void u16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Keeps only the low 32 bits, so entry sizes and offsets are compared with kZip32Limit before they
// are emitted.
void u32(std::string& s, std::uint64_t v) {
    u16(s, static_cast<std::uint32_t>(v & 0xFFFF));
    u16(s, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

IoError too_large() { return IoError::other("the archive is larger than 4 GiB, which a zip file without ZIP64 cannot hold"); }

}  // namespace

ZipWriter::ZipWriter(ByteWriter out, int level) : out_(std::move(out)), level_(level), buffer_(kBufferSize) { pending_.reserve(kInputBlock); }

ZipWriter::~ZipWriter() {
    if (open_) deflateEnd(&stream_->z);
}

IoStatus ZipWriter::emit(std::string_view bytes) {
    offset_ += bytes.size();
    return out_(bytes);
}

IoStatus ZipWriter::begin_entry(std::string_view name) {
    if (open_) {
        if (auto s = end_entry(); !s) return s;
    }
    if (offset_ > kZip32Limit) return io_fail(too_large());
    Entry e;
    e.name = std::string(name);
    // Must be taken before the header goes out, because emit advances offset_.
    e.offset = offset_;
    e.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::string h;
    u32(h, 0x04034b50);
    u16(h, 20);
    u16(h, kFlags);
    u16(h, 8);
    u16(h, 0);
    u16(h, kDosDate);
    // The CRC and both sizes are still unknown, so zeros stand here and end_entry supplies the
    // values after the data.
    u32(h, 0);
    u32(h, 0);
    u32(h, 0);
    u16(h, static_cast<std::uint32_t>(name.size()));
    u16(h, 0);
    h += name;
    if (auto s = emit(h); !s) return s;
    if (!stream_) stream_ = std::make_unique<Stream>();
    stream_->z = z_stream{};
    // The negative window size asks zlib for raw Deflate, without the zlib header and trailer that
    // a zip entry must not contain.
    if (deflateInit2(&stream_->z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return io_fail(IoError::other("the compressor could not be started"));
    open_ = true;
    entries_.push_back(std::move(e));
    return {};
}

IoStatus ZipWriter::deflate_some(int flush) {
    z_stream& z = stream_->z;
    Entry& e = entries_.back();
    while (true) {
        z.next_out = buffer_.data();
        z.avail_out = static_cast<uInt>(buffer_.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) return io_fail(IoError::other("the compressor failed"));
        const std::size_t n = buffer_.size() - z.avail_out;
        if (n > 0) {
            e.compressed += n;
            if (auto s = emit(std::string_view(reinterpret_cast<const char*>(buffer_.data()), n)); !s) return s;
        }
        // When finishing, only Z_STREAM_END means that all output is out. Otherwise the input must
        // be used up and the buffer left partly empty; a full buffer may mean that zlib holds
        // more, so the loop runs again.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return {};
    }
}

IoStatus ZipWriter::write(std::string_view bytes) {
    if (!open_) return io_fail(IoError::other("no archive entry is open"));
    if (pending_.size() + bytes.size() <= kInputBlock) {
        pending_.append(bytes);
        return {};
    }
    // Older bytes must be compressed first to keep their order. With 200,000 bytes pending, a
    // write of 100,000 would pass the 262,144 limit, so the pending bytes are compressed and the
    // new ones start the next block.
    if (!pending_.empty()) {
        auto s = compress(pending_);
        pending_.clear();
        if (!s) return s;
    }
    if (bytes.size() >= kInputBlock) return compress(bytes);
    pending_.append(bytes);
    return {};
}

IoStatus ZipWriter::compress(std::string_view bytes) {
    Entry& e = entries_.back();
    e.size += bytes.size();
    // Checking before the cast to uInt below also ensures that the length of this one call fits in
    // 32 bits.
    if (e.size > kZip32Limit) return io_fail(too_large());
    e.crc = static_cast<std::uint32_t>(
        crc32_z(e.crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    z_stream& z = stream_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    return deflate_some(Z_NO_FLUSH);
}

IoStatus ZipWriter::end_entry() {
    if (!open_) return {};
    if (!pending_.empty()) {
        auto s = compress(pending_);
        pending_.clear();
        if (!s) {
            // The stream is released and open_ cleared together, so the destructor does not
            // release it a second time.
            deflateEnd(&stream_->z);
            open_ = false;
            return s;
        }
    }
    stream_->z.next_in = nullptr;
    stream_->z.avail_in = 0;
    auto s = deflate_some(Z_FINISH);
    deflateEnd(&stream_->z);
    open_ = false;
    if (!s) return s;
    const Entry& e = entries_.back();
    if (e.compressed > kZip32Limit) return io_fail(too_large());
    std::string d;
    u32(d, 0x08074b50);
    u32(d, e.crc);
    u32(d, e.compressed);
    u32(d, e.size);
    return emit(d);
}

IoStatus ZipWriter::finish() {
    if (auto s = end_entry(); !s) return s;
    // The directory starts where the last entry ended, so this is read after end_entry and before
    // anything more is emitted.
    const std::uint64_t start = offset_;
    std::string cd;
    for (const Entry& e : entries_) {
        u32(cd, 0x02014b50);
        u16(cd, 20);  // made by: MS-DOS attributes, so no permissions
        u16(cd, 20);
        u16(cd, kFlags);
        u16(cd, 8);
        u16(cd, 0);
        u16(cd, kDosDate);
        u32(cd, e.crc);
        u32(cd, e.compressed);
        u32(cd, e.size);
        u16(cd, static_cast<std::uint32_t>(e.name.size()));
        u16(cd, 0);
        u16(cd, 0);
        u16(cd, 0);
        u16(cd, 0);
        u32(cd, 0);
        u32(cd, e.offset);
        cd += e.name;
    }
    if (start > kZip32Limit || entries_.size() > 0xFFFF) return io_fail(too_large());
    // Taken before the end record joins the same string, so that it covers the directory entries
    // alone.
    const std::uint64_t cd_size = cd.size();
    u32(cd, 0x06054b50);
    u16(cd, 0);
    u16(cd, 0);
    u16(cd, static_cast<std::uint32_t>(entries_.size()));
    u16(cd, static_cast<std::uint32_t>(entries_.size()));
    u32(cd, cd_size);
    u32(cd, start);
    u16(cd, 0);
    return emit(cd);
}

}  // namespace quorvel
