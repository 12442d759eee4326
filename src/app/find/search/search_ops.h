// The search bar's operations on the active document: the compiled query, the history, Find All
// with its worker, find next and previous (a step through a finished Find All list, else a
// worker that finds the one match), replacing the selected match and Replace All. Beside them
// the pure rules they are made of, which the tests check on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/question_row.h"
#include "encoding.h"
#include "replace.h"
#include "search/find_all_job.h"
#include "search/query.h"
#include "state/records.h"

namespace quorvel {

struct App;
class Document;
class PieceTree;

inline constexpr std::size_t kSearchHistoryKept = 30;

// ---- Pure rules ------------------------------------------------------------------------------

// Records the query's pattern with its regex, match-case and whole-word flags at the front of
// `history` (once per pattern, at most 30 entries) and ends browsing; an empty pattern is not
// recorded.
void push_search_history(std::vector<SearchQuery>& history, std::optional<std::size_t>& pos,
                         const SearchQuery& query);

// Up (older) and Down (newer) in the field: moves the browsing position and puts the entry shown
// into the query, its flags with it, or empties the pattern when browsing ends or Down is pressed
// outside it.
void browse_search_history(const std::vector<SearchQuery>& history, std::optional<std::size_t>& pos, bool up,
                           bool down, SearchQuery& query);

// Puts one history entry into the search bar's query: its pattern and the three flags it keeps.
void take_history_entry(const SearchQuery& entry, SearchQuery& query);

// The lines of a compile error worth showing (blank ones and "error parsing regex" dropped),
// their common indentation removed, joined by line feeds.
std::vector<std::string_view> regex_error_lines(std::string_view text);
std::vector<std::string_view> strip_common_indent(std::vector<std::string_view> lines, std::size_t count);
std::string search_error_text(std::string_view text);

// Where find next or previous goes in a finished list of matches (ascending starts) from the
// selection [anchor, caret]: the index of the match to select, wrapping around; none when the
// list is empty.
std::optional<std::size_t> step_in_matches(const std::vector<MatchSpan>& matches, std::uint64_t caret,
                                           std::uint64_t anchor, bool forward);

// A decoded piece as a list row shows it: a tab as one blank, other control characters as "·".
std::string printable_row_text(std::string_view text);

// One row of the Find All results: the line number prefix, up to 60 bytes before the match on
// its line, up to 200 bytes of the match (cut: it was longer), and up to 120 bytes after it on
// its line. `failed`: a read failed and only the number is shown.
struct ResultRowText {
    std::string number;
    std::string before, match, after;
    bool cut = false;
    bool failed = false;
};
ResultRowText result_row_text(const PieceTree& text, const MatchSpan& span);

// The first row's texts: "{n} matches" (with the capped suffix) and, once a local run is done,
// "in {s}s ({speed} MB/s)" with " (cancelled)"; a run on the ssh server has no speed to tell
// (only the matches travel): "on the server in {s}s".
std::string find_all_count_text(std::uint64_t count, bool capped);
std::string find_all_time_text(double seconds, std::uint64_t bytes, bool cancelled);
std::string find_all_server_time_text(double seconds, bool cancelled);

// Adds a pattern to the highlights in the lowest colour (0 to 7) no entry uses, or switches its
// entry on again when the same query is listed.
void add_highlight(std::vector<Highlight>& highlights, const SearchQuery& query);

// What Replace, Replace All and the preview work with: the compiled query, the replacement and
// the byte range.
struct ReplaceRequest {
    std::shared_ptr<const Matcher> matcher;
    Replacement replacement;
    std::uint64_t start = 0, end = 0;
};

// ---- Operations on the App --------------------------------------------------------------------

// The search bar's query compiled for `encoding`, from a one-entry cache; the error text when it
// does not compile.
std::expected<std::shared_ptr<const Matcher>, std::string> search_matcher(App& app, const Encoding& encoding);

// Opens the search bar with the field focused (and the replace row in replace mode); a short
// one-line selection becomes the pattern.
void open_find_bar(App& app, bool replace);

// Starts Find All on the active tab; a failure becomes the search bar's message.
void find_all(App& app);
// Stops the active tab's running Find All; the matches found so far stay.
void cancel_find_all(App& app);
// Removes the active tab's Find All run and hides the results.
void close_find_all(App& app);

// Find next (forward) or previous from the selection of the active tab.
void find_next(App& app, bool forward);

// Replaces the selection when it is exactly one match, then finds the next match.
void replace_selected_match(App& app);
// Counts and replaces every match of the range on a worker; one undo step when applied.
void start_replace_all(App& app);
// Lists the first matches Replace All would change, with their replacements, on a worker that
// sends them to the replace preview window. Not a task of the tab: it cannot be cancelled.
void start_replace_preview(App& app);

// "Mark": the pattern added to the highlights, or why not in the bar's message.
void mark_pattern(App& app);

// Compiles what the text view paints this frame: the search bar's query while the bar is shown,
// and the enabled highlight patterns (again only when the list or the encoding changed).
void refresh_search_overlay(App& app);
// The matcher of the other occurrences of the selected text in `doc`: a literal, case-sensitive
// search, by whole words unless the text holds a character that is not a word character; none
// for a selection of more than 200 bytes, over a line break, of white space only, or equal to
// the shown search bar's pattern (the search overlay marks it), and in the hex view. Compiled
// once per selected text and encoding.
std::shared_ptr<const Matcher> occurrence_matcher(App& app, const Document& doc);

namespace confirm {
// A Replace All too large for memory, streamed to the file on disk (the search bar's
// pending_disk_replace).
struct ReplaceOnDisk {
    static constexpr std::string_view kKind = "replace on disk";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
};
}  // namespace confirm

// Replace All found more matches than it makes in memory: asks whether to stream the result to
// the file on disk (a document without a file is told to be saved first).
void ask_disk_replace(App& app, Document& doc, std::shared_ptr<ReplaceRequest> request, std::uint64_t version);
// The answer "Replace on disk": the save job writes the replaced text beside the file and puts it
// in the file's place, keeping a backup when asked.
void run_disk_replace(App& app, std::uint64_t document_id, bool keep_backup);
// The answer was no: the waiting Replace All is dropped.
void drop_disk_replace(App& app);
void answer_disk_replace(App& app, ConfirmAnswer answer, const confirm::ReplaceOnDisk& replace,
                         const PendingConfirm& question);

inline constexpr QuestionRow confirm::ReplaceOnDisk::kRow =
    question_of<confirm::ReplaceOnDisk, answer_disk_replace>("Replace on disk");
inline constexpr QuestionRow kSearchQuestions[] = {
    confirm::ReplaceOnDisk::kRow,
};

// Whether the active tab has a Find All run that is still running.
bool find_all_running(const App& app);

}  // namespace quorvel
