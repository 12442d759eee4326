// The one output routine of command mode: a command's body writes its result to a byte writer,
// and this decides where the bytes go. Without -o they go to standard output through an 8 KiB
// buffer; with -o OUT through a temporary file beside OUT (8 MiB buffer, compressed by OUT's
// name), forced to disk and moved over OUT in one step, so OUT is either the complete new
// result or exactly as it was.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "headless/cli.h"
#include "text/buffer.h"

namespace quorvel {

using OutputBody = std::function<std::expected<void, std::string>(const ByteWriter& out)>;

std::expected<void, std::string> run_job_to_output(const std::optional<std::filesystem::path>& target, CliStream& out,
                                                   const OutputBody& body);

// A writer with a buffer of `capacity` bytes in front of a stream; the rest is written when it
// is flushed or dropped.
class BufferedStreamWriter {
public:
    BufferedStreamWriter(CliStream& stream, std::size_t capacity) : stream_(stream), capacity_(capacity) {
        buffer_.reserve(capacity);
    }
    ~BufferedStreamWriter() { (void)flush(); }
    BufferedStreamWriter(const BufferedStreamWriter&) = delete;
    BufferedStreamWriter& operator=(const BufferedStreamWriter&) = delete;
    IoStatus write(std::string_view bytes);
    IoStatus flush();
    ByteWriter byte_writer() {
        return [this](std::string_view bytes) { return write(bytes); };
    }

private:
    CliStream& stream_;
    std::size_t capacity_;
    std::string buffer_;
};

}  // namespace quorvel
