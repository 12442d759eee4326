// The fixed names of the program's worker threads, one per kind of job, and how each kind is
// started. A thread started for one of these jobs bears exactly its name here; threads that an
// engine starts for its own use carry none, except the parallel search workers "search-N".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// Names to pass to spawn_worker. `search_prefix` is followed by the worker's number (see
// search_thread_name).
namespace thread_names {
inline constexpr std::string_view open = "open";
inline constexpr std::string_view indexer = "indexer";
inline constexpr std::string_view watch = "watch";
inline constexpr std::string_view reload = "reload";
inline constexpr std::string_view save = "save";
inline constexpr std::string_view finalize = "finalize";
inline constexpr std::string_view journal = "journal";
inline constexpr std::string_view copy = "copy";
inline constexpr std::string_view trash = "trash";
inline constexpr std::string_view remove_unpacked = "remove-unpacked";
inline constexpr std::string_view cleanup_unpacked = "cleanup-unpacked";
inline constexpr std::string_view undo_sets = "undo-sets";
inline constexpr std::string_view save_state = "save-state";
inline constexpr std::string_view stdin = "stdin";
inline constexpr std::string_view instance = "instance";
inline constexpr std::string_view shell = "shell";
inline constexpr std::string_view chunk_loader = "chunk-loader";
inline constexpr std::string_view sample_log = "sample-log";
inline constexpr std::string_view find_all = "find-all";
inline constexpr std::string_view find_next = "find-next";
inline constexpr std::string_view find_all_server = "find-all-server";
inline constexpr std::string_view find_next_server = "find-next-server";
inline constexpr std::string_view search_prefix = "search-";
inline constexpr std::string_view filter = "filter";
inline constexpr std::string_view collect_lines = "collect-lines";
inline constexpr std::string_view copy_lines = "copy-lines";
inline constexpr std::string_view replace_collect = "replace-collect";
inline constexpr std::string_view replace_preview = "replace-preview";
inline constexpr std::string_view text_op = "text-op";
inline constexpr std::string_view find_in_files = "find-in-files";
inline constexpr std::string_view list_files = "list-files";
inline constexpr std::string_view next_occurrence = "next-occurrence";
inline constexpr std::string_view match_bracket = "match-bracket";
inline constexpr std::string_view fold = "fold";
inline constexpr std::string_view fold_all = "fold-all";
inline constexpr std::string_view next_level = "next-level";
inline constexpr std::string_view symbols = "symbols";
inline constexpr std::string_view hl_index = "hl-index";
inline constexpr std::string_view csv_records = "csv-records";
inline constexpr std::string_view csv_rewrite = "csv-rewrite";
inline constexpr std::string_view delete_columns = "delete-columns";
inline constexpr std::string_view column_chart = "column-chart";
inline constexpr std::string_view check_rows = "check-rows";
inline constexpr std::string_view json_path = "json-path";
inline constexpr std::string_view json_children = "json-children";
inline constexpr std::string_view json_checkpoints = "json-checkpoints";
inline constexpr std::string_view check_json = "check-json";
inline constexpr std::string_view json_diff = "json-diff";
inline constexpr std::string_view sql_dump = "sql-dump";
inline constexpr std::string_view goto_time = "goto-time";
inline constexpr std::string_view link_time = "link-time";
inline constexpr std::string_view time_all_tabs = "time-all-tabs";
inline constexpr std::string_view time_range = "time-range";
inline constexpr std::string_view gaps = "gaps";
inline constexpr std::string_view timeline = "timeline";
inline constexpr std::string_view patterns = "patterns";
inline constexpr std::string_view log_report = "log-report";
inline constexpr std::string_view log_sources = "log-sources";
inline constexpr std::string_view log_follow = "log-follow";
inline constexpr std::string_view log_read_cancel = "log-read-cancel";
inline constexpr std::string_view alerts = "alerts";
inline constexpr std::string_view notify_icon = "notify-icon";
inline constexpr std::string_view desktop_theme = "desktop-theme";
inline constexpr std::string_view remote_open = "remote-open";
inline constexpr std::string_view remote_follow = "remote-follow";
inline constexpr std::string_view diff = "diff";
inline constexpr std::string_view only_in = "only-in";
inline constexpr std::string_view properties = "properties";
inline constexpr std::string_view sha256 = "sha256";
inline constexpr std::string_view list_folder = "list-folder";
inline constexpr std::string_view update_download = "update-download";
inline constexpr std::string_view task = "task";
}  // namespace thread_names

enum class ThreadGroup : std::uint8_t {
    DocumentsAndFiles,
    SearchAndText,
    Tables,
    JsonXmlSql,
    LogsAndTimes,
    Remote,
    ComparisonPanelsUpdates,
    Tasks,
};

// How a kind of thread is started, and what a refusal of the system does.
enum class ThreadStarter : std::uint8_t {
    SpawnWorker,            // spawn_worker: a refusal ends the program
    OwnCodeFatal,           // its own code, same naming and the same fatal refusal
    OwnCodeHandlesRefusal,  // its own code (try_spawn_worker), which handles a refusal itself
    ParallelSearch,         // scoped, joined workers of the parallel search; a refusal stops spawning
};

struct WorkerThreadKind {
    std::string_view name;  // "search-{i}" stands for "search-0", "search-1", ...
    ThreadGroup group;
    ThreadStarter starter;
};

inline constexpr std::size_t kWorkerThreadKindCount = 72;

// Every kind, grouped by the work it does.
std::span<const WorkerThreadKind, kWorkerThreadKindCount> worker_thread_kinds();

// The name of parallel search worker `index`: "search-" and the number counted from 0.
std::string search_thread_name(std::size_t index);

// The kind a full thread name belongs to ("search-3" belongs to "search-{i}"), or null.
const WorkerThreadKind* find_worker_thread_kind(std::string_view name);

}  // namespace quorvel
