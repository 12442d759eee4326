// The one output routine of command mode: a command's body writes its result to a byte writer,
// and this decides where the bytes go. Without -o they go to standard output through a buffer
// of 8 KiB that grows to 128 KiB (the first write at once); with -o OUT through a temporary file beside OUT (8 MiB buffer, compressed by OUT's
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
    // The next write goes to the stream at once, unbuffered; the later ones are buffered again.
    void pass_first_write_through() { first_through_ = buffer_.empty(); }
    // The buffer doubles with each write to the stream, up to `capacity` bytes.
    void grow_to(std::size_t capacity) { grown_ = capacity; }
    ByteWriter byte_writer() {
        return [this](std::string_view bytes) { return write(bytes); };
    }

private:
    CliStream& stream_;
    std::size_t capacity_;
    std::string buffer_;
    bool first_through_ = false;
    std::size_t grown_ = 0;
};

}  // namespace quorvel
