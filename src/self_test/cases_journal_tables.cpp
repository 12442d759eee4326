// The self-test's cases of the recovery journal after a pause, the table view's sort, column
// move and header rename with their undo, the column statistics, a CSV record over several
// lines, the share-safely preview, an open request with a line and a find text, go to time with
// the time difference of a selection, and saving a copy in UTF-16 LE with a byte-order mark.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/recovery/recovery_state.h"
#include "app/tables/column_stats_window.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/document/line_commands.h"
#include "app/tabs/open_requested.h"
#include "self_test/case_support.h"
#include "self_test/journal_table_cases.h"
#include "self_test/self_test_cases.h"
#include "app/shell/cli_args.h"
#include "app/tables/table_actions.h"
#include "app/tables/table_commands.h"
#include "app/tables/table_grid.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"
#include "app/tabs/saving.h"
#include "app/find/textops/share_safely.h"
#include "app/ui/ui_context.h"
#include "app/find/search/search_panel.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Whole seconds and tenths of a second since the step began.
std::int64_t whole_seconds(const SelfTest& test) {
    // The cast cuts toward zero, so 2.9 seconds reads as 2 and a test of >= 3 holds from the full
    // third second on.
    return std::chrono::duration_cast<std::chrono::seconds>(test.since_step()).count();
}
std::uint64_t tenths(const SelfTest& test) {
    // Counts in steps of 100 ms, so 1234 ms gives 12. A negative time is clamped to 0 first,
    // because the unsigned cast would turn it into a huge number.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(test.since_step()).count();
    return ms < 0 ? 0 : std::uint64_t(ms / 100);
}

// A file's bytes; an unreadable file reads as empty.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const fs::path& path) {
    // The error_code overload does not throw; a path that cannot be examined counts as absent.
    std::error_code ec;
    return fs::exists(path, ec);
}

// A double as a developer reads it: 96.0, 2.5.
std::string debug_number(double x) {
    if (x == double(std::int64_t(x)) && x > -1e15 && x < 1e15) return fmt::format("{:.1f}", x);
    // The bare format gives the shortest text that reads back to the same double, so 2.5 stays
    // 2.5.
    return fmt::format("{}", x);
}

std::string debug_optional_number(const std::optional<double>& x) {
    return x ? fmt::format("Some({})", debug_number(*x)) : std::string("None");
}

std::string debug_bool(bool b) { return b ? "true" : "false"; }

std::string debug_load_state(const LoadState& state) {
    // Only Finalizing and Failed carry a text, which is quoted so that spaces and line breaks in
    // it stay visible in a failure message.
    switch (state.phase) {
    case LoadPhase::Loading: return "Loading";
    case LoadPhase::Ready: return "Ready";
    case LoadPhase::Finalizing: return fmt::format("Finalizing({})", quote_text(state.text));
    case LoadPhase::Failed: return fmt::format("Failed({})", quote_text(state.text));
    }
    return "?";
}

std::string debug_dialect(const std::optional<Dialect>& d) {
    if (!d) return "None";
    // The doubled braces are fmt's escape for literal ones. Both marks are cast to char so they
    // print as characters, a semicolon and not 59.
    return fmt::format("Some(Dialect {{ delim: '{}', quote: '{}', start: {} }})", char(d->delim), char(d->quote), d->start);
}

std::string debug_row_index(const App& app, const Document& doc) {
    // Tells three states apart for the failure message: no index job at all (None), a job that has
    // published nothing yet (Some(empty)), and a published index with its fields.
    const RowIndexJob* job = row_index_of(app, doc.id());
    if (!job) return "None";
    // Load once and keep the shared pointer: all the fields printed below then come from the same
    // index, even if the job publishes a newer one meanwhile.
    const std::shared_ptr<const RowIndex> index = job->index->load();
    if (!index) return "Some(empty)";
    const TableGrid* grid = table_grid_of(app, doc.id());
    const bool drawn = grid && grid->rows_index_complete;
    return fmt::format("Some(RowIndex {{ covered: {}, complete: {}, multiline: {}, rows drawn through it complete: {} }})",
                       index->covered, debug_bool(index->complete), debug_bool(index->multiline), debug_bool(drawn));
}

std::string debug_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("({}, {})", quote_text(rows[i].first), quote_text(rows[i].second));
    }
    return out + "]";
}

std::string debug_path(const std::optional<fs::path>& path) {
    return path ? fmt::format("Some({})", quote_text(path->string())) : std::string("None");
}

