#include "cli/interrupt_cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "decompress/unpacked.h"
#include "file/file_set.h"
#include "file/leftovers.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Registry {
    std::mutex mutex;
    std::vector<fs::path> paths;
    // Off in the window, which never installs the handlers: nothing would ever read the list.
    std::atomic<bool> active{false};
};

Registry& registry() {
    static Registry r;
    return r;
}

// Written by the handler, read by the waiting thread: a write to a pipe is one of the few things
// a signal handler may do.
int g_wake[2] = {-1, -1};

extern "C" void on_ending_signal(int signal_number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    (void)!::write(g_wake[1], &byte, 1);
    errno = saved;
}

// This process's copy and spill folders are named by its owner stamp "<pid>-<ns>.<machine>" in
// the unpacked-copies folder (a process of another pid namespace may have the same pid).
// Returns whether one of them is still there.
bool is_own_copy_folder(std::string_view name) {
    const auto owner = parse_owner_stamp(name);
    return owner && owner->pid == static_cast<long>(::getpid()) && owner->machine == this_machine_tag();
}

bool remove_own_copy_folders(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    bool left = false;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        std::error_code entry_ec;
        if (!is_own_copy_folder(name) || !fs::is_directory(entry.symlink_status(entry_ec))) continue;
        fs::remove_all(entry.path(), entry_ec);
        left = left || fs::exists(fs::symlink_status(entry.path(), entry_ec));
    }
    return left;
}

bool remove_registered(const std::vector<fs::path>& paths) {
    bool left = false;
    for (const fs::path& path : paths) {
        std::error_code ec;
        fs::remove_all(path, ec);
        left = left || fs::exists(fs::symlink_status(path, ec));
    }
    return left;
}

[[noreturn]] void clean_up_and_end(int signal_number) {
    // First, so that a split stops writing parts at once: the sets being written or moved into
    // place are undone, and their writers wait for good.
    undo_own_sets_for_good();
    // Never unlocked: a path registered from now on is never created.
    registry().mutex.lock();
    // The command's threads run on meanwhile: a spill run or copy folder made during a sweep
    // makes its folder's removal fail, so sweep again until nothing of ours is left.
    for (int sweep = 0; sweep < 200; ++sweep) {
        bool left = remove_registered(registry().paths);
        left = remove_own_copy_folders(unpacked_folder()) || left;
        if (unpacked_folder() != default_unpacked_folder())
            left = remove_own_copy_folders(default_unpacked_folder()) || left;
        if (!left) break;
    }

    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

void wait_for_signal() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(g_wake[0], &byte, 1);
        if (n == 1) clean_up_and_end(byte);
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

// What the process does before its first temporary (set once, before the command runs).
std::function<void()>& first_temporary_work() {
    static std::function<void()> work;
    return work;
}

void start_handlers() {
    if (auto& work = first_temporary_work()) work();
    if (::pipe2(g_wake, O_CLOEXEC) != 0) return;
    // Any thread may run the handler; it only writes the byte that wakes this one.
    std::thread(wait_for_signal).detach();
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kCleanedSignals) {
        struct sigaction before {};
        sigaction(s, nullptr, &before);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

// Starts the handlers the first time a temporary is about to exist; every caller returns
// after they are in place.
void arm() {
    static std::once_flag once;
    std::call_once(once, start_handlers);
}

}  // namespace

void install_interrupt_cleanup(std::function<void()> first_temporary) {
    static std::once_flag once;
    std::call_once(once, [&] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, nullptr);
        first_temporary_work() = std::move(first_temporary);
        registry().active.store(true);
        before_first_temp_folder(arm);
    });
}

void remove_on_interrupt(const fs::path& path) {
    Registry& r = registry();
    if (!r.active.load()) return;
    arm();
    std::lock_guard lock(r.mutex);
    r.paths.push_back(path);
}

void forget_on_interrupt(const fs::path& path) {
    Registry& r = registry();
    if (!r.active.load()) return;
    std::lock_guard lock(r.mutex);
    // From the newest: paths are mostly taken back in the reverse order of their registration
    // (a split's parts), which keeps a long list cheap.
    const auto found = std::find(r.paths.rbegin(), r.paths.rend(), path);
    if (found != r.paths.rend()) r.paths.erase(std::next(found).base());
}

}  // namespace quorvel
