/*
 * Starts an Xvfb process in a private runtime folder and learns from a pipe which display number
 * it took. The folder is made first because the server's log goes there, and the number is read
 * before the object is handed out, so a display that start() returns has a name. environment()
 * turns that name and folder into variables, which run_on_display() passes to run_child. On
 * destruction the server is stopped before its folder is removed.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel::test {

namespace fs = std::filesystem;

namespace {

// The display number Xvfb writes to its -displayfd descriptor, read until the line ends.
std::string read_display_number(int fd, std::chrono::milliseconds timeout) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A read may bring only part of the line, so bytes are gathered until the last one is a
    // newline. The deadline is fixed once and each poll gets what is left of it, so interruptions
    // and short reads do not prolong the wait. A timeout, an error or an early end of the pipe
    // gives an empty string.
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return "";
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        number.append(buf, static_cast<std::size_t>(n));
    }
    number.pop_back();
    return number;
}

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(std::string& error) {
    if (!tool_available("Xvfb")) {
        error = "Xvfb is not installed (Debian package xvfb)";
        return nullptr;
    }
    // From here on an early return destroys the object, whose destructor copes with a missing
    // server and an empty folder path.
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay());
    std::string pattern = (fs::path(::testing::TempDir()) / "quorvel-xvfb-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "no private folder for the display";
        return nullptr;
    }
    display->runtime_dir_ = pattern;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "no pipe for the display number";
        return nullptr;
    }
    // Above the child's standard descriptors, so that handing it on as 3 always clears close-on-exec.
    const int write_end = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    ChildOptions options;
    options.stderr_file = display->runtime_dir_ / "xvfb.log";
    options.descriptors = {{write_end, 3}};
    display->server_ = ChildProcess::start(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"}, options);
    ::close(write_end);
    // The parent's write end is already closed, so a server that dies early ends the read at once
    // instead of using up the timeout.
    const std::string number = display->server_ ? read_display_number(fds[0], patient(std::chrono::seconds(20))) : "";
    ::close(fds[0]);
    if (number.empty()) {
        error = "Xvfb did not start: " + read_file(display->runtime_dir_ / "xvfb.log");
        return nullptr;
    }
    display->name_ = ":" + number;
    return display;
}

VirtualDisplay::~VirtualDisplay() {
    if (server_) {
        server_->signal(SIGTERM);
        if (!server_->wait_for(std::chrono::seconds(5))) server_.reset();  // killed
    }
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    if (!runtime_dir_.empty()) fs::remove_all(runtime_dir_, ignored);
}

EnvironmentChanges VirtualDisplay::environment() const {
    return {{"DISPLAY", name_},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"XDG_RUNTIME_DIR", runtime_dir_.string()}};
}

ChildRun run_on_display(const VirtualDisplay& display, const std::vector<std::string>& argv,
                        std::chrono::milliseconds timeout) {
    return run_child(argv, display.environment(), timeout);
}

}  // namespace quorvel::test
