// Deleting columns into an output: the cut list of the column deletion (table/delete_columns.h)
// written as the new table into a file or a stream instead of memory, byte for byte what the
// in-memory deletion builds. Kept bytes are taken from the walk's window where they lie in it and
// read from the document otherwise. The command mode's `drop` and the save path's on-disk
// deletion of a large table use it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "table/dialect_types.h"
#include "table/rewrites.h"
#include "table/walk.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

// Copies document bytes [from, to) into `out`, from `window` (document bytes from `window_start`)
// where they lie in it, else read in steps of at most 4 MiB that stop at the window's start.
// Returns the bytes copied; "could not read the document" (and `read_failed` set) or the
// output's error.
IoResult<std::uint64_t> copy_document_range(const PieceTree& tree, std::uint64_t from, std::uint64_t to,
                                            std::string_view window, std::uint64_t window_start, const ByteWriter& out,
                                            std::string& scratch, bool* read_failed = nullptr);

// The table without `columns` (0-based, ascending, no repeats) into `out`.
std::expected<RewriteDone, RewriteFailure> csv_rewrite(const PieceTree& tree, const Dialect& dialect,
                                                       const std::vector<std::uint64_t>& columns, const ByteWriter& out,
                                                       const CancelFlag& cancel, const ProgressPair* progress = nullptr,
                                                       std::uint64_t window = kWalkWindow);

// The command line's `drop`: the columns sorted and each taken once.
std::expected<RewriteDone, RewriteFailure> drop_columns(const PieceTree& tree, const Dialect& dialect,
                                                        std::vector<std::uint64_t> columns, const ByteWriter& out);

// The on-disk deletion: the new table into a temporary file beside `target` (the document's
// file), which replaces it only when everything was written (keeping target.bak when asked).
std::expected<RewriteDone, RewriteFailure> csv_rewrite_file(const PieceTree& tree, const Dialect& dialect,
                                                            const std::vector<std::uint64_t>& columns,
                                                            const std::filesystem::path& target, bool keep_backup,
                                                            const CancelFlag& cancel,
                                                            const ProgressPair* progress = nullptr);

}  // namespace quorvel
