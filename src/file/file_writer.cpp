/*
 * Collects small writes in memory and hands them to a descriptor in larger blocks, while big
 * writes skip the copy. Buffered and direct bytes both end in one routine that repeats partial
 * writes, counts the bytes and starts early writeback. Data reaches the file in call order because
 * the buffer is flushed before a direct write. Closing drops what is still buffered, so a flush or
 * sync must come first.
 */
#include "file/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

IoStatus write_all_fd(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_fail(IoError::from_errno(errno));
        }
        // Without this check, a write that takes no bytes would repeat forever.
        if (n == 0) return io_fail(IoError::other("failed to write whole buffer"));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

IoStatus write_new_file(const std::filesystem::path& path, std::size_t buffer_size,
                        const std::function<IoStatus(const std::function<IoStatus(std::string_view)>& out)>& body) {
    auto file = FileWriter::create_new(path, buffer_size);
    // Returning before the unlink below matters: a file that was already at the path is not this
    // call's to remove.
    if (!file) return io_fail(file.error());
    const std::function<IoStatus(std::string_view)> out = [&](std::string_view bytes) { return file->write(bytes); };
    IoStatus wrote = body(out);
    if (wrote) wrote = file->flush();
    file->close();
    if (!wrote) ::unlink(path.c_str());
    return wrote;
}

IoResult<FileWriter> FileWriter::create_new(const std::filesystem::path& path, std::size_t buffer_size) {
    // O_EXCL makes the existence test and the creation one step, so two processes cannot both
    // create the name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    return FileWriter(fd, path, buffer_size);
}

IoResult<FileWriter> FileWriter::open_stream(const std::filesystem::path& path, std::size_t buffer_size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    return FileWriter(fd, path, buffer_size);
}

FileWriter::FileWriter(int fd, std::filesystem::path path, std::size_t buffer_size)
    : fd_(fd), path_(std::move(path)), capacity_(buffer_size) {
    buffer_.reserve(buffer_size);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_),
      written_(other.written_),
      writeback_from_(other.writeback_from_),
      writeback_step_(other.writeback_step_) {
    // The descriptor has one owner; otherwise the moved-from object's destructor would close it
    // under the new one.
    other.fd_ = -1;
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        capacity_ = other.capacity_;
        written_ = other.written_;
        writeback_from_ = other.writeback_from_;
        writeback_step_ = other.writeback_step_;
        other.fd_ = -1;
    }
    return *this;
}

FileWriter::~FileWriter() { close(); }

void FileWriter::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

IoStatus FileWriter::write_all(const char* data, std::size_t len) {
    if (auto r = write_all_fd(fd_, {data, len}); !r) return r;
    written_ += len;
    // With a step of 8, writes of 5 and 5 bytes trigger one request for bytes 0 to 9, and counting
    // restarts at 10.
    if (writeback_step_ > 0 && written_ - writeback_from_ >= writeback_step_) {
        // Only advice: a failure to start the writing shows in the final sync, which waits for it.
        (void)::sync_file_range(fd_, static_cast<off_t>(writeback_from_), static_cast<off_t>(written_ - writeback_from_),
                                SYNC_FILE_RANGE_WRITE);
        writeback_from_ = written_;
    }
    return {};
}

IoStatus FileWriter::write(std::string_view bytes) {
    if (buffer_.empty() && bytes.size() >= capacity_ / 2 && !bytes.empty()) return write_all(bytes.data(), bytes.size());
    if (buffer_.size() + bytes.size() <= capacity_) {
        buffer_.append(bytes);
        return {};
    }
    // With a capacity of 100 and 30 bytes buffered, a write of 80 flushes the 30 and buffers the
    // 80; one of 150 goes straight out after the flush.
    if (auto r = flush(); !r) return r;
    if (bytes.size() >= capacity_) return write_all(bytes.data(), bytes.size());
    buffer_.append(bytes);
    return {};
}

IoStatus FileWriter::flush() {
    if (buffer_.empty()) return {};
    auto r = write_all(buffer_.data(), buffer_.size());
    // Cleared on failure too, since part of the block may already be in the file and a second
    // flush would repeat it.
    buffer_.clear();
    return r;
}

IoStatus FileWriter::sync() {
    if (auto r = flush(); !r) return r;
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) return io_fail(IoError::from_errno(errno));
    }
    return {};
}

}  // namespace quorvel
