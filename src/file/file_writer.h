// A buffered writer over a file descriptor that this process created: every output file goes
// through one, so short writes, interrupted writes and the final flush to the disk are handled
// in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "error.h"

namespace quorvel {

class FileWriter {
public:
    // Creates `path` for writing; fails when a file of that name already exists.
    static IoResult<FileWriter> create_new(const std::filesystem::path& path, std::size_t buffer_size);
    // Opens an existing device or pipe (/dev/null, /dev/stdout, a FIFO) for writing in place.
    static IoResult<FileWriter> open_stream(const std::filesystem::path& path, std::size_t buffer_size);

    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();  // closes without flushing

    // A write of at least half the buffer's size that finds the buffer empty goes to the file as
    // it is, without a copy.
    IoStatus write(std::string_view bytes);
    IoStatus flush();
    // Flushes and forces the data to the disk.
    IoStatus sync();
    // From now on the system is asked to start writing to the disk every `step` bytes written,
    // without waiting for it: a large output that is forced to the disk at its end then finds
    // most of its bytes there already, instead of waiting for all of them at once.
    void start_writeback_every(std::uint64_t step) { writeback_step_ = step; }
    // Closes the descriptor (buffered bytes that were not flushed are dropped).
    void close();
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    FileWriter(int fd, std::filesystem::path path, std::size_t buffer_size);
    IoStatus write_all(const char* data, std::size_t len);

    int fd_ = -1;
    std::filesystem::path path_;
    std::string buffer_;
    std::size_t capacity_ = 0;
    std::uint64_t written_ = 0;          // bytes handed to the system
    std::uint64_t writeback_from_ = 0;   // the first byte not yet asked to be written back
    std::uint64_t writeback_step_ = 0;   // 0: never asked
};

// Writes all of `data` to `fd`, retrying short and interrupted writes.
IoStatus write_all_fd(int fd, std::string_view data);

// A new file at `path` holding what `body` hands the writer it is given, flushed. Nothing may be
// at `path` yet (what is there is left alone and the error is "exists"). The first error of
// creating, of the body or of the flush is returned, and the file made is removed: a caller
// never finds a partial output under the name.
IoStatus write_new_file(const std::filesystem::path& path, std::size_t buffer_size,
                        const std::function<IoStatus(const std::function<IoStatus(std::string_view)>& out)>& body);

}  // namespace quorvel
