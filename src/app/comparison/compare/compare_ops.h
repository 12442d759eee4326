// The file comparison of the active document with another file, its own file on disk or its
// backup: starting it (a snapshot of the document against the other file's bytes on the `diff`
// thread, the differences reaching a shared result in batches), stepping through the
// differences, and the commands that do so. The shared result and the compared tab are the
// comparison's SideBySideCompare (compare_state.h); the rest of the run is the comparison
// panel's CompareSession.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/comparison/compare/compare_commands.h"
#include "app/comparison/compare/compare_state.h"
#include "app/shell/file_dialog.h"
#include "compare/compare_settings.h"
#include "compare/line_diff.h"
#include "file.h"
#include "jobs.h"
#include "jobs/job_slot.h"

namespace quorvel {

struct App;
class Document;

struct CompareTarget {
    enum class Kind : std::uint8_t { File, Saved, Backup };
    Kind kind = Kind::File;
    std::filesystem::path path;  // the other file (File, Backup)
    bool operator==(const CompareTarget&) const = default;
};

// What one run of the comparison keeps beside its shared result.
struct CompareSession {
    CompareTarget target;
    std::optional<std::filesystem::path> other_path;
    CompareSettings settings;  // the options this run used
    CancelFlag cancel;
    ProgressPair progress = ProgressPair::new_pair(0);
    std::uint64_t document_version = 0;
    JobSlot<SharedSource> other_source;  // the other file once the job opened it
};

// The panel's session of the running or last comparison, if any.
std::optional<CompareSession>& compare_session(App& app);
const std::optional<CompareSession>& compare_session(const App& app);
// The compare options the next start uses (edited in the panel).
CompareSettings& compare_settings(App& app);

// Starts comparing the active document; a mask that does not compile shows its message in the
// status bar and leaves no comparison.
void start_file_compare(App& app, const CompareTarget& target);
// Compares the other way round (only for a comparison with another file): the other file is
// opened in a tab, or its tab made active, and once it has loaded it is compared with the
// compared document's file under the same options. Nothing when the compared document is not
// open or has no file.
void swap_compare(App& app);
// Drops the comparison and stops its job.
void close_compare(App& app);
// A save of the document has ended well: a comparison of it with its saved file compared
// against text the file no longer holds, so it is dropped.
void drop_saved_compare(App& app, std::uint64_t document_id);
// A save job has written its file and the target is about to be replaced: a comparison that
// reads the target goes (its job stopped). That is one of the saving tab with its saved file or
// one still being computed for that tab, and one whose other file is the target.
void close_compare_before_replace(App& app, std::uint64_t document_id, const std::filesystem::path& target);
// The tab is closing: a comparison of it ends with it (its job stopped, the right-hand text let
// go), since nothing could show or step through it any more.
void close_compare_of_tab(App& app, std::uint64_t document_id);
// Whether the compared document was edited since the comparison started.
bool compare_stale(const App& app);
// Moves the caret of the compared document to the next or previous difference (wrapping).
void go_to_difference(App& app, bool forward);
// The difference whose mark follows (forward) or precedes `from` among sorted marks, wrapping
// around the ends; none without marks.
std::optional<std::size_t> next_mark(const std::vector<std::uint64_t>& marks, std::uint64_t from, bool forward);
// A line of one side mapped to the other through the differences (`a_to_b`: from the document
// to the other file).
std::uint64_t map_line(const std::vector<Change>& changes, std::uint64_t line, bool a_to_b);

// Starts the comparison of a tab that waited for its load with another file, the tab made active
// and the options' bits (1 white space, 2 case, 4 time stamps ignored) put into the settings.
void start_pending_file_compare(App& app, Document& doc, const std::filesystem::path& other, std::uint8_t options);

// Asks for one file with the dialog titled `title` (opened in the active tab's folder, offering
// the file types `filters`) and hands the first file chosen to `start`; nothing without a ready
// tab or when none is chosen, and the dialog's error shows as the error window.
void pick_file_and_start(App& app, std::string_view title, std::vector<FileDialogFilter> filters,
                         const std::function<void(App&, const std::filesystem::path&)>& start);

}  // namespace quorvel
