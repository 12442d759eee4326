#include "spill.h"

#include <unistd.h>

#include "decompress/unpacked.h"

namespace quorvel {
namespace fs = std::filesystem;

SpillDir::SpillDir(SpillDir&& other) noexcept : path_(std::move(other.path_)), files_(std::move(other.files_)) {
    other.path_.clear();
    other.files_.clear();
}

SpillDir& SpillDir::operator=(SpillDir&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        files_ = std::move(other.files_);
        other.path_.clear();
        other.files_.clear();
    }
    return *this;
}

SpillDir::~SpillDir() { release(); }

void SpillDir::release() noexcept {
    if (path_.empty()) return;
    // Errors are ignored: this also runs while a failure or a cancellation unwinds.
    for (const fs::path& file : files_) ::unlink(file.c_str());
    ::rmdir(path_.c_str());
    path_.clear();
    files_.clear();
}

IoResult<SpillDir> create_spill_dir(std::string_view name) {
    const fs::path output = temp_output_path(fs::path(name));
    if (auto made = create_temp_output_folder(output); !made) return io_fail(made.error());
    return SpillDir(output.parent_path());
}

IoResult<FileWriter> spill_run(SpillDir& dir, std::string_view name) {
    const fs::path file = dir.path_ / fs::path(name);
    // A file of the same name from an earlier run of this job is replaced by an empty one.
    ::unlink(file.c_str());
    auto writer = FileWriter::create_new(file, kSpillBufferSize);
    if (!writer) return writer;
    dir.files_.push_back(file);
    return writer;
}

}  // namespace quorvel
