// A window started outside a desktop session (no session bus address, no bus in its runtime
// folder), on a display no window has used, starts no session bus, whichever library of it asks:
// libdbus would launch `dbus-launch --autolaunch`, which leaves a `dbus-daemon` behind. Seen from
// outside: no process with the window's HOME runs beside it or after it, and a `dbus-launch` put
// first on its PATH (where libdbus looks when the system has none) is never run.
#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_window.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The processes whose environment holds `entry` ("HOME=/some/folder").
std::vector<pid_t> processes_with(const std::string& entry) {
    std::vector<pid_t> found;
    const std::string nul(1, '\0');
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* e = ::readdir(proc)) {
        const std::string name = e->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The entries, each ended by a NUL; one more in front makes every entry's start a match.
        std::ifstream in("/proc/" + name + "/environ", std::ios::binary);
        const std::string environment = nul + std::string(std::istreambuf_iterator<char>(in), {});
        if (environment.find(nul + entry + nul) != std::string::npos) found.push_back(pid_t(std::stol(name)));
    }
    ::closedir(proc);
    return found;
}

std::string listed(const std::vector<pid_t>& pids) {
    std::string text;
    for (const pid_t p : pids) {
        std::ifstream in("/proc/" + std::to_string(p) + "/cmdline", std::ios::binary);
        std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char& c : command) c = c == '\0' ? ' ' : c;
        text += std::to_string(p) + ": " + command + "\n";
    }
    return text;
}

class SessionBusWindowTest : public ProgramWindowTest {
protected:
    void SetUp() override {
        // This test's own window (the fixture opens one) must not launch a bus on the display
        // either: the program's launch would then find that bus and start nothing itself.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
        removed_from_program = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"};
        ProgramWindowTest::SetUp();
    }
};

TEST_F(SessionBusWindowTest, AWindowWithoutASessionBusStartsNone) {
    const fs::path home = dir / "home";
    const fs::path runtime = dir / "runtime";
    const fs::path tools = dir / "tools";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::create_directories(tools);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path launcher = tools / "dbus-launch";
    std::ofstream(launcher) << "#!/bin/sh\necho \"$@\" >> \"$HOME/dbus-launch-ran\"\nexit 1\n";
    fs::permissions(launcher, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path file = dir / "a.txt";
    std::ofstream(file) << "first line\n";
    const char* path = std::getenv("PATH");
    const std::string home_entry = "HOME=" + home.string();

    start({"--new-window", file.string()}, {{"HOME", home.string()},
                                            {"XDG_RUNTIME_DIR", runtime.string()},
                                            {"PATH", tools.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    wait_dump([](const std::string& t) { return has(t, "\tfirst line"); }, "the file shown", 30);
    std::vector<pid_t> beside = processes_with(home_entry);
    std::erase(beside, pid);
    EXPECT_TRUE(beside.empty()) << "running beside the window:\n" << listed(beside);
    stop();

    std::vector<pid_t> left;
    const bool none_left = test::wait_until([&] {
        left = processes_with(home_entry);
        return left.empty();
    }, std::chrono::seconds(10));
    EXPECT_TRUE(none_left) << "left after the window ended:\n" << listed(left);
    EXPECT_FALSE(fs::exists(home / "dbus-launch-ran")) << "dbus-launch was run: " << test::read_file(home / "dbus-launch-ran");
}

}  // namespace
}  // namespace quorvel
