// What the self-test's case bodies share: reading the App's state in the form their checks
// need, the quoted form of texts in failure messages, fixture writing, and the generic steps
// (open a fixture file, take a screenshot) that sit between the cases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/comparison/compare/compare_ops.h"
#include "self_test/self_test.h"
#include "file.h"
#include "view/match_overlay.h"

namespace quorvel {

class App;
class Document;

// A text in its quoted, escaped form: "a\nb" with \n, \r, \t, \", \\ and other control
// characters as \u{..}; invalid UTF-8 is replaced first.
std::string quote_text(std::string_view text);
// Some("…") or None.
std::string some_quote_text(const std::optional<std::string>& text);

// A document that has finished loading: Ready with its open result applied and its line index
// complete (whether or not it was ever shown).
bool document_loaded(const Document& doc);
// Loaded and drawn at least once: its text view laid out, or, for a tab in the table view (which
// never lays out text), its grid's rows drawn.
bool document_ready(const App& app, const Document& doc);
// The active document, when there is one and it is ready.
Document* active_ready(App& app);

// The whole text of a document (invalid UTF-8 replaced).
std::string document_text(const Document& doc);
// The whole text of the active document decoded in its encoding from byte 0 (a byte-order mark
// reads as U+FEFF); the App must have an active document.
std::string active_document_text(App& app);
// The first Ready tab whose name is exactly `name`: its whole text; none when there is none.
std::optional<std::string> tab_text_by_name(const App& app, std::string_view name);

// The bytes of a view as text (invalid UTF-8 replaced); the view is released.
std::string view_bytes_to_text(ByteView view);

// The start of `line` (from 0) in the active document, or in tab `tab` (which must exist).
std::optional<std::uint64_t> active_line_start(App& app, std::uint64_t line);
std::optional<std::uint64_t> tab_line_start(const App& app, std::size_t tab, std::uint64_t line);

// The line numbers of the first 8 rows the text view shows for the active document from row 0,
// without wrapping, rows hidden by folds left out.
std::vector<std::uint64_t> first_rows_lines(App& app);
// The byte lengths of the first 6 rows laid out for the active document from row 0, folds not
// applied, wrapped as the document is (at the wrap column set, else one less than the columns the
// view last had, at least 1).
std::vector<std::uint64_t> first_rows_widths(App& app);

// The kept line starts of the active document's finished filter; none while it runs or without one.
std::optional<std::vector<std::uint64_t>> filter_kept_lines(App& app);

// A finished comparison: what it compared with and its differences as line spans.
struct CompareHunkCopy {
    std::uint64_t a_line = 0, a_count = 0, b_line = 0, b_count = 0;
    bool operator==(const CompareHunkCopy&) const = default;
};
struct CompareCopy {
    CompareTarget target;
    std::vector<CompareHunkCopy> hunks;
};
// None while the comparison runs or when there is none.
std::optional<CompareCopy> compare_result_copy(App& app);

// What the view paints of [0, end): every highlight's matches in its colour, the search matches,
// then the bracket pair, at most 2,000 per matcher.
std::vector<OverlaySpan> painted_spans(const MatchOverlay& overlay, const PieceTree& text, std::uint64_t end);
// The colour of the caret word's other occurrences.
inline constexpr std::uint32_t kOccurrenceColour = 0x1E1E1E1E;
struct SpanRange {
    std::uint64_t start = 0, end = 0;
    bool operator==(const SpanRange&) const = default;
};
std::vector<SpanRange> spans_in_occurrence_colour(const std::vector<OverlaySpan>& spans);

// The ids of the tabs whose name begins with "merge-", in tab order.
std::vector<std::uint64_t> merge_tab_ids(const App& app);
// The active document is ready and its path ends with tree/renamed.txt.
bool active_path_is_renamed_file(App& app);

// The member xl/worksheets/sheet1.xml of a workbook, read whole and checked; none on any error.
std::optional<std::string> workbook_sheet_xml(const std::filesystem::path& workbook);

// Appends one line "2024-05-0{h/10} {h}:{n/60}:{n%60} INFO task {n} done\n" per second count n
// (hour, minutes and seconds with two digits).
void task_log_lines(std::uint32_t hour, const std::vector<std::uint32_t>& seconds, std::string& text);
// One JSON object a line for each id of [first, end): {"id": N, "name": "row 00000N", "tags": ["alpha", "beta"]}.
std::vector<std::string> json_row_lines(std::uint64_t first, std::uint64_t end);

// Opens `fixture_dir`/name as the App's open operation does.
void open_fixture(App& app, const SelfTest& test, std::string_view name);

// Writes a whole file (creating or truncating it); the error's text on failure.
std::optional<std::string> write_fixture_file(const std::filesystem::path& path, std::string_view bytes);

// The generic step "open {name}": opens the fixture file as the active tab and passes once it
// is ready (the runner's time limit applies).
Step open_fixture_step(std::string name);
// The generic step `step_name`: takes a screenshot of the window into the run's screenshot
// folder as `file_name` and passes once the file exists.
Step screenshot_step(std::string step_name, std::string file_name);

}  // namespace quorvel