// The prefix of a text, cut at a whole character where the cut falls inside one.
std::string text_prefix(std::string_view text, std::size_t n) {
    // Past this return the text is longer than n, so text[n] can be read. While that byte is a
    // UTF-8 continuation byte (10xxxxxx) the cut moves back: a cut at 1 inside the two bytes C3 A9
    // becomes 0, dropping the whole character.
    if (text.size() <= n) return std::string(text);
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}

bool table_busy(const App& app, const Document& doc) {
    // A tab without a grid is busy only through its disk operation; the null test guards the read
    // of the job.
    const TableGrid* grid = table_grid_of(app, doc.id());
    return doc.disk_op_running() || (grid && grid->job);
}

// ---- 1. The recovery journal after a pause ---------------------------------------------------

void journal_body(StepResult& result, App& app, SelfTest& test) {
    // Waiting is the default answer, so each bare return below means "call me again" and just the
    // final branches set a pass or a failure.
    result = StepResult::wait();
    if (test.calls == 1) {
        // The journal gets a folder of its own under the fixtures, and recovery is set up and
        // switched on before the file opens, so the edits made later fall under it.
        RecoveryOptions options;
        options.folder = journal_case_folder(test.fixture_dir);
        app.init_recovery(options);
        app.settings.recovery_on = true;
        open_fixture(app, test, "journal.txt");
        return;
    }
    Document* doc = app.active_document();
    if (!doc) return;
    const fs::path folder = journal_case_folder(test.fixture_dir);
    // Process id and document id form the stem of both journal files: process 4242 with document 7
    // gives 4242-7.pieces and 4242-7.add.
    const std::string name = fmt::format("{}-{}", ::getpid(), doc->id());
    const fs::path pieces = folder / (name + ".pieces");
    switch (test.phase) {
    case 0:
        // Keys sent before the document is ready could miss it, so the edit waits for that.
        if (!document_ready(app, *doc)) return;
        // Ctrl+Home first, so the three letters go in at the start of the text wherever the caret
        // was.
        test.press_key(Key::Home, ctrl_mods());
        test.type_text("abc");
        test.phase = 1;
        return;
    case 1: {
        // The .pieces file is the sign that a journal was written; the .add file is read after it
        // has appeared. No further input is sent while waiting, since the pause in editing is what
        // is being tested.
        if (!file_exists(pieces)) {
            if (test.after(8)) result = StepResult::fail("no journal after the pause");
            return;
        }
        // The .add file must hold exactly the typed bytes and not a copy of the document, so any
        // extra byte fails here.
        const std::string added = read_bytes(folder / (name + ".add"));
        if (added != "abc") {
            result = StepResult::fail(fmt::format("journaled bytes {}", byte_list_text(added)));
            return;
        }
        // One undo has to take back all three letters, because the next phase wants the document
        // unmodified.
        test.press_key(Key::Z, ctrl_mods());
        test.phase = 2;
        return;
    }
    default:
        // Both must hold: the undo has brought the document back to unmodified, and the journal's
        // .pieces file is gone. Success is tested before the time limit, so a late but correct end
        // still passes.
        if (!doc->modified() && !file_exists(pieces)) result = StepResult::pass();
        else if (test.after(8)) result = StepResult::fail("the journal stayed after the undo");
        return;
    }
}

// ---- 2. Sort, move and rename, each undone -------------------------------------------------

