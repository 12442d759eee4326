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

// Makes `folder` refuse new files for this process while it lives: a read-only folder, or for
// root (who ignores permissions) an immutable one. `locked()` is false when root cannot make it
// immutable here; the folder is writable again afterwards either way.
class LockedFolder {
public:
    explicit LockedFolder(std::filesystem::path folder);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool locked() const { return locked_; }

private:
    std::filesystem::path folder_;
    bool root_;
    bool locked_;
};

// The regular files anywhere under `folder` (none when it cannot be read).
std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder);

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

}  // namespace quorvel::test
