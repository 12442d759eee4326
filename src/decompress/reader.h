// Streams of compressed input: a reader interface, the 1 MiB read buffer that compressed files
// are read through (each refill is one cancellable, counted read: jobs/progress_reader.h), and
// the decoders of the four compressions over it. Callers that stream unpacked content
// themselves (tar walks, the viewer that shows a file while it unpacks) read from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "compress_out.h"
#include "error.h"
#include "jobs.h"
#include "jobs/progress_reader.h"

namespace quorvel {

// Read buffer in front of compressed input.
inline constexpr std::size_t kCompressedReadBuffer = 1'048'576;

// A stream of bytes read in order; a read of 0 bytes is the end.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    virtual IoResult<std::size_t> read(std::span<std::uint8_t> buf) = 0;
};

// A ProgressReader behind a read buffer (1 MiB by default), read through the buffer's window
// so decoders take their input without another copy.
class BufferedReader final : public ByteReader {
public:
    explicit BufferedReader(ProgressReader inner, std::size_t capacity = kCompressedReadBuffer);

    // The buffered bytes, refilled with one read of the inner reader when none are left;
    // empty at the end of the input.
    IoResult<std::span<const std::uint8_t>> fill_buf();
    // Marks n of the buffered bytes as taken (n <= the size fill_buf gave).
    void consume(std::size_t n);
    // Buffered bytes first; a request at least as large as the buffer skips it when empty.
    IoResult<std::size_t> read(std::span<std::uint8_t> buf) override;

private:
    ProgressReader inner_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// A decoder of `compression` over the buffered compressed input: every gzip member, zstd
// frame, xz stream and bzip2 stream one after another. Decoding errors are kind InvalidData
// with the decoder's own text; errors of the input (cancelled included) pass unchanged.
std::unique_ptr<ByteReader> open_decompressor(Compression compression, std::unique_ptr<BufferedReader> input);

// The compressed file opened for reading behind the read buffer: every refill checks the
// cancel flag and adds to progress.done; progress.total becomes the file's size. A folder is
// refused with "path is a directory".
IoResult<std::unique_ptr<BufferedReader>> open_compressed_input(const std::filesystem::path& path,
                                                                const CancelFlag& cancel,
                                                                const ProgressPair& progress);

// Opens the file (progress total = its size, done = compressed bytes read) and gives the
// decoded content; compression None gives the plain bytes (a plain tar).
IoResult<std::unique_ptr<ByteReader>> open_decompressing_reader(const std::filesystem::path& path,
                                                                Compression compression, CancelFlag cancel,
                                                                ProgressPair progress);

}  // namespace quorvel
