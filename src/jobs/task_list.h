// The rows of the task list that the status bar shows for generic tasks: each row has its
// translated label, its progress pair, its stop flag and an id that is never reused within
// a run. A row exists from its task's start until the task's report is applied.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"

namespace quorvel {

// done / total, at most 1, and 0 while total is 0.
double progress_fraction(std::uint64_t done, std::uint64_t total);

// 100 times the fraction, to the nearest whole number (0 to 100).
int progress_percent(double fraction);

// The text of a task's progress bar: the label, a blank, the percentage and "%".
std::string task_progress_text(std::string_view label, double fraction);

struct TaskEntry {
    std::string label;  // already translated
    ProgressCounter done;
    ProgressCounter total;
    CancelFlag cancel;
    std::uint64_t id = 0;

    double fraction() const { return progress_fraction(done.get(), total.get()); }
    std::string progress_text() const { return task_progress_text(label, fraction()); }
};

// The App's task list: rows in start order and the id counter (0 at construction; the first
// task gets id 1). Only the interface thread touches it.
struct TaskList {
    std::vector<TaskEntry> tasks;
    std::uint64_t next_task_id = 0;
    // Reports, on the task's thread, the end of a task whose body ended by throwing, with what it
    // threw; the App sends that task's end as a failure, so that its row goes and the user hears
    // of it. Without one, such a task's row stays.
    std::function<void(const TaskEntry& entry, std::string_view what)> report_unexpected_end;

    // Takes the next id, creates done = 0, total = 0 and a fresh flag, appends the row and
    // returns a copy of it (its counters and flag are shared with the row).
    TaskEntry add(std::string label);

    // Removes the row with `id` (a finished task); false when there is none.
    bool remove(std::uint64_t id);

    // The row with `id`, or null.
    const TaskEntry* find(std::uint64_t id) const;

    // Sets the stop flag of the row with `id` (its Cancel button); the row stays until the
    // task reports. False when there is no such row.
    bool cancel(std::uint64_t id) const;

    // Sets every row's stop flag (shutdown).
    void cancel_all() const;
};

// Starts a generic task: adds its row to `list`, then runs `body` with a copy of the row on a
// detached worker thread named "task". The body sets `total` when it knows it, advances
// `done`, polls `cancel` and always reports its end (a cancellation included) so that its row
// goes away; a body that throws instead is reported by the list's `report_unexpected_end`.
// Returns the new id.
std::uint64_t start_task(TaskList& list, std::string label, std::function<void(TaskEntry)> body);

}  // namespace quorvel
