// The input documents of command mode: every command that reads a file opens it here, as the
// same text model the editor uses but without a window and without background indexing. A
// compressed file is first unpacked into a temporary copy (remembered for removal when the
// command ends), and an input without a size to read it by (standard input as "-", a pipe, a
// FIFO, a terminal) is first read to its end into one; a block device is refused. The text
// reads its source directly, so a read never answers "unavailable".
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "compress_out.h"
#include "encoding.h"
#include "file.h"
#include "text/tree.h"

namespace quorvel {

// Bytes sampled from the start of the file to detect its encoding and line breaks.
inline constexpr std::uint64_t kCommandSampleBytes = 1'048'576;

struct CommandDocument {
    PieceTree text;       // direct reads; its encoding is guess.encoding
    EncodingGuess guess;  // measured on the first MiB
    Compression compression = Compression::None;  // what the input was unpacked from
};

// Whether `path` is read through a copy of its bytes (see open_document_for_command): "-" for
// standard input, a pipe, a FIFO, a terminal or another device.
bool is_stream_input(const std::filesystem::path& path);

// The first n bytes of a source read straight from it (never through the interface's block
// cache), or the read error's text: as a view (a mapped source's own window) or as a copy.
std::expected<ByteView, std::string> read_source_sample(const ByteSource& source, std::uint64_t n);
std::expected<std::string, std::string> read_source_start(const ByteSource& source, std::uint64_t n);

// The document of `path`, or the message the command reports: "cancelled", the input path as
// displayed + ": " + the unpacking error, the opened path as displayed + ": " + the open
// error, or the sample read's error text alone.
std::expected<CommandDocument, std::string> open_document_for_command(const std::filesystem::path& path);

}  // namespace quorvel
