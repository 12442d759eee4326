/*
 * Turns live application state into plain strings, numbers and lists that self-test cases can
 * compare, and builds the fixture text, files and steps those cases run on. The readers take the
 * App or a Document, copy out what they need and report absence as none, null or an empty value
 * instead of failing. Readiness is layered: a document is first loaded, then ready once something
 * of it was drawn, and the step that opens a fixture passes only on that second state. Steps do
 * not block; they answer "wait" and are called again, keeping their progress in the SelfTest
 * counters.
 */
#include "self_test/case_support.h"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/search_state.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"
#include "decompress/zip.h"
#include "text/rows.h"
#include "utf8.h"
#include "view/text_rows.h"

namespace quorvel {

namespace fs = std::filesystem;

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = utf8::next(text, i);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", std::uint32_t(c));
            else utf8::append(out, c);
        }
    }
    out += '"';
    return out;
}

// Keeps an absent value apart from an empty one: none gives None, an empty string gives Some("").
std::string some_quote_text(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({})", quote_text(*text)) : std::string("None");
}

// Being ready is not enough: the open job must be gone and the counted prefix must cover every
// piece of the tree.
bool document_loaded(const Document& doc) {
    return doc.ready() && !doc.open_job && doc.tree.counted_prefix() == doc.tree.piece_count();
}

// A document shown as a table may have no first paint of its own, so a grid that has drawn its
// rows counts instead.
bool document_ready(const App& app, const Document& doc) {
    if (!document_loaded(doc)) return false;
    if (doc.view.first_paint.has_value()) return true;
    const TableGrid* grid = table_grid_of(app, doc.id());
    return doc.table_view && grid && grid->rows_drawn_once;
}

// Null means either no active document or one not ready yet, so a polling step can treat both as a
// reason to wait.
Document* active_ready(App& app) {
    Document* doc = app.active_document();
    return doc && document_ready(app, *doc) ? doc : nullptr;
}

// Valid UTF-8 is returned byte for byte; other content is rebuilt character by character so the
// result can be compared and printed as text. The document's own encoding plays no part here,
// unlike in active_document_text. A failed read gives the same empty string as an empty document.
std::string document_text(const Document& doc) {
    const std::optional<std::string> bytes = doc.tree.read_vec(0, doc.tree.len());
    if (!bytes) return {};
    if (utf8::is_valid(*bytes)) return *bytes;
    std::string out;
    std::size_t i = 0;
    while (i < bytes->size()) utf8::append(out, utf8::next(*bytes, i));
    return out;
}

std::string active_document_text(App& app) {
    Document* doc = app.active_document();
    if (!doc) return {};
    const std::optional<std::string> bytes = doc->tree.read_vec(0, doc->tree.len());
    if (!bytes) return {};
    // Decoded in the document's own encoding from byte 0, so a byte-order mark reads as U+FEFF
    // and a UTF-16 text as its characters, not as its code units' bytes.
    return doc->tree.encoding().decode_to_string(*bytes);
}

// The first ready tab with this name wins; a tab of the same name that is not ready is passed
// over. None means no such tab, while an empty string can be the text of one that was found.
std::optional<std::string> tab_text_by_name(const App& app, std::string_view name) {
    for (const auto& tab : app.tabs) {
        if (tab->tab_name() == name && tab->ready()) return document_text(*tab);
    }
    return std::nullopt;
}

std::string view_bytes_to_text(ByteView view) {
    const std::string_view bytes = view.as_chars();
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) utf8::append(out, utf8::next(bytes, i));
    return out;
}

std::optional<std::uint64_t> active_line_start(App& app, std::uint64_t line) {
    Document* doc = app.active_document();
    if (!doc) return std::nullopt;
    const std::optional<LineStart> start = doc->tree.line_start(line);
    if (!start) return std::nullopt;
    return start->offset;
}

