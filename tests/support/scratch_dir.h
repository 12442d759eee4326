// A private folder for one test: made empty on creation, removed with everything in it when the
// test ends, with small helpers to write and read whole files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

class ScratchDir {
public:
    // A folder under the test temporary folder named after `label`, the process and the test.
    explicit ScratchDir(const std::string& label);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes `bytes` to `name` inside the folder and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;
    // The names of the folder's entries, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

}  // namespace quorvel::test
