// Compressed output: every output file of a job or a command goes through one CompressedWriter,
// which compresses the bytes when the output's name ends in a compression extension (gzip,
// zstd, xz, bzip2; any letter case) and passes them through otherwise. Tar names stay plain:
// the producer already wrote exactly the archive the name asks for.
//
// save_compressed_copy writes a byte range of a document that way through a temporary file
// beside the target and one atomic replace, so a cancelled or failed save leaves the target
// untouched and no temporary file behind.
#pragma once

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "error.h"
#include "file/file_writer.h"
#include "jobs.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

// One byte: 0 gzip, 1 zstd, 2 xz, 3 bzip2; 255 no compression.
enum class Compression : std::uint8_t {
    Gzip = 0,
    Zstd = 1,
    Xz = 2,
    Bzip2 = 3,
    None = 255,
};

// "gzip", "zstd", "xz", "bzip2"; "" for None.
std::string_view compression_name(Compression c);

// The compression of a file-name extension (without the dot, any case): gz, gzip, zst, zstd,
// xz, bz2, bzip2; None for every other extension.
Compression compression_from_extension(std::string_view extension);

// The compression an output named `path` is written with: None for names without a file name,
// tar names (.tar, .tar.gz, .tgz, .tar.zst, .tzst, .tar.xz, .txz, .tar.bz2, .tbz2, .tbz) and
// names whose extension is not a compression one. Nothing is read from the disk.
Compression compression_from_path(const std::filesystem::path& path);

// The error text of every seek on a compressed output.
inline constexpr std::string_view kCannotSeekCompressed = "this kind of file cannot be written compressed";

// Input bytes per zstd frame (each frame is independent of the others).
inline constexpr std::size_t kZstdFrameInput = 8'388'608;

// The write buffer callers put in front of an output file.
inline constexpr std::size_t kOutputBuffer = 8'388'608;

enum class SeekOrigin { Start, End, Current };

struct SeekPos {
    SeekOrigin origin = SeekOrigin::Start;
    std::int64_t offset = 0;  // from Start: must not be negative
};

// The writer between a producer and its (buffered) output file. Created after the file, written,
// finished once; the caller then flushes and closes the file that finish hands back. A writer
// dropped without finish leaves an incomplete stream; callers only do that on failure paths,
// where they delete the file.
class CompressedWriter {
public:
    // Plain for None (and any value of 4 or more); the encoder's set-up error otherwise.
    static IoResult<CompressedWriter> create(Compression compression, FileWriter inner);

    CompressedWriter(CompressedWriter&& other) noexcept;
    CompressedWriter& operator=(CompressedWriter&& other) noexcept;
    CompressedWriter(const CompressedWriter&) = delete;
    CompressedWriter& operator=(const CompressedWriter&) = delete;
    ~CompressedWriter();

    Compression compression() const;

    // Takes some or all of the bytes; the number taken.
    IoResult<std::size_t> write(std::string_view bytes);
    // Takes every byte; a write that takes none is an error.
    IoStatus write_all(std::string_view bytes);
    // write_all of each buffer in turn.
    IoStatus write_all(std::initializer_list<std::string_view> buffers);
    // Formatted writing (the format is the program's own constant, never outside text).
    template <class... Args>
    IoStatus write_fmt(fmt::format_string<Args...> format, Args&&... args) {
        return write_all(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    }
    // Plain and zstd: flushes the file only (pending zstd input stays pending); gzip: a
    // synchronous deflate flush first; xz and bzip2: the encoder's flush.
    IoStatus flush();
    // Ends the stream (zstd: the last frame, or one empty frame when none was written) and
    // hands back the file, not yet flushed.
    IoResult<FileWriter> finish() &&;

    // Only a plain output can seek: buffered bytes are written out first, then the file
    // position moves. Compressed outputs fail with kCannotSeekCompressed (kind Other).
    IoResult<std::uint64_t> seek(SeekPos pos);
    IoResult<std::uint64_t> seek_relative(std::int64_t offset);
    IoResult<std::uint64_t> stream_position();
    IoStatus rewind();
    // The current end of the stream; the position is kept.
    IoResult<std::uint64_t> stream_len();

    // A ByteWriter that calls write_all on this writer (which must outlive it).
    ByteWriter byte_writer();

    // Zstd frames written so far (0 for the other kinds).
    std::uint64_t frames_written() const;

    struct Impl;

private:
    explicit CompressedWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The outcome of save_compressed_copy.
struct CompressedCopyResult {
    enum class Kind { Saved, Cancelled, Failed };
    Kind kind = Kind::Failed;
    std::string message;              // Saved and Failed: the text to show
    std::filesystem::path target;     // Saved: the file written
};

// Writes [start, end) of `doc` (clamped to its length) to `target`, compressed when its name
// asks for it, through a new temporary file beside it and an atomic replace without backup.
// A document whose file starts with a byte-order mark keeps the mark in the copy (written once,
// also when the range starts inside the mark). Progress: total set to the range length, done
// advanced as the range is written. Messages: "Saved {size} to {file}." and, for a compressed
// target, " Compressed to {size}." with the size on disk.
CompressedCopyResult save_compressed_copy(const PieceTree& doc, std::uint64_t start, std::uint64_t end,
                                          const std::filesystem::path& target, const ProgressPair* progress,
                                          const CancelFlag& cancel);

}  // namespace quorvel
