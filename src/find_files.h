// Find in files: the engine pieces under searching every file of a folder tree. The walk
// collects the files to search (depth first, no dot-folders, no symbolic links, at most 100,000
// files, returned sorted by path); `glob_match` decides whether a file name passes the name
// patterns; `open_file_for_search` opens one file as a searchable text in its own encoding, or
// says that it is binary; `search_file_text` runs one query over such a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "error.h"
#include "jobs.h"
#include "search/document.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

// The most files one walk collects.
inline constexpr std::size_t kMaxFolderFiles = 100'000;
// Bytes read from the start of a file to detect its encoding and whether it is binary.
inline constexpr std::uint64_t kSearchSampleBytes = 1'048'576;

// The files under `root` whose names pass `patterns` (an empty list passes every file), sorted
// by path: component by component, each compared in code-point order. Subfolders are entered
// only with `recurse` and never when their name begins with "."; symbolic links are skipped
// whether they point to files or folders. A subfolder or entry that cannot be read is skipped;
// when `root` itself cannot be listed the walk fails with that error. The walk stops when the
// cancel flag is set (read once per folder) or `max_files` files were collected, and returns
// what it has. Only regular files are collected (no pipes, sockets or devices).
IoResult<std::vector<std::filesystem::path>> collect_folder_files(const std::filesystem::path& root,
                                                                  const std::vector<std::string>& patterns,
                                                                  bool recurse, const CancelFlag& cancel,
                                                                  std::size_t max_files = kMaxFolderFiles);

// Whether the whole `name` matches the whole `pattern`: "*" any run of characters (also none),
// "?" exactly one character, every other character itself, ASCII letters regardless of case.
// Both are compared as sequences of Unicode characters (invalid UTF-8 bytes as U+FFFD each).
bool glob_match(std::string_view pattern, std::string_view name);

// Whether path `a` sorts before `b` in the walk's order.
bool folder_path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// One file opened for searching: either binary (not to be searched) or a text that reads its
// source directly (a file of at most 1 MiB: holds its bytes), with the encoding measured on the
// first MiB. No line index is built.
struct FileForSearch {
    bool binary = false;
    PieceTree text;       // empty when binary
    EncodingGuess guess;  // measured on the sample
};

// Opens `path` as a byte source, reads its first min(size, 1 MiB) bytes straight from the file
// and detects the encoding and line breaks there; the I/O error of the open or the sample read.
// A regular file of at most 1 MiB is read whole once and kept in memory instead.
IoResult<FileForSearch> open_file_for_search(const std::filesystem::path& path);

// Searches the whole of `text` for `query` on the calling thread, with a matcher built for the
// text's own encoding and the standard search sizes, passing every match to `sink` in order;
// `progress` (may be null) gets the searched length (after a byte-order mark) as total and the
// bytes searched so far as done.
// A query that does not compile for this encoding gives PatternFailed with its message in
// `error`; a failed read gives ReadFailed.
SearchStatus search_file_text(const PieceTree& text, const SearchQuery& query, const CancelFlag& cancel,
                              const ProgressPair* progress, const WindowSink& sink, std::string* error = nullptr,
                              const SearchLimits& limits = {});

}  // namespace quorvel