void sort_move_rename_body(StepResult& result, App& app, SelfTest& test) {
    result = StepResult::wait();
    Document* doc = app.active_document();
    // While a disk operation or a grid job runs, the text may not yet show the last action, so
    // nothing is compared until both are idle.
    if (!doc || table_busy(app, *doc)) return;
    // The phase packs two things: phase / 2 is the action (0 sort, 1 move, 2 rename), and its
    // parity tells whether to start it (even) or to check and undo it (odd). Phase 3 is thus the
    // check of the move.
    const std::uint64_t stage = test.phase / 2;
    const std::string text = active_document_text(app);
    if (test.phase % 2 == 0) {
        // Each action starts from the original text. This same comparison checks the undo of the
        // action before, which is why the pass comes at stage 3, after the rename's undo has been
        // seen.
        if (text != kTableCsv) {
            if (test.after(3)) result = StepResult::fail(fmt::format("stage {}: not back to the original: {}", stage, quote_text(text)));
            return;
        }
        switch (stage) {
        case 0: {
            // Columns count from 0, so 3 is the city. Ascending gives Bukhara, Samarkand,
            // Tashkent, that is ids 3, 2, 1; a sort by age would give 3, 1, 2 and be caught.
            TableColumnAction sort = make_table_action(doc->id(), TableActionKind::Sort, 3);
            sort.flag = false;  // ascending
            run_table_column_action(app, sort);
            break;
        }
        case 1: {
            // Column 2 is the age, which changes places with the name. The quoted name "Bob; Jr"
            // has to travel as one field although it holds the delimiter.
            TableColumnAction move = make_table_action(doc->id(), TableActionKind::Move, 2);
            move.flag = false;  // to the left
            run_table_column_action(app, move);
            break;
        }
        case 2: {
            // Renaming takes two calls: the action begins it with the present name, and the commit
            // supplies the new one. The new name contains a semicolon, so the header must come out
            // in quotes.
            TableColumnAction rename = make_table_action(doc->id(), TableActionKind::Rename, 0);
            rename.names = {"id"};
            run_table_column_action(app, rename);
            commit_rename_column(app, "No; 1");
            break;
        }
        default: result = StepResult::pass(); return;
        }
        ++test.phase;
        return;
    }
    // The full text expected after each action, indexed by stage. The line ends are CRLF, so an
    // action that rewrote them as LF would fail.
    static constexpr std::string_view kAfter[] = {
        "id;name;age;city\r\n3;Cy;25;Bukhara\r\n2;\"Bob; Jr\";41;Samarkand\r\n1;Ann;30;Tashkent\r\n",
        "id;age;name;city\r\n1;30;Ann;Tashkent\r\n2;41;\"Bob; Jr\";Samarkand\r\n3;25;Cy;Bukhara\r\n",
        "\"No; 1\";name;age;city\r\n1;Ann;30;Tashkent\r\n2;\"Bob; Jr\";41;Samarkand\r\n3;Cy;25;Bukhara\r\n",
    };
    // The range test comes first and short-circuits, so kAfter is never read past its third entry.
    if (stage >= std::size(kAfter) || text != kAfter[stage]) {
        if (test.after(3)) result = StepResult::fail(fmt::format("stage {}: {}", stage, quote_text(text)));
        return;
    }
    // The undo is sent once the result has matched; the next even phase then waits for the
    // original text.
    test.press_key(Key::Z, ctrl_mods());
    ++test.phase;
}

// ---- 3. Column statistics -------------------------------------------------------------------

void column_statistics_body(StepResult& result, App& app, SelfTest& test) {
    result = StepResult::wait();
    if (test.calls == 1) {
        // Column 2 is the age. The action is started in the first call only; later calls wait for
        // the result to appear in the window's slot.
        if (Document* doc = app.active_document()) run_table_column_action(app, make_table_action(doc->id(), TableActionKind::Statistics, 2));
        return;
    }
    std::optional<ColumnStats>& slot = app.windows.find<ColumnStatsWindow>().stats();
    if (!slot) {
        if (test.after(3)) result = StepResult::fail("no statistics");
        return;
    }
    // Moving out of the optional leaves it engaged, so the reset is needed to empty the slot;
    // otherwise the used result would still look like a fresh one.
    const ColumnStats stats = std::move(*slot);
    slot.reset();
    // The ages are 30, 41 and 25, which add up to 96 with 41 the largest. Small whole numbers are
    // exact in a double, so comparing with == is fine here. The max is tested for presence before
    // it is read.
    const bool ok = stats.name == "age" && stats.rows == 3 && stats.numeric == 3 && stats.sum == 96.0 && stats.max &&
                    *stats.max == 41.0;
    result = step_outcome(ok, column_stats_debug(stats));
}

// ---- 4. A record over several lines is one row ------------------------------------------------

