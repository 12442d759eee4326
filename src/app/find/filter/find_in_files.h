// Find in files: every file of a folder tree whose name passes the name patterns is searched for
// one query on a "find-in-files" worker and the search threads beside it, each match collected
// with the shown part of its line into results shared with the panel, in the walk's order. A file open in a loaded tab is searched as the tab holds
// it (unsaved edits included); other files are read from disk and skipped when binary. One run
// at a time: a new start cancels and drops the previous one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

struct App;
class Document;

inline constexpr std::uint64_t kMaxFindInFilesHits = 100'000;

struct FindInFilesHit {
    std::uint64_t file = 0;  // index into the results' files
    std::string text;        // the shown part of the match's line
    std::uint64_t line = 0;  // 1-based
    std::uint64_t start = 0, end = 0;  // the match in the searched text
    std::uint64_t text_start = 0, text_end = 0;  // the match within `text`
};

struct FindInFilesResults {
    std::vector<std::filesystem::path> files;
    std::vector<FindInFilesHit> hits;
    std::vector<std::string> errors;
    std::optional<std::chrono::nanoseconds> elapsed;
    std::uint64_t files_total = 0;
    std::uint64_t files_done = 0;
    std::uint64_t binary_skipped = 0;
    bool stopped = false;  // the hit cap ended the run
    bool listing_cut = false;  // the walk stopped at its file limit: not every file was searched
    bool done = false;
};

struct SharedFindInFilesResults {
    mutable std::mutex mutex;
    FindInFilesResults results;
};

// A loaded tab's file and a snapshot of its text.
struct OpenFileSnapshot {
    std::filesystem::path path;
    PieceTree text;
};

struct FindInFilesRequest {
    std::filesystem::path folder;
    std::vector<std::string> patterns;
    bool subfolders = true;
    SearchQuery query;
    std::vector<OpenFileSnapshot> open_files;
    std::uint64_t hit_cap = kMaxFindInFilesHits;
};

struct FindInFilesRun {
    SearchQuery query;
    std::filesystem::path folder;
    std::shared_ptr<SharedFindInFilesResults> results = std::make_shared<SharedFindInFilesResults>();
    CancelFlag cancel;
    ProgressPair progress;  // files taken, files listed
};

// The job's body over its request: fills `shared` and ends it.
void find_in_files_job(const FindInFilesRequest& request, SharedFindInFilesResults& shared, const CancelFlag& cancel,
                       const ProgressPair& progress, const RepaintNotifier& repaint);

// The shown text of a hit at [start, end): up to 160 bytes (320 in UTF-16) of its line on each
// side, "…" where the line goes on, controls as "·", a TAB as a space.
FindInFilesHit hit_text(const PieceTree& text, std::uint64_t start, std::uint64_t end);

// The Find in files window's inputs.
// The file names searched until the user types others.
inline constexpr std::string_view kFindInFilesNames = "*.log *.txt";
struct FindInFilesInputs {
    SearchQuery query;
    std::string folder;
    std::string names;
    bool subfolders = true;
};

// Starts a run (replacing the current one) and answers whether it started; a failure with a
// message leaves it in the error window.
bool start_find_in_files(App& app, const FindInFilesInputs& inputs, std::optional<FindInFilesRun>& run);

// A match to select once its tab has loaded.
struct HitSelection {
    std::uint64_t document_id = 0;
    std::uint64_t start = 0, end = 0;
};
// Opens hit `index` of the run: selects the match in its tab, opening the file when needed; the
// selection still to make when the tab is loading.
std::optional<HitSelection> open_find_in_files_result(App& app, const FindInFilesRun& run, std::size_t index);
// Selects the match in its tab (each end limited to the text) and brings it into view.
void select_hit(Document& doc, std::uint64_t start, std::uint64_t end);

}  // namespace quorvel
