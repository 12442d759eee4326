/*
 * Gives a job a private folder of intermediate files and reads them back through a buffer. The
 * usual order is create_spill_dir, spill_run for each file, writing through the returned writer,
 * then spill_file_path or table_diff_partition once the job has flushed it. The SpillDir has to
 * live until the last file is opened, because its release deletes them by name. Writers and
 * readers own their files separately from it.
 */
#include "spill.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "decompress/unpacked.h"

namespace quorvel {
namespace fs = std::filesystem;

SpillDir::SpillDir(SpillDir&& other) noexcept : path_(std::move(other.path_)), files_(std::move(other.files_)) {
    // An empty path marks an object that owns nothing. A moved-from path has an unspecified value,
    // so without the clearing two objects might delete the same folder.
    other.path_.clear();
    other.files_.clear();
}

SpillDir& SpillDir::operator=(SpillDir&& other) noexcept {
    if (this != &other) {
        // The folder held so far is deleted first, since its path is about to be overwritten and
        // nothing else would remove it.
        release();
        path_ = std::move(other.path_);
        files_ = std::move(other.files_);
        other.path_.clear();
        other.files_.clear();
    }
    return *this;
}

SpillDir::~SpillDir() { release(); }

// The files go first because rmdir removes only an empty folder. A file put there without
// spill_run therefore keeps the folder on disk.
void SpillDir::release() noexcept {
    if (path_.empty()) return;
    // Errors are ignored: this also runs while a failure or a cancellation unwinds.
    for (const fs::path& file : files_) ::unlink(file.c_str());
    ::rmdir(path_.c_str());
    path_.clear();
    files_.clear();
}

IoResult<SpillDir> create_spill_dir(std::string_view name) {
    // Two runs must never share a folder: spill_run empties files of the same name, so a shared
    // folder would mix their partitions. The folder is made exclusively, with a new name when
    // one is taken.
    for (int attempt = 0;; ++attempt) {
        const fs::path folder = temp_output_path(fs::path(name)).parent_path();
        if (auto made = create_temp_output_folder(folder); !made) return io_fail(made.error());
        if (::mkdir(folder.c_str(), 0700) == 0) return SpillDir(folder);
        // Only a taken name is worth another try. Attempts 0 to 16 make 17 tries, and then EEXIST
        // itself is returned.
        if (errno != EEXIST || attempt == 16) return io_fail(IoError::from_errno(errno));
    }
}

IoResult<FileWriter> spill_run(SpillDir& dir, std::string_view name) {
    const fs::path file = dir.path_ / fs::path(name);
    // A file of the same name from an earlier run of this job is replaced by an empty one.
    ::unlink(file.c_str());
    auto writer = FileWriter::create_new(file, kSpillBufferSize);
    if (!writer) return writer;
    // Recorded only once the file exists. A name made twice is listed twice, and its second unlink
    // at release fails without effect.
    dir.files_.push_back(file);
    return writer;
}

SpillReader::SpillReader(SpillReader&& other) noexcept
    : fd_(other.fd_), buffer_(std::move(other.buffer_)), at_(other.at_), filled_(other.filled_) {
    // Leaves the source without a descriptor, so its destructor does not close the one now owned
    // here.
    other.fd_ = -1;
}

SpillReader& SpillReader::operator=(SpillReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        buffer_ = std::move(other.buffer_);
        at_ = other.at_;
        filled_ = other.filled_;
        other.fd_ = -1;
    }
    return *this;
}

SpillReader::~SpillReader() {
    if (fd_ >= 0) ::close(fd_);
}

IoResult<std::size_t> SpillReader::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // Equal positions mean an empty buffer, which is also the state at construction and after
        // seek. With a 4-byte buffer, a 6-byte file and 5 bytes wanted, the loop copies 4, refills
        // with 2 and copies 1, and the last byte waits for the next call.
        if (at_ == filled_) {
            ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return io_fail(IoError::from_errno(errno));
            if (n == 0) break;
            at_ = 0;
            filled_ = static_cast<std::size_t>(n);
        }
        const std::size_t take = std::min(out.size() - done, filled_ - at_);
        std::memcpy(out.data() + done, buffer_.data() + at_, take);
        at_ += take;
        done += take;
    }
    return done;
}

IoStatus SpillReader::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return io_fail(IoError::from_errno(errno));
    // The buffered bytes belong to the old position, so they are dropped to force a fresh read. If
    // lseek fails they stay, and reading goes on where it was.
    at_ = 0;
    filled_ = 0;
    return {};
}

IoResult<SpillReader> spill_file_path(const SpillDir& dir, std::string_view name, std::size_t buffer_size) {
    const fs::path file = dir.path() / fs::path(name);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    return SpillReader(fd, buffer_size);
}

IoResult<std::vector<SpillReader>> table_diff_partition(const SpillDir& dir, std::string_view prefix,
                                                        std::uint32_t start, std::uint32_t end) {
    std::vector<SpillReader> readers;
    for (std::uint32_t i = start; i < end; ++i) {
        // Two digits are a minimum: 3 gives "-03" and 100 gives "-100". Each reader has the
        // default 256 KiB buffer, so 16 partitions hold 4 MiB at once.
        auto reader = spill_file_path(dir, fmt::format("{}-{:02}", prefix, i));
        if (!reader) return io_fail(reader.error());  // the readers made so far close here
        readers.push_back(std::move(*reader));
    }
    return readers;
}

IoStatus write_run_record(FileWriter& writer, std::string_view bytes) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    // Shifting fixes the byte order whatever the machine's own is: a length of 300 is written as
    // 2C 01 00 00.
    const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                            static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
    if (auto w = writer.write(std::string_view(length, 4)); !w) return w;
    return writer.write(bytes);
}

}  // namespace quorvel
