// The streaming line diff: compares an old input A with a new input B of any size in bounded
// memory, walking both forward once. Equal stretches are skipped by comparing raw bytes (or,
// when normalising, keys); at a difference, a window of line keys is read from each side and the
// nearest place where three lines agree again (or the last one or two lines of both inputs)
// becomes the anchor; what lies before it is one change. The result is a sequence of changes in
// input order, not a minimal edit script. Runs on the caller's thread; starts no threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "compare/key_reader.h"
#include "jobs.h"

namespace quorvel {

// One difference. Line numbers count LF bytes: the first deleted line is line line_a + 1 when
// counting from 1. deleted and inserted are never both 0.
struct Change {
    std::uint64_t line_a = 0;   // lines of A before the change
    std::uint64_t deleted = 0;  // lines of A in the change
    std::uint64_t start_a = 0;  // byte range of those lines in A
    std::uint64_t end_a = 0;
    std::uint64_t line_b = 0;
    std::uint64_t inserted = 0;
    std::uint64_t start_b = 0;
    std::uint64_t end_b = 0;
    friend bool operator==(const Change&, const Change&) = default;
};

enum class DiffOutcome : std::uint8_t {
    Finished = 0,   // both inputs fully compared
    Stopped = 1,    // the change action asked to stop
    Cancelled = 2,
    ReadFailed = 3,
};

// Called with each change in input order; answers true to go on, false to stop.
using ChangeAction = std::function<bool(const Change&)>;

DiffOutcome compare_streams(const DiffInput& a, const DiffInput& b, const CompareOptions& options,
                            const CancelFlag& cancel, const ProgressPair* progress, const ChangeAction& action,
                            const DiffSizes& sizes = {});

// Keys from the reader's position while fewer than the window's keys are collected and their raw
// lengths add up to less than its byte limit (the crossing key stays). None on a failed read.
std::optional<std::vector<LineKey>> read_key_window(KeyReader& reader, const DiffSizes& sizes = {});

// The anchor (i, j) with the smallest i + j, then the smallest i: three consecutive equal keys,
// or the last one or two keys of both windows when both reach the ends of their inputs. With
// both at their ends and no anchor, (size of ka, size of kb). None otherwise.
std::optional<std::pair<std::size_t, std::size_t>> find_anchor(const std::vector<LineKey>& ka,
                                                               const std::vector<LineKey>& kb, bool a_at_end,
                                                               bool b_at_end);

// Number of LF bytes in `bytes`, counted with 16-byte vector compares.
std::uint64_t count_lf(const std::uint8_t* bytes, std::size_t size);

}  // namespace quorvel
