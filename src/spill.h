// Spill files: a job whose working data can outgrow memory (external sort, set differences,
// table comparison) gets one private folder for its intermediate files. Every file made
// through spill_run is deleted, and then the folder, when the SpillDir is released, whether
// the job ended normally, failed or was cancelled. A SpillDir belongs to one job thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "error.h"
#include "file/file_writer.h"

namespace quorvel {

inline constexpr std::size_t kSpillBufferSize = 65'536;
inline constexpr std::size_t kSpillReadBufferSize = 262'144;

class SpillDir {
public:
    SpillDir(SpillDir&& other) noexcept;
    SpillDir& operator=(SpillDir&& other) noexcept;
    SpillDir(const SpillDir&) = delete;
    SpillDir& operator=(const SpillDir&) = delete;
    ~SpillDir();  // release: deletes the recorded files, then the folder when empty

    const std::filesystem::path& path() const { return path_; }
    // Paths of the files made through spill_run, in creation order (a name made twice twice).
    const std::vector<std::filesystem::path>& files() const { return files_; }

private:
    friend IoResult<SpillDir> create_spill_dir(std::string_view name);
    friend IoResult<FileWriter> spill_run(SpillDir& dir, std::string_view name);
    explicit SpillDir(std::filesystem::path path) : path_(std::move(path)) {}
    void release() noexcept;

    std::filesystem::path path_;
    std::vector<std::filesystem::path> files_;
};

// A fresh folder "<pid>-<ns>.<machine>" in the unpacked-copies folder (the parent of
// temp_output_path(name); the name itself is not created), made with all missing parents. The
// folder itself must be new: one that exists already (another run's) is never shared.
IoResult<SpillDir> create_spill_dir(std::string_view name);

// Creates (or empties) the file `name` in the job's folder, records it for the clean-up and
// returns a writer over it with a 64 KiB buffer. The job flushes and closes it itself.
IoResult<FileWriter> spill_run(SpillDir& dir, std::string_view name);

// A spill file read back in order through a buffer (256 KiB unless told). Closed when dropped.
class SpillReader {
public:
    SpillReader(SpillReader&& other) noexcept;
    SpillReader& operator=(SpillReader&& other) noexcept;
    SpillReader(const SpillReader&) = delete;
    SpillReader& operator=(const SpillReader&) = delete;
    ~SpillReader();

    // Fills `out` as far as the file goes: the number of bytes read, fewer than asked only at
    // the end of the file.
    IoResult<std::size_t> read(std::span<std::uint8_t> out);

    // Reads on from byte `offset` of the file.
    IoStatus seek(std::uint64_t offset);

private:
    friend IoResult<SpillReader> spill_file_path(const SpillDir& dir, std::string_view name, std::size_t buffer_size);
    SpillReader(int fd, std::size_t buffer_size) : fd_(fd), buffer_(std::max<std::size_t>(buffer_size, 1)) {}
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
};

// Opens the existing file `name` of the folder for reading (not added to the spill set), read
// through a buffer of `buffer_size` bytes (smaller when many are open at once).
IoResult<SpillReader> spill_file_path(const SpillDir& dir, std::string_view name,
                                      std::size_t buffer_size = kSpillReadBufferSize);

// Opens prefix-00 … for the numbers [start, end) (two digits), in order; at the first failure
// the readers opened so far are closed and that error is returned.
IoResult<std::vector<SpillReader>> table_diff_partition(const SpillDir& dir, std::string_view prefix,
                                                        std::uint32_t start, std::uint32_t end);

// A run record: the length of `bytes` as 4 little-endian bytes, then the bytes.
IoStatus write_run_record(FileWriter& writer, std::string_view bytes);

}  // namespace quorvel
