// A buffered writer over a file descriptor that this process created: every output file goes
// through one, so short writes, interrupted writes and the final flush to the disk are handled
// in one place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace quorvel {

class FileWriter {
public:
    // Creates `path` for writing; fails when a file of that name already exists.
    static IoResult<FileWriter> create_new(const std::filesystem::path& path, std::size_t buffer_size);

    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();  // closes without flushing

    IoStatus write(std::string_view bytes);
    IoStatus flush();
    // Flushes and forces the data to the disk.
    IoStatus sync();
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
};

// Writes all of `data` to `fd`, retrying short and interrupted writes.
IoStatus write_all_fd(int fd, std::string_view data);

}  // namespace quorvel
