// Table checks: the rows of a table that a consumer would stumble over (another number of
// fields than the table has, quotes in the wrong place, control characters, text in columns that
// should hold numbers, rows too long to check), each reported with its first problem and its
// byte range. One pass through the record walk; rows are read only up to 64 KiB, and nothing is
// kept per row but the problems found (at most 1,000,000).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "jobs/job_slot.h"
#include "table/dialect_types.h"
#include "table/walk.h"

namespace quorvel {

class PieceTree;

inline constexpr std::uint64_t kCheckRowLimit = 65'536;
inline constexpr std::size_t kCheckProblemLimit = 1'000'000;
inline constexpr std::size_t kExpectedCountRecords = 1'000;

enum class RowProblemKind : std::uint8_t { Fields = 0, StrayQuote = 1, Unclosed = 2, Control = 3, NotNumber = 4, Huge = 5 };

struct RowProblem {
    RowProblemKind kind = RowProblemKind::Fields;
    std::uint64_t got = 0;   // Fields
    std::uint64_t want = 0;  // Fields
    std::uint64_t col = 0;   // StrayQuote, Unclosed, Control, NotNumber (from 0)
    friend bool operator==(const RowProblem&, const RowProblem&) = default;
};

// The text shown for a problem ("4 fields instead of 3", "column 2: a stray quote", ...).
std::string problem_text(const RowProblem& problem);

struct ProblemRow {
    RowProblem problem;
    std::uint64_t row_start = 0;
    std::uint64_t row_end = 0;  // after the record's line break, never past the text
    friend bool operator==(const ProblemRow&, const ProblemRow&) = default;
};

struct TableCheckReport {
    std::vector<ProblemRow> bad_rows;  // in document order
    std::uint64_t records = 0;
    std::optional<std::uint64_t> expected;
    bool truncated = false;
    friend bool operator==(const TableCheckReport&, const TableCheckReport&) = default;
};

struct CheckOptions {
    Dialect dialect;
    bool header = false;
    std::vector<std::uint64_t> number_columns;  // 0-based
};

// Hands problems to the problems panel while the check runs, at most once per `interval`.
struct CheckPublisher {
    std::vector<ProblemRow> pending;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration interval = std::chrono::milliseconds(100);
    JobSlot<std::vector<ProblemRow>> slot;
    RepaintNotifier repaint;
};

enum class CheckFailureKind : std::uint8_t { Cancelled, ReadFailed };

struct CheckFailure {
    CheckFailureKind kind;
    std::string message;  // "Could not read the document"; empty when cancelled
};

inline constexpr std::string_view kCheckReadFailed = "Could not read the document";

// The field count every record should have: the first record's with a header, else the most
// frequent among the first 1,000 (ties to the larger); none for an empty table or a failed read.
std::optional<std::uint64_t> expected_field_count(const PieceTree& tree, const Dialect& dialect, bool header,
                                                  const CancelFlag& cancel);

// The walk with the record check over the whole table, filling `report` (whose `expected` the
// caller set) and handing problems to `publisher` when given.
WalkOutcome table_problems_scan(const PieceTree& tree, const CheckOptions& options, const CancelFlag& cancel,
                                const ProgressPair* progress, TableCheckReport& report, bool& read_failed,
                                CheckPublisher* publisher = nullptr, std::uint64_t window = kWalkWindow);

// The whole check, as the command line runs it.
std::expected<TableCheckReport, CheckFailure> validate_table(const PieceTree& tree, const CheckOptions& options,
                                                             const CancelFlag& cancel,
                                                             const ProgressPair* progress = nullptr,
                                                             std::uint64_t window = kWalkWindow);

}  // namespace quorvel
