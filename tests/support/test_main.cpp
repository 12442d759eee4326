// The entry of every test program: like a program entry, it reads the engine settings from the
// environment once (so `QUORVEL_FORCE_CHUNKED=1 ctest` runs the suite on the chunked reader),
// then runs the tests. Tests that need other settings install them for their own scope.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "decompress/unpacked.h"
#include "file/leftovers.h"
#include "settings.h"

namespace {

// Cases copy remote files and standard input into the user's real unpacked-copies folder, as
// the program does, and a program leaves its copies of that kind to the aged cleanup of a
// window started days later. Every case runs as a process of its own, so a test run would leave
// dozens of dead folders there each time, and every later start of either program reads that
// folder. Only what this process made goes: its "<pid>-remote-<n>" and "<pid>-stdin" folders
// and the copy folders stamped with its pid on this machine.
void remove_own_copy_folders() {
    const std::filesystem::path folder = quorvel::default_unpacked_folder();
    const std::string pid = std::to_string(::getpid());
    std::vector<std::string> own;
    quorvel::for_each_folder_name(folder, [&](std::string_view name) {
        const auto owner = quorvel::parse_owner_stamp(name);
        const bool stamped_here = owner && owner->pid == ::getpid() && owner->machine &&
                                  *owner->machine == quorvel::this_machine_tag();
        if (stamped_here || name == pid + "-stdin" || name.starts_with(pid + "-remote-")) own.emplace_back(name);
    });
    for (const std::string& name : own) {
        std::error_code ec;
        std::filesystem::remove_all(folder / name, ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    remove_own_copy_folders();
    return status;
}