void multiline_record_body(StepResult& result, App& app, SelfTest& test) {
    result = StepResult::wait();
    if (test.calls == 1) {
        open_fixture(app, test, "multiline.csv");
        return;
    }
    Document* doc = app.active_document();
    if (!doc) return;
    // Stands in when there is no grid, so that rows below can be used without a null test; it must
    // live as long as that reference.
    const std::vector<std::pair<std::string, std::string>> no_rows;
    const TableGrid* grid = table_grid_of(app, doc->id());
    const auto& rows = grid ? grid->row_texts : no_rows;
    // The index as the rows of the last frame were drawn through it, not as the worker has it now.
    const bool index_complete = grid && grid->rows_index_complete;
    // At least four rows are required because the check below steps back four from the end.
    const bool ready = index_complete && doc->table_view && doc->ready() && rows.size() >= 4;
    if (!ready) {
        if (test.after(5)) {
            result = StepResult::fail(fmt::format("index {}, table {}, dialect {}, shown {}", debug_row_index(app, *doc),
                                                  debug_bool(doc->table_view),
                                                  debug_dialect(grid ? grid->dialect : std::nullopt),
                                                  debug_rows(rows)));
        }
        return;
    }
    // Only the last four rows are compared, so a header row or anything else drawn above them does
    // not matter.
    const std::vector<std::pair<std::string, std::string>> last(rows.end() - 4, rows.end());
    // Rows are labelled by the file line they begin on: the record at 2 runs over two lines, so
    // the next label is 4, and the one at 5 runs over three, so the next is 8. Line breaks inside
    // a field show as spaces.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"2", "first second line"}, {"4", "plain"}, {"5", "a,\"b\" c d"}, {"8", "last"}};
    if (last != want) {
        result = StepResult::fail(fmt::format("rows {}", debug_rows(rows)));
        return;
    }
    const fs::path picture = test.screenshot_dir / "selftest-csv-multiline.png";
    if (test.phase == 0) {
        if (test.screenshot_dir.empty()) {
            test.screenshot_request.reset();
        } else {
            std::error_code ec;
            // An old picture is deleted first; otherwise the file test at the end would be met
            // before the new one is written.
            fs::remove(picture, ec);
            test.screenshot_request = picture;
        }
        test.phase = 1;
        return;
    }
    // The rows have already been checked, so the picture is just an extra: the step passes without
    // a folder, once the file exists, or after three seconds without it.
    if (test.screenshot_dir.empty() || file_exists(picture) || whole_seconds(test) >= 3) result = StepResult::pass();
}

// ---- 5. Share safely ------------------------------------------------------------------------

void share_safely_body(StepResult& result, App& app, SelfTest& test) {
    result = StepResult::wait();
    if (test.calls == 1) {
        open_fixture(app, test, "secrets.log");
        return;
    }
    ShareSafelyWindow& window = app.windows.find<ShareSafelyWindow>();
    const fs::path picture = test.screenshot_dir / "selftest-share.png";
    if (test.phase == 0) {
        // Opening may take several calls, during which the earlier tab can still be the active
        // one; the file name makes sure that Ctrl+A goes to secrets.log.
        Document* doc = active_ready(app);
        if (!doc || !doc->path() || doc->path()->filename() != "secrets.log") return;
        test.press_key(Key::A, ctrl_mods());
        // The command waits for a later call, so that the selection made by the queued keys exists
        // before it runs.
        test.phase = 1;
    } else if (test.phase == 1) {
        ImGuiContext* ui = thread_ui_context();
        if (!ui) {
            result = StepResult::fail("no context");
            return;
        }
        CommandContext context{app, ui, nullptr};
        (void)execute_command(context, cmd::kShareSafely);
        test.phase = 2;
    } else if (test.phase == 2) {
        const std::string& preview = window.preview();
        // An empty preview means the result is not there yet, so the step goes on waiting.
        if (preview.empty()) return;
        if (!share_preview_hides_secrets(preview)) {
            result = StepResult::fail(fmt::format("preview {}", quote_text(preview)));
            return;
        }
        // The phase itself stores when the preview came: at 1.2 s it becomes 112. The test below
        // waits at 1.7 s (17 + 94 = 111) and goes on at 1.8 s (112), six tenths later. Starting at
        // 100 keeps these values clear of the small phase numbers.
        test.phase = 100 + tenths(test);
    } else if (test.phase >= 100) {
        // The window stays on the screen for six tenths of a second before its picture is taken.
        if (tenths(test) + 94 < test.phase) return;
        if (test.screenshot_dir.empty()) {
            test.screenshot_request.reset();
        } else {
            std::error_code ec;
            fs::remove(picture, ec);
            test.screenshot_request = picture;
        }
        test.phase = 3;
    } else if (test.phase == 3) {
        // The window must stay open until the picture is written, or for ten seconds at most; a
        // picture that never comes does not fail the step.
        if (!test.screenshot_dir.empty() && !file_exists(picture) && whole_seconds(test) < 10) return;
        window.close();
        result = StepResult::pass();
    }
}

