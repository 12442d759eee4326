#include "jobs.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "fatal.h"
#include "jobs/task_list.h"

namespace quorvel {
namespace {

// Never destroyed: detached workers may still end (and unregister) while the process exits.
std::mutex& names_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<std::string>& running_names() {
    static auto& names = *new std::vector<std::string>;
    return names;
}
thread_local std::string t_thread_name;

struct RunningName {
    std::string name;
    explicit RunningName(std::string n) : name(std::move(n)) {
        std::lock_guard lock(names_mutex());
        running_names().push_back(name);
    }
    ~RunningName() {
        std::lock_guard lock(names_mutex());
        auto& names = running_names();
        auto it = std::find(names.begin(), names.end(), name);
        if (it != names.end()) names.erase(it);
    }
};

}  // namespace

double ProgressPair::fraction() const { return progress_fraction(done.get(), total.get()); }

void set_current_thread_name(std::string_view name) {
    t_thread_name.assign(name);
    // Linux refuses names longer than 15 bytes with ERANGE, so cut them here.
    std::string os_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), os_name.c_str());
}

std::string current_thread_name() { return t_thread_name; }

std::vector<std::string> running_worker_names() {
    std::lock_guard lock(names_mutex());
    return running_names();
}

namespace {

// Runs `body` under `name` on a new thread. Anything the body throws stays in that thread and
// is recorded in `failed` when given. Throws std::system_error when the system refuses.
std::thread start_named_thread(std::string name, std::function<void()> body, std::atomic<bool>* failed) {
    return std::thread([name = std::move(name), body = std::move(body), failed]() mutable {
        // An engine's own helper thread (an empty name) keeps the name it inherits and is not listed.
        std::optional<RunningName> registered;
        if (!name.empty()) {
            set_current_thread_name(name);
            registered.emplace(name);
        }
        try {
            body();
        } catch (...) {
            if (failed) failed->store(true, std::memory_order_release);
        }
    });
}

}  // namespace

void spawn_worker(std::string_view name, std::function<void()> body) {
    if (!try_spawn_worker(name, std::move(body))) fatal("failed to spawn worker thread");
}

bool try_spawn_worker(std::string_view name, std::function<void()> body) {
    try {
        start_named_thread(std::string(name), std::move(body), nullptr).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

ScopedWorker::~ScopedWorker() {
    if (thread_.joinable()) thread_.join();
}

bool ScopedWorker::join() {
    if (!thread_.joinable()) return !(failed_ && failed_->load(std::memory_order_acquire));
    thread_.join();
    return !failed_->load(std::memory_order_acquire);
}

std::optional<ScopedWorker> try_spawn_scoped_worker(std::string_view name, std::function<void()> body) {
    ScopedWorker worker;
    worker.failed_ = std::make_unique<std::atomic<bool>>(false);
    try {
        worker.thread_ = start_named_thread(std::string(name), std::move(body), worker.failed_.get());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return worker;
}

}  // namespace quorvel
