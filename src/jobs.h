// The job machinery every engine reports through: a job's stop flag, its progress counters,
// the repaint notifier, and the one spawner that starts named worker threads.
// Beside it: jobs/task_list.h (status-bar task rows), jobs/job_slot.h (a tool window's shared
// result), jobs/channel.h (the worker-message channel), jobs/progress_reader.h (cancellable,
// counted stream reads), jobs/tool_job.h (the owner's side of a tool-window job) and
// jobs/thread_names.h (the fixed thread names).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel {

// A shared stop flag of one job. Copies share the flag; it starts clear and is never cleared
// again once set. Engines only read it.
class CancelFlag {
public:
    CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    bool is_set() const { return flag_->load(std::memory_order_relaxed); }
    void set() const { flag_->store(true, std::memory_order_relaxed); }
    bool same_as(const CancelFlag& other) const { return flag_ == other.flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// A shared atomic u64 that the interface reads every frame. Copies share the counter.
class ProgressCounter {
public:
    ProgressCounter() : value_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}
    explicit ProgressCounter(std::uint64_t v) : value_(std::make_shared<std::atomic<std::uint64_t>>(v)) {}
    std::uint64_t get() const { return value_->load(std::memory_order_relaxed); }
    void store(std::uint64_t v) const { value_->store(v, std::memory_order_relaxed); }
    void add(std::uint64_t n) const { value_->fetch_add(n, std::memory_order_relaxed); }
    bool same_as(const ProgressCounter& other) const { return value_ == other.value_; }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> value_;
};

// Progress is always a pair: done (advanced by the job) and total (what it expects).
struct ProgressPair {
    ProgressCounter done;
    ProgressCounter total;

    static ProgressPair new_pair(std::uint64_t total) { return {ProgressCounter(0), ProgressCounter(total)}; }
    // done / total, at most 1, and 0 while total is 0.
    double fraction() const;
};

// Asks the window for a new frame; may be called from any thread. An empty notifier does nothing.
using RepaintNotifier = std::function<void()>;

inline void notify(const RepaintNotifier& n) {
    if (n) n();
}

// Starts a detached, named worker thread running `body`. The OS name is cut to the 15 bytes
// Linux allows; the full name is kept in the registry below. An empty name starts one of an
// engine's own helper threads, which carry no name and are not listed. Anything the body throws
// ends only that thread. A refused thread ends the program with "failed to spawn worker thread".
void spawn_worker(std::string_view name, std::function<void()> body);

// As spawn_worker, but a refused thread is the caller's to handle: answers false instead of
// ending the program (standard input capture, the notification thread).
bool try_spawn_worker(std::string_view name, std::function<void()> body);

// A named thread that its starter joins before leaving the scope that started it (the
// parallel search workers). Destroying a joinable one joins it.
class ScopedWorker {
public:
    ScopedWorker(ScopedWorker&&) noexcept = default;
    ScopedWorker& operator=(ScopedWorker&&) = delete;
    ScopedWorker(const ScopedWorker&) = delete;
    ScopedWorker& operator=(const ScopedWorker&) = delete;
    ~ScopedWorker();

    // Waits for the body; true when it returned, false when it ended by throwing.
    bool join();
    bool joinable() const { return thread_.joinable(); }

private:
    friend std::optional<ScopedWorker> try_spawn_scoped_worker(std::string_view, std::function<void()>);
    ScopedWorker() = default;

    std::thread thread_;
    std::unique_ptr<std::atomic<bool>> failed_;
};

// Starts a joinable named thread; none when the system refuses it (the caller then decides:
// the parallel search stops spawning and carries on with the threads it has).
std::optional<ScopedWorker> try_spawn_scoped_worker(std::string_view name, std::function<void()> body);

// Names the calling thread (OS name cut to 15 bytes, full name registered for this thread).
void set_current_thread_name(std::string_view name);
// The full name of the calling thread as set above, or "" when it was never named.
std::string current_thread_name();

// Threads currently running under a full name given through the spawner (test and status aid).
std::vector<std::string> running_worker_names();

}  // namespace quorvel
