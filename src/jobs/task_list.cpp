/*
 * Keeps the rows of running tasks and turns their counters into a percentage. start_task adds a
 * row and hands a copy to a worker thread; the copy shares counters and flag with the row, so
 * progress and cancellation pass between the two without the worker touching the list.
 */
#include "jobs/task_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "jobs/thread_names.h"

namespace quorvel {

double progress_fraction(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0.0;
    const double f = static_cast<double>(done) / static_cast<double>(total);
    return f > 1.0 ? 1.0 : f;
}

int progress_percent(double fraction) {
    if (!(fraction > 0.0)) return 0;  // also catches NaN
    if (fraction >= 1.0) return 100;
    // Halves round away from zero: 1 of 8 is 0.125, shown as 13. From 0.995 up this already gives
    // 100, before the task is complete.
    return static_cast<int>(std::lround(fraction * 100.0));
}

std::string task_progress_text(std::string_view label, double fraction) {
    return fmt::format("{} {}%", label, progress_percent(fraction));
}

TaskEntry TaskList::add(std::string label) {
    ++next_task_id;
    TaskEntry entry{std::move(label), ProgressCounter(0), ProgressCounter(0), CancelFlag(), next_task_id};
    tasks.push_back(entry);
    return entry;
}

bool TaskList::remove(std::uint64_t id) {
    auto it = std::find_if(tasks.begin(), tasks.end(), [id](const TaskEntry& e) { return e.id == id; });
    if (it == tasks.end()) return false;
    tasks.erase(it);
    return true;
}

const TaskEntry* TaskList::find(std::uint64_t id) const {
    auto it = std::find_if(tasks.begin(), tasks.end(), [id](const TaskEntry& e) { return e.id == id; });
    // Points into the vector, so a later add or remove can invalidate it.
    return it == tasks.end() ? nullptr : &*it;
}

bool TaskList::cancel(std::uint64_t id) const {
    const TaskEntry* entry = find(id);
    if (!entry) return false;
    entry->cancel.set();
    return true;
}

void TaskList::cancel_all() const {
    for (const TaskEntry& e : tasks) e.cancel.set();
}

std::uint64_t start_task(TaskList& list, std::string label, std::function<void(TaskEntry)> body) {
    TaskEntry entry = list.add(std::move(label));
    // Read before the entry is moved into the thread's closure. The report function is copied
    // there too, so replacing it in the list later does not affect a task already started.
    const std::uint64_t id = entry.id;
    spawn_worker(thread_names::task, [entry = std::move(entry), body = std::move(body),
                                       report = list.report_unexpected_end]() mutable {
        try {
            // Passes a copy, which leaves this entry intact for the report if the body throws.
            body(entry);
        } catch (const std::exception& e) {
            if (report) report(entry, e.what());
        } catch (...) {
            if (report) report(entry, "unknown error");
        }
    });
    return id;
}

}  // namespace quorvel