// ---- 6. FILE:LINE with --find ---------------------------------------------------------------

void file_line_find_body(StepResult& result, App& app, SelfTest& test) {
    result = StepResult::wait();
    if (test.calls == 1) {
        // The request goes through the same parser as real arguments, so this covers the reading
        // of "cli.log:2" and --find as well as the search.
        handle_open_request(app, command_line_open_request(
            {(test.fixture_dir / "cli.log").string() + ":2", "--find", "10:0"}));
        return;
    }
    Document* doc = app.active_document();
    if (!doc) return;
    // Ordering the two ends makes the check independent of which end of the selection the caret is
    // on.
    const std::uint64_t low = std::min(doc->anchor(), doc->caret());
    const std::uint64_t high = std::max(doc->anchor(), doc->caret());
    // The match must be selected exactly: 23 - 19 is 4, the length of "10:0".
    if (doc->ready() && low == 19 && high == 23) {
        // The search panel is switched off again so that it does not stay on for the steps that
        // follow.
        app.windows.find<SearchPanel>().set_switched_on(false);
        result = StepResult::pass();
    } else if (test.after(3)) {
        result = StepResult::fail(fmt::format("title {} selection {}..{}", quote_text(doc->tab_name()), low, high));
    }
}

// ---- 7. Go to time and the time difference of a selection -----------------------------------

void go_to_time_body(StepResult& result, App& app, SelfTest& test) {
    result = StepResult::wait();
    if (test.calls == 1) {
        test.press_key(Key::T, ctrl_shift_mods());
        // An input frame without any keys separates the shortcut from the typing, so the field it
        // opens can be there before the text arrives.
        test.queue_frame(InputFrame{});
        test.type_text("10:00:30");
        test.press_key(Key::Enter);
        return;
    }
    Document* doc = app.active_document();
    if (!doc) return;
    // The caret reaching this exact offset is the sign that the jump is done, and until then the
    // selection is left alone.
    if (doc->caret() != 58) {
        if (test.after(3)) result = StepResult::fail(fmt::format("caret {}", doc->caret()));
        return;
    }
    doc->select_range(0, 80);
    const std::optional<std::int64_t> span = selection_time_span(*doc);
    // The span has been taken, so the selection is collapsed again before the next step uses this
    // document.
    doc->select_range(0, 0);
    // An empty optional never equals a value, so a selection without a span fails instead of being
    // read.
    result = step_outcome(span == 60'000, fmt::format("Δt {}", span ? fmt::format("Some({})", *span) : std::string("None")));
}

// ---- 8. Save in UTF-16 LE with a byte-order mark --------------------------------------------

void save_utf16_body(StepResult& result, App& app, SelfTest& test) {
    result = StepResult::wait();
    Document* doc = app.active_document();
    if (!doc) return;
    const fs::path target = test.fixture_dir / "time-utf16.log";
    if (test.calls == 1) {
        // Option bytes 0, 1, 2: no backup, check the free space, no check of an existing target.
        start_save_job(app, doc->id(), target, reencode_save_op(EncodingKind::Utf16Le, true, std::nullopt), false, true,
                       DiskCheck::None);
        return;
    }
    const std::optional<fs::path> path = doc->path();
    // Before the save the document still has its old path, so the new file name is what tells a
    // finished save from one not yet begun.
    const bool ready = !doc->disk_op_running() && doc->ready() && path && path->string().ends_with("time-utf16.log");
    if (!ready) {
        if (test.after(5)) result = StepResult::fail(fmt::format("state {} path {}", debug_load_state(doc->load_state), debug_path(path)));
        return;
    }
    // Two sides are compared: the bytes on disk must be UTF-16, while the document's text is still
    // handed out as UTF-8.
    const std::string bytes = read_bytes(target);
    const std::string text = active_document_text(app);
    const EncodingKind kind = doc->tree.encoding().kind;
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, and the date begins with digits. The mark's 3 bytes and the line's 26 make the 29
    // tested below.
    static constexpr std::string_view kStart = "\xEF\xBB\xBF" "2024-05-01 10:00:00 start\n";
    // FF FE is the little-endian mark and 32 00 the digit 2. The length 4 is given explicitly
    // because the literal holds a zero byte, at which the view would otherwise end.
    const bool ok = kind == EncodingKind::Utf16Le && bytes.size() > 3 && bytes.starts_with(std::string_view("\xFF\xFE\x32\x00", 4)) &&
                    text.size() >= 29 && text.starts_with(kStart);
    result = step_outcome(ok, fmt::format("encoding {}, first bytes {}, text {}", encoding_name(kind),
                                          byte_list_text(std::string_view(bytes).substr(0, 6)),
                                          quote_text(text_prefix(text, 30))));
}

}  // namespace

