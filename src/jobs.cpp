#include "jobs.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "fatal.h"

namespace quorvel {
namespace {

std::mutex g_names_mutex;
std::vector<std::string>& running_names() {
    static std::vector<std::string> names;
    return names;
}
thread_local std::string t_thread_name;

struct RunningName {
    std::string name;
    explicit RunningName(std::string n) : name(std::move(n)) {
        std::lock_guard lock(g_names_mutex);
        running_names().push_back(name);
    }
    ~RunningName() {
        std::lock_guard lock(g_names_mutex);
        auto& names = running_names();
        auto it = std::find(names.begin(), names.end(), name);
        if (it != names.end()) names.erase(it);
    }
};

}  // namespace

double ProgressPair::fraction() const {
    const std::uint64_t t = total.get();
    if (t == 0) return 0.0;
    const double f = static_cast<double>(done.get()) / static_cast<double>(t);
    return f > 1.0 ? 1.0 : f;
}

void set_current_thread_name(std::string_view name) {
    t_thread_name.assign(name);
    // Linux refuses names longer than 15 bytes with ERANGE, so cut them here.
    std::string os_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), os_name.c_str());
}

std::string current_thread_name() { return t_thread_name; }

std::vector<std::string> running_worker_names() {
    std::lock_guard lock(g_names_mutex);
    return running_names();
}

void spawn_worker(std::string_view name, std::function<void()> body) {
    std::string full(name);
    try {
        std::thread t([full, body = std::move(body)]() mutable {
            set_current_thread_name(full);
            RunningName registered(full);
            try {
                body();
            } catch (...) {
                // A failing job ends its own thread only; nobody joins workers.
            }
        });
        t.detach();
    } catch (const std::system_error&) {
        fatal("failed to spawn worker thread");
    }
}

}  // namespace quorvel