// Only a missing line gives none; the tab index must be in range.
std::optional<std::uint64_t> tab_line_start(const App& app, std::size_t tab, std::uint64_t line) {
    const std::optional<LineStart> start = app.tabs.at(tab)->tree.line_start(line);
    if (!start) return std::nullopt;
    return start->offset;
}

std::vector<std::uint64_t> first_rows_lines(App& app) {
    std::vector<std::uint64_t> lines;
    Document* doc = app.active_document();
    if (!doc) return lines;
    // Wrapping is off and the folds are passed in; first_rows_widths instead follows the
    // document's wrap setting and passes no folds.
    const auto rows = visible_rows(doc->tree, 0, 8, false, 0, &doc->folds.folds);
    if (!rows) return lines;
    for (const VisualLine& row : *rows) lines.push_back(doc->tree.line_of_offset(row.row.start).line);
    return lines;
}

std::vector<std::uint64_t> first_rows_widths(App& app) {
    std::vector<std::uint64_t> widths;
    Document* doc = app.active_document();
    if (!doc) return widths;
    // The wrap width is the configured column if set, otherwise one less than the visible columns:
    // 80 visible gives 79. Before any columns are known it stays 1, and the clamp below also lifts
    // a result of 0 to 1.
    std::uint32_t columns = 1;
    if (app.settings.wrap_column) columns = *app.settings.wrap_column;
    else if (doc->view.cols_visible > 0) columns = std::uint32_t(doc->view.cols_visible - 1);
    columns = std::max<std::uint32_t>(columns, 1);
    const auto rows = visible_rows(doc->tree, 0, 6, doc->wrap, columns, nullptr);
    if (!rows) return widths;
    for (const VisualLine& row : *rows) widths.push_back(row.end - row.start);
    return widths;
}

std::optional<std::vector<std::uint64_t>> filter_kept_lines(App& app) {
    Document* doc = app.active_document();
    // Holding the shared pointer keeps the run, and the mutex locked below, alive until the lock
    // is released.
    const std::shared_ptr<const FilterRun> run = doc ? filter_run(app, doc->id()) : nullptr;
    if (!run || !run->job) return std::nullopt;
    // The lock covers both the done check and the copy of the line starts, so the returned list
    // belongs to a finished filter.
    std::lock_guard lock(run->job->mutex);
    if (!run->job->state.done) return std::nullopt;
    return run->job->state.line_starts;
}

std::optional<CompareCopy> compare_result_copy(App& app) {
    const std::optional<CompareSession>& session = compare_session(app);
    const std::optional<SideBySideCompare>& shared = compare_state(app).side_by_side;
    if (!session || !shared) return std::nullopt;
    // Held by value, so the outcome check and the hunks built below come from the same result.
    const FileCompareResult result = shared->result.get();
    if (!result.outcome) return std::nullopt;
    CompareCopy copy;
    copy.target = session->target;
    for (const Change& c : result.changes) copy.hunks.push_back({c.line_a, c.deleted, c.line_b, c.inserted});
    return copy;
}

std::vector<OverlaySpan> painted_spans(const MatchOverlay& overlay, const PieceTree& text, std::uint64_t end) {
    return overlay_spans(overlay, text, 0, end);
}

std::vector<SpanRange> spans_in_occurrence_colour(const std::vector<OverlaySpan>& spans) {
    std::vector<SpanRange> out;
    for (const OverlaySpan& s : spans) {
        if (s.colour == kOccurrenceColour) out.push_back({s.start, s.end});
    }
    return out;
}

std::vector<std::uint64_t> merge_tab_ids(const App& app) {
    std::vector<std::uint64_t> ids;
    for (const auto& tab : app.tabs) {
        if (tab->tab_name().starts_with("merge-")) ids.push_back(tab->id());
    }
    return ids;
}

// Both the file name and its direct parent must match: tree/renamed.txt passes,
// tree/sub/renamed.txt does not.
bool active_path_is_renamed_file(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready() || !doc->path()) return false;
    const fs::path path = *doc->path();
    return path.filename() == "renamed.txt" && path.parent_path().filename() == "tree";
}

