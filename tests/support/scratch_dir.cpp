/*
 * Creates and clears per-test folders, writes, reads and lists files in them, and blocks writing
 * to a folder for a while. A LockedFolder inside a ScratchDir has to be destroyed first, because
 * an immutable folder cannot be emptied.
 */
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/run_tool.h"

namespace quorvel::test {
namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& label) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "quorvel-" + label + "-" + std::to_string(::getpid());
    // Outside a running test there is no info, and the name ends with the process id.
    if (info) name += std::string("-") + info->test_suite_name() + "-" + info->name();
    // Parameterized tests have slashes in their names, which would nest folders: "Suite/0" becomes
    // "Suite_0".
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = fs::path(::testing::TempDir()) / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Gives the owner access back to the top folder, or a test that took it away would leave the
    // folder behind. The error code keeps the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path ScratchDir::write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

std::vector<std::string> ScratchDir::names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

LockedFolder::LockedFolder(fs::path folder) : folder_(std::move(folder)), root_(::geteuid() == 0) {
    locked_ = root_ ? run_tool({"chattr", "+i", folder_.string()}).exit_code == 0 : ::chmod(folder_.c_str(), 0555) == 0;
}

LockedFolder::~LockedFolder() {
    if (root_) (void)run_tool({"chattr", "-i", folder_.string()});
    ::chmod(folder_.c_str(), 0755);
}

std::vector<fs::path> files_under(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    // An unreadable start folder gives the end iterator; a later error stops the walk and keeps
    // what was found.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) found.push_back(it->path());
    }
    return found;
}

}  // namespace quorvel::test
