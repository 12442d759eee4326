// Spill files: a job whose working data can outgrow memory (external sort, set differences,
// table comparison) gets one private folder for its intermediate files. Every file made
// through spill_run is deleted, and then the folder, when the SpillDir is released, whether
// the job ended normally, failed or was cancelled. A SpillDir belongs to one job thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "error.h"
#include "file/file_writer.h"

namespace quorvel {

inline constexpr std::size_t kSpillBufferSize = 65'536;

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

// A fresh folder "<pid>-<ns>" in the unpacked-copies folder (the parent of
// temp_output_path(name); the name itself is not created), made with all missing parents.
IoResult<SpillDir> create_spill_dir(std::string_view name);

// Creates (or empties) the file `name` in the job's folder, records it for the clean-up and
// returns a writer over it with a 64 KiB buffer. The job flushes and closes it itself.
IoResult<FileWriter> spill_run(SpillDir& dir, std::string_view name);

}  // namespace quorvel