std::optional<std::string> workbook_sheet_xml(const fs::path& workbook) {
    auto archive = ZipArchive::open(workbook);
    if (!archive) return std::nullopt;
    auto entry = archive->find("xl/worksheets/sheet1.xml");
    if (!entry) return std::nullopt;
    std::string bytes;
    // The entry arrives in chunks that are appended in turn; if reading fails, the part already
    // gathered is dropped and none is returned.
    const IoStatus read = archive->read_entry(
        *entry,
        [&bytes](std::string_view chunk) {
            bytes.append(chunk);
            return true;
        },
        CancelFlag());
    if (!read) return std::nullopt;
    return bytes;
}

// Each entry of `seconds` counts from the start of the hour and doubles as the task number: 125
// gives minute 02, second 05 and "task 125". Values must stay below 3600 for the minutes to be
// valid. Lines are appended, so earlier content of `text` is kept.
void task_log_lines(std::uint32_t hour, const std::vector<std::uint32_t>& seconds, std::string& text) {
    for (const std::uint32_t n : seconds) {
        text += fmt::format("2024-05-0{} {:02}:{:02}:{:02} INFO task {} done\n", hour / 10, hour, n / 60, n % 60, n);
    }
}

// The range is half open: 7 to 9 gives rows 7 and 8, the first named "row 000007". The lines carry
// no line break.
std::vector<std::string> json_row_lines(std::uint64_t first, std::uint64_t end) {
    std::vector<std::string> lines;
    for (std::uint64_t id = first; id < end; ++id) {
        lines.push_back(fmt::format("{{\"id\": {}, \"name\": \"row {:06}\", \"tags\": [\"alpha\", \"beta\"]}}", id, id));
    }
    return lines;
}

void open_fixture(App& app, const SelfTest& test, std::string_view name) { app.open_path(test.fixture_dir / fs::path(name)); }

// Returns none on success and a message on failure. An error creating the directories is not
// reported by itself; it surfaces when the file cannot be written.
std::optional<std::string> write_fixture_file(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing before the check flushes buffered bytes, so a write that fails only at that point is
    // still noticed.
    out.close();
    if (!out) return fmt::format("could not write {}", path.string());
    return std::nullopt;
}

// The first call starts the opening and later calls poll. `name` has to be a bare file name,
// because it is compared with the last part of the active document's path.
Step open_fixture_step(std::string name) {
    std::string step_name = "open " + name;
    return Step{std::move(step_name), [name](StepResult& result, App& app, SelfTest& test) {
                    if (test.calls == 1) {
                        open_fixture(app, test, name);
                        result = StepResult::wait();
                        return;
                    }
                    Document* doc = active_ready(app);
                    if (doc && doc->path() && doc->path()->filename() == fs::path(name)) result = StepResult::pass();
                    else result = StepResult::wait();
                }};
}

// Runs in two phases: phase 0 places the request, and later calls wait until the file exists and
// is not empty.
Step screenshot_step(std::string step_name, std::string file_name) {
    return Step{std::move(step_name), [file_name](StepResult& result, App&, SelfTest& test) {
                    const fs::path path = test.screenshot_dir / file_name;
                    if (test.phase == 0) {
                        std::error_code ec;
                        fs::create_directories(test.screenshot_dir, ec);
                        // Removing an earlier screenshot first keeps a leftover file from passing
                        // the step before the new one is written.
                        fs::remove(path, ec);
                        test.screenshot_request = path;
                        test.phase = 1;
                        result = StepResult::wait();
                        return;
                    }
                    std::error_code ec;
                    // On error file_size returns the largest possible value, which is above 0, so
                    // the error code has to be tested as well.
                    result = fs::file_size(path, ec) > 0 && !ec ? StepResult::pass() : StepResult::wait();
                }};
}

}  // namespace quorvel
