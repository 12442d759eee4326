// A reader wrapper that makes a stream read cancellable and counted: each read first looks at
// the job's stop flag and fails with IoError::cancelled() when it is set; otherwise it
// reads from the wrapped source and adds the bytes read to the job's `done` counter. The
// decompressors read compressed files through it, so `done` counts compressed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "error.h"
#include "jobs.h"

namespace quorvel {

class ProgressReader {
public:
    // Reads up to buf.size() bytes into buf; 0 means the end of the stream.
    using ReadFn = std::function<IoResult<std::size_t>(std::span<std::uint8_t> buf)>;

    ProgressReader(ReadFn source, CancelFlag cancel, ProgressCounter done);

    // Over an open file descriptor, which stays the caller's (it is not closed here).
    static ProgressReader over_fd(int fd, CancelFlag cancel, ProgressCounter done);

    IoResult<std::size_t> read(std::span<std::uint8_t> buf);

    // Fills `buf` completely unless the stream ends first; returns the bytes placed.
    IoResult<std::size_t> read_full(std::span<std::uint8_t> buf);

private:
    ReadFn source_;
    CancelFlag cancel_;
    ProgressCounter done_;
};

}  // namespace quorvel
