/*
 * Holds the fixed table that maps each worker thread name to its group of work and the way it is
 * started, and looks names up in it. Ordinary names are found by exact comparison. The numbered
 * search workers share a single row, stored under a pattern: search_thread_name builds their
 * names, and find_worker_thread_kind folds such a name back to the pattern before it scans the
 * table. The data is constant, so lookups need no lock.
 */
#include "jobs/thread_names.h"

#include <array>

namespace quorvel {
namespace {

// The array's size comes from kWorkerThreadKindCount, so a new row needs that count raised with
// it: one row too many does not compile, but one too few does, and leaves a last row with an empty
// name that a lookup of "" would then find. Names are written out here a second time, apart from
// the constants in thread_names, and the compiler does not compare the two; a spelling changed on
// one side only makes the lookup of that thread's name return null.
constexpr std::array<WorkerThreadKind, kWorkerThreadKindCount> kKinds{{
    {"open", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"indexer", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"watch", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"reload", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"save", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"finalize", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"journal", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"copy", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"trash", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"remove-unpacked", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"cleanup-unpacked", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"undo-sets", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"save-state", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"stdin", ThreadGroup::DocumentsAndFiles, ThreadStarter::OwnCodeHandlesRefusal},
    {"instance", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"shell", ThreadGroup::DocumentsAndFiles, ThreadStarter::OwnCodeFatal},
    {"chunk-loader", ThreadGroup::DocumentsAndFiles, ThreadStarter::OwnCodeFatal},
    {"desktop-theme", ThreadGroup::DocumentsAndFiles, ThreadStarter::OwnCodeHandlesRefusal},
    {"sample-log", ThreadGroup::DocumentsAndFiles, ThreadStarter::SpawnWorker},
    {"find-all", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"find-next", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"find-all-server", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"find-next-server", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"search-{i}", ThreadGroup::SearchAndText, ThreadStarter::ParallelSearch},
    {"filter", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"collect-lines", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"copy-lines", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"replace-collect", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"replace-preview", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"text-op", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"find-in-files", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"list-files", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"next-occurrence", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"match-bracket", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"fold", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"fold-all", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"next-level", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"symbols", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"hl-index", ThreadGroup::SearchAndText, ThreadStarter::SpawnWorker},
    {"csv-records", ThreadGroup::Tables, ThreadStarter::SpawnWorker},
    {"csv-rewrite", ThreadGroup::Tables, ThreadStarter::SpawnWorker},
    {"delete-columns", ThreadGroup::Tables, ThreadStarter::SpawnWorker},
    {"column-chart", ThreadGroup::Tables, ThreadStarter::SpawnWorker},
    {"check-rows", ThreadGroup::Tables, ThreadStarter::SpawnWorker},
    {"json-path", ThreadGroup::JsonXmlSql, ThreadStarter::SpawnWorker},
    {"json-children", ThreadGroup::JsonXmlSql, ThreadStarter::SpawnWorker},
    {"json-checkpoints", ThreadGroup::JsonXmlSql, ThreadStarter::SpawnWorker},
    {"check-json", ThreadGroup::JsonXmlSql, ThreadStarter::SpawnWorker},
    {"json-diff", ThreadGroup::JsonXmlSql, ThreadStarter::SpawnWorker},
    {"sql-dump", ThreadGroup::JsonXmlSql, ThreadStarter::SpawnWorker},
    {"goto-time", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"link-time", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"time-all-tabs", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"time-range", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"gaps", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"timeline", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"patterns", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"log-report", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"log-sources", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"log-follow", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"log-read-cancel", ThreadGroup::LogsAndTimes, ThreadStarter::OwnCodeFatal},
    {"alerts", ThreadGroup::LogsAndTimes, ThreadStarter::SpawnWorker},
    {"notify-icon", ThreadGroup::LogsAndTimes, ThreadStarter::OwnCodeHandlesRefusal},
    {"remote-open", ThreadGroup::Remote, ThreadStarter::SpawnWorker},
    {"remote-follow", ThreadGroup::Remote, ThreadStarter::SpawnWorker},
    {"diff", ThreadGroup::ComparisonPanelsUpdates, ThreadStarter::SpawnWorker},
    {"only-in", ThreadGroup::ComparisonPanelsUpdates, ThreadStarter::SpawnWorker},
    {"properties", ThreadGroup::ComparisonPanelsUpdates, ThreadStarter::SpawnWorker},
    {"sha256", ThreadGroup::ComparisonPanelsUpdates, ThreadStarter::SpawnWorker},
    {"list-folder", ThreadGroup::ComparisonPanelsUpdates, ThreadStarter::SpawnWorker},
    {"update-download", ThreadGroup::ComparisonPanelsUpdates, ThreadStarter::SpawnWorker},
    {"task", ThreadGroup::Tasks, ThreadStarter::SpawnWorker},
}};

// Must be spelled exactly like the name in the table's row for the search workers, since the
// lookup compares the two as plain text; otherwise no search worker would be found.
constexpr std::string_view kSearchPattern = "search-{i}";

// Accepts just the names that search_thread_name can produce in form: the prefix, then a decimal
// number. The number's size is not checked, because its value is never needed.
bool is_search_worker_name(std::string_view name) {
    if (!name.starts_with(thread_names::search_prefix)) return false;
    const std::string_view digits = name.substr(thread_names::search_prefix.size());
    // One spelling per number: "search-0" and "search-10" pass, while "search-" and "search-03" do
    // not, as std::to_string writes no leading zeros.
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return false;
    for (char c : digits) {
        // Refuses signs, blanks and letters, so that "search-1a" or "search-{i}" is not taken for
        // a worker. Comparing with the characters themselves keeps the locale out of it.
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// A view of the static table, valid for the whole run. The size is part of the type, so callers
// know the count at compile time.
std::span<const WorkerThreadKind, kWorkerThreadKindCount> worker_thread_kinds() { return kKinds; }

std::string search_thread_name(std::size_t index) {
    // The prefix is a string_view, which has no operator+ with a string here, hence the explicit
    // copy. Index 3 gives "search-3".
    return std::string(thread_names::search_prefix) + std::to_string(index);
}

// The result points into the static table: it stays valid, and the caller must not free it.
const WorkerThreadKind* find_worker_thread_kind(std::string_view name) {
    if (name == kSearchPattern) return nullptr;  // a pattern, never a thread's own name
    // "search-3" becomes "search-{i}" and finds the shared row; "search-03" stays as it is,
    // matches no row and ends in null.
    const std::string_view key = is_search_worker_name(name) ? kSearchPattern : name;
    // A plain scan in table order, where the first equal name wins; names must therefore stay
    // unique, or the later row would never be found.
    for (const WorkerThreadKind& kind : kKinds) {
        if (kind.name == key) return &kind;
    }
    return nullptr;
}

}  // namespace quorvel