// ---- What the cases share with their tests ----------------------------------------------------

fs::path journal_case_folder(const fs::path& fixture_dir) { return fixture_dir / "recovery"; }

std::string byte_list_text(std::string_view bytes) {
    // Prints decimal values, so "abc" gives [97, 98, 99]. The unsigned cast matters for bytes from
    // 0x80 up: FF must read 255, not -1.
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    return out + "]";
}

std::string column_stats_debug(const ColumnStats& s) {
    // The pairs of top are joined first, in their given order, and then put into the one-line
    // text.
    std::string top = "[";
    for (std::size_t i = 0; i < s.top.size(); ++i) {
        if (i) top += ", ";
        top += fmt::format("({}, {})", quote_text(s.top[i].first), s.top[i].second);
    }
    top += "]";
    return fmt::format(
        "ColumnStats {{ col: {}, name: {}, rows: {}, empty: {}, numeric: {}, sum: {}, min: {}, max: {}, longest: {}, "
        "distinct: {}, distinct_capped: {}, top: {} }}",
        s.col, quote_text(s.name), s.rows, s.empty, s.numeric, debug_number(s.sum), debug_optional_number(s.min),
        debug_optional_number(s.max), s.longest, s.distinct, debug_bool(s.distinct_capped), top);
}

bool share_preview_hides_secrets(std::string_view preview) {
    // Three strings must be gone and two must remain. The second half keeps an empty or wholly cut
    // preview from passing: an e-mail placeholder has to stand in the text, and the password's key
    // stays although its value is hidden.
    return preview.find(kSecretsEmail) == std::string_view::npos && preview.find("qrs789") == std::string_view::npos &&
           preview.find("cobalt9") == std::string_view::npos && preview.find("<email-") != std::string_view::npos &&
           preview.find("\"password\":") != std::string_view::npos;
}

OpenRequest command_line_open_request(const std::vector<std::string>& arguments) {
    const WindowCommandLine line = read_window_command_line(arguments, path_exists_on_disk);
    // Just the files, the find text and the follow flag are taken over from the parsed line; other
    // fields of the request keep their defaults.
    OpenRequest request;
    request.files = line.args.files;
    request.find = line.args.find;
    request.follow = line.args.follow;
    return request;
}

std::vector<Step> journal_case() {
    return {Step{"unsaved edits are journaled after a pause, and the journal goes once they are undone", journal_body}};
}

std::vector<Step> table_share_encoding_cases() {
    // The order matters. The first two steps open nothing themselves and need the table as the
    // active document, and the statistics rely on the edits having been undone. The UTF-16 save
    // comes last because it gives the time.log tab a new path.
    std::vector<Step> steps;
    steps.push_back(Step{"CSV: sort by a column, move a column, rename a header; each undoes", sort_move_rename_body});
    steps.push_back(Step{"CSV: column statistics", column_statistics_body});
    steps.push_back(Step{"CSV: a record whose quoted fields hold line breaks is one row", multiline_record_body});
    steps.push_back(Step{"share safely: the preview hides the e-mail, the token and the password", share_safely_body});
    steps.push_back(Step{"command line: FILE:LINE with --find searches from that line", file_line_find_body});
    steps.push_back(open_fixture_step("time.log"));
    steps.push_back(Step{"go to time (Ctrl+Shift+T) and the Δt of a selection", go_to_time_body});
    steps.push_back(Step{"save in another encoding (UTF-16 LE with BOM)", save_utf16_body});
    return steps;
}

std::optional<std::string> write_journal_table_fixtures(const fs::path& dir) {
    const std::pair<std::string_view, std::string_view> files[] = {
        {"journal.txt", kJournalTxt}, {"table.csv", kTableCsv}, {"multiline.csv", kMultilineCsv},
        {"secrets.log", kSecretsLog}, {"cli.log", kCliLog},     {"time.log", kTimeLog},
    };
    // Stops at the first file that cannot be written and returns its error; an empty optional
    // means that all six are in place.
    for (const auto& [name, bytes] : files) {
        if (auto error = write_fixture_file(dir / name, bytes)) return error;
    }
    return std::nullopt;
}

}  // namespace quorvel
