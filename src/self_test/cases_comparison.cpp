// The self-test's comparison cases: two files compared line by line and stepped through with the
// keyboard, the other file beside the document scrolling along, two tables compared by key, the
// lines only in one log, the comparison saved as a unified diff (plain and compressed) and applied
// as a patch, the comparison with the saved file and with the backup, and the ignore options.
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/patch_ops.h"
#include "app/document/document.h"
#include "app/comparison/onlyin/only_in_window.h"
#include "self_test/case_support.h"
#include "app/comparison/compare/side_by_side.h"
#include "self_test/self_test_cases.h"
#include "app/tables/compare_tables_window.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"
#include "compare/compare_settings.h"
#include "compare/panel_diff.h"
#include "file/atomic_replace.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

using HunkLines = CompareHunkCopy;

// Gives the same shape for the wanted and the found differences in failure messages: A's start
// line and count, then B's. The two differences between diff-a.txt and diff-b.txt read [((100, 1),
// (100, 1)), ((1501, 0), (1501, 1))], and an empty list reads [].
std::string hunk_list_text(const std::vector<HunkLines>& hunks) {
    std::string out = "[";
    for (std::size_t i = 0; i < hunks.size(); ++i) {
        const HunkLines& h = hunks[i];
        out += fmt::format("{}(({}, {}), ({}, {}))", i ? ", " : "", h.a_line, h.a_count, h.b_line, h.b_count);
    }
    return out + "]";
}

// Saved carries no path in the text because its comparisons are started with an empty one. The
// switch has no default branch, so the "?" after it answers for a kind outside the three handled.
std::string target_text(const CompareTarget& target) {
    switch (target.kind) {
    case CompareTarget::Kind::File: return fmt::format("File({})", quote_text(target.path.string()));
    case CompareTarget::Kind::Saved: return "Saved";
    case CompareTarget::Kind::Backup: return fmt::format("Backup({})", quote_text(target.path.string()));
    }
    return "?";
}

// Reads in binary mode so that line ends stay as they are on disk, which matters when the result
// is compared byte for byte with a document's text. None means the file could not be opened; an
// empty file gives an empty string.
std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Returns the first match in tab order, or null. The pointer is borrowed from the tab that owns
// the document, so the cases look it up again on each call instead of keeping it between calls.
Document* tab_named(App& app, std::string_view name) {
    for (auto& tab : app.tabs) {
        if (tab->tab_name() == name) return tab.get();
    }
    return nullptr;
}

// True as soon as the document is ready and a dialect is known either on the document itself or
// through the App's table lookup. The ready test comes first, so a tab that is still loading
// answers false.
bool has_table_dialect(const App& app, const Document& doc) {
    return doc.ready() && (doc.table_dialect || table_with_dialect(app, doc.id()));
}

// Whether the App holds a comparison, or one that waits for its tab to load.
bool holds_comparison(const App& app) {
    return compare_state(app).side_by_side.has_value() || compare_state(app).pending.has_value();
}

// Compares the active tab with `other`: at once when the tab is ready, else once it has loaded
// (the App's own waiting comparison), with the compare options as they are.
void compare_active_with(App& app, const fs::path& other) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (document_ready(app, *doc)) {
        close_compare(app);
        start_file_compare(app, CompareTarget{CompareTarget::Kind::File, other});
        return;
    }
    const CompareSettings& s = compare_settings(app);
    // The waiting comparison takes its options as bits: 1 for white space, 2 for case, 4 for
    // timestamps. Ignoring white space and timestamps gives 1 | 4 = 5. The mask of the settings
    // has no bit here and is not carried along.
    const std::uint8_t options = std::uint8_t((s.ignore_white_space ? 1 : 0) | (s.ignore_case ? 2 : 0) |
                                              (s.ignore_timestamps ? 4 : 0));
    close_compare(app);
    // Set only after close_compare, so that dropping the previous comparison cannot take the new
    // entry with it. The tab is recorded by id, not by pointer, because the entry outlives this
    // call.
    compare_state(app).pending = PendingCompare{doc->id(), other, options};
}

// Queues the chord as the keyboard sends it: the command modifier comes with Ctrl.
void queue_chord(SelfTest& test, const Chord& chord) {
    // A chord with either modifier is sent with both set, since a binding may name just one of
    // them while the key event carries the pair. A chord with neither, such as a bare function
    // key, passes unchanged.
    Modifiers m = chord.modifiers();
    if (m.command || m.ctrl) m.ctrl = m.command = true;
    test.press_key(chord.key_value(), m);
}

// Counts from 0, as the hunks do, so the result can be compared directly with a hunk's start line.
std::uint64_t caret_line(const Document& doc) { return doc.tree.line_of_offset(doc.caret()).line; }

// ---- Case 1 ------------------------------------------------------------------------------------

void compare_files(StepResult& result, App& app, SelfTest& test) {
    // A case is called again and again until it passes or fails. The first call opens the file,
    // and test.phase carries the progress from one call to the next; nothing else in this function
    // survives a wait.
    if (test.calls == 1) {
        open_fixture(app, test, "diff-a.txt");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        if (active_ready(app)) {
            test.phase = 1;
            close_compare(app);
            start_file_compare(app, CompareTarget{CompareTarget::Kind::File, test.fixture_dir / "diff-b.txt"});
        }
        result = StepResult::wait();
        return;
    }
    // Needed before the copy is read: compare_result_copy gives none both while a comparison runs
    // and when there is none. Without this test a dropped comparison would look like a slow one
    // and the case would keep waiting.
    if (!holds_comparison(app)) {
        result = StepResult::fail("no diff results");
        return;
    }
    const std::optional<CompareCopy> copy = compare_result_copy(app);
    if (!copy) {
        result = StepResult::wait();
        return;
    }
    const std::vector<HunkLines> want = {{100, 1, 100, 1}, {1501, 0, 1501, 1}};
    result = step_outcome(copy->hunks == want, hunk_list_text(copy->hunks));
}

// ---- Case 2 ------------------------------------------------------------------------------------

void step_through_differences(StepResult& result, App& app, SelfTest& test) {
    Document* doc = app.active_document();
    if (!doc) {
        result = StepResult::fail("no active tab");
        return;
    }
    if (test.calls == 1) {
        doc->set_caret(doc->text_start());
        result = StepResult::wait();
        return;
    }
    // The line expected on entering each stage; stage 0 accepts any. Forward from the start gives
    // 100, then 1501, then 100 again past the end. The one backward step, sent at stage 3, goes
    // from 100 around the start to 1501.
    static constexpr std::optional<std::uint64_t> kWant[] = {std::nullopt, 100, 1501, 100, 1501};
    const std::uint64_t stage = test.phase;
    const std::uint64_t line = caret_line(*doc);
    if (kWant[stage] && *kWant[stage] != line) {
        if (test.after(3)) result = StepResult::fail(fmt::format("stage {}: line {}, want {}", stage, line, *kWant[stage]));
        else result = StepResult::wait();
        return;
    }
    if (stage == 4) {
        test.phase = 0;
        close_compare(app);
        result = StepResult::pass();
        return;
    }
    // The chord is looked up in the current key bindings, so the case tests the command through
    // the keyboard path whatever key it is bound to.
    const Command step = stage == 3 ? Command(cmd::kPrevDiff) : Command(cmd::kNextDiff);
    queue_chord(test, app.key_bindings.chord_for_command(step));
    test.phase = stage + 1;
    result = StepResult::wait();
}

// ---- Case 3 ------------------------------------------------------------------------------------

void side_by_side_scrolling(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "diff-a.txt");
        compare_state(app).side_by_side_shown = true;
        // The tab may still be loading here, so the comparison may only be pending. The later
        // check uses holds_comparison, which counts a pending one, and so does not fail while the
        // file loads.
        compare_active_with(app, test.fixture_dir / "diff-b.txt");
        result = StepResult::wait();
        return;
    }
    // Each way out after the first call goes through here, so the side-by-side setting and the
    // comparison do not leak into the following cases, whether this one passes or fails.
    const auto finish = [&](StepResult outcome) {
        compare_state(app).side_by_side_shown = false;
        close_compare(app);
        result = std::move(outcome);
    };
    if (!holds_comparison(app)) {
        finish(StepResult::fail("no comparison"));
        return;
    }
    const std::optional<CompareCopy> copy = compare_result_copy(app);
    const Document* other = app.side_by_side_document.get();
    const bool other_loaded = other && document_loaded(*other);
    Document* doc = app.active_document();
    // Three things arrive independently: the comparison's result, the other file's own loading and
    // the active document. B must be fully loaded because its top line is worked out from its line
    // index below.
    if (!copy || !other_loaded || !doc) {
        if (test.after(5)) finish(StepResult::fail(fmt::format("done {}, B ready {}", copy.has_value(), other_loaded)));
        else result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        const std::optional<LineStart> start = doc->tree.line_start(1600);
        if (start && start->exact) doc->set_view_top(start->offset);
        doc->scroll_to_caret = false;
        doc->center_caret = false;
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    const std::uint64_t top = other->tree.line_of_offset(other->view_top()).line;
    const std::size_t spans = side_b_changed_ranges(app, 0, other->text_length()).size();
    if (top == 1601 || test.after(5)) {
        finish(step_outcome(top == 1601 && spans == 2, fmt::format("B top line {}, {} spans in B", top, spans)));
        return;
    }
    result = StepResult::wait();
}

// ---- Case 4 ------------------------------------------------------------------------------------

void compare_tables_by_key(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "cmp-a.csv");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        const Document* a = tab_named(app, "cmp-a.csv");
        // The second file is opened only once the first is recognised as a table, so a failure
        // message can name the file that went wrong.
        if (a && has_table_dialect(app, *a)) {
            open_fixture(app, test, "cmp-b.csv");
            test.phase = 1;
            result = StepResult::wait();
        } else {
            result = test.after(5) ? StepResult::fail("cmp-a.csv did not open as a table") : StepResult::wait();
        }
        return;
    }
    if (test.phase == 1) {
        const Document* a = tab_named(app, "cmp-a.csv");
        const Document* b = tab_named(app, "cmp-b.csv");
        if (a && b && is_table_tab(app, *a) && is_table_tab(app, *b)) {
            CompareTablesState state;
            state.a_tab = a->id();
            // Only the two tabs are set; the rest of the state keeps its defaults. The order
            // matters: A is the old side, so a row found only there is reported as removed and one
            // found only in B as added.
            state.b_tab = b->id();
            start_compare_tables(app, state);
            test.phase = 2;
            result = StepResult::wait();
        } else {
            result = test.after(5) ? StepResult::fail("cmp-b.csv did not open as a table") : StepResult::wait();
        }
        return;
    }
    const std::optional<std::size_t> index = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < app.tabs.size(); ++i) {
            // The result arrives as a new tab at some later call and is recognised by its name,
            // which joins both file names in A, B order.
            if (app.tabs[i]->tab_name() == "cmp-a.csv vs cmp-b.csv") return i;
        }
        return std::nullopt;
    }();
    if (!index) {
        result = test.after(10) ? StepResult::fail("no result table") : StepResult::wait();
        return;
    }
    app.active_tab = *index;
    Document& doc = *app.tabs[*index];
    if (!document_loaded(doc)) {
        result = test.after(10) ? StepResult::fail("no result table") : StepResult::wait();
        return;
    }
    const std::string text = document_text(doc);
    // Id 1 went from 5 to 6, so its changed column names qty and the cell shows both values around
    // an arrow (the three escaped bytes, U+2192 in UTF-8). Id 2 is only in A, id 4 only in B. Id 3
    // is equal and left out although B lists its columns in another order; id 4 is shown in A's
    // column order.
    const std::string want =
        "status,id,changed,name,qty\nchanged,1,qty,apple,5 \xE2\x86\x92 6\nremoved,2,,banana,7\nadded,4,,date,1\n";
    result = step_outcome(doc.table_view && text == want, fmt::format("table {}: {}", doc.table_view, quote_text(text)));
}

// ---- Case 5 ------------------------------------------------------------------------------------

void lines_only_in_one_log(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "only-a.log");
        open_fixture(app, test, "only-b.log");
        result = StepResult::wait();
        return;
    }
    OnlyInPanel& panel = app.windows.find<OnlyInPanel>();
    if (test.phase == 0) {
        const Document* a = tab_named(app, "only-a.log");
        const Document* b = tab_named(app, "only-b.log");
        if (a && b && document_loaded(*a) && document_loaded(*b)) {
            CompareSettings settings;
            // Set on a local copy of the settings, so the App's own compare options stay
            // untouched. Without it no line would match, as the two logs carry different dates and
            // hours.
            settings.ignore_timestamps = true;
            start_only_in(app, a->id(), b->id(), settings);
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    }
    if (!panel.run()) {
        result = StepResult::fail("no results");
        return;
    }
    const OnlyInResult found = panel.run()->result.get();
    if (!found.finished) {
        result = StepResult::wait();
        return;
    }
    // The tab's id is taken before the panel closes and the result above is a copy, so neither
    // depends on the run still being there afterwards.
    const std::uint64_t a_id = panel.run()->a;
    panel.close();
    std::string first;
    if (!found.offsets.empty()) {
        const Document* a = app.find_tab(a_id);
        // The offset is the start of the line in A, and 35 is the exact length of "2024-05-01
        // 10:01:00 ERROR disk full" without its line end. If the tab is gone or the range cannot
        // be read, the text stays empty and the check fails.
        if (MaybeView view = a ? a->tree.read_range(found.offsets.front(), found.offsets.front() + 35) : std::nullopt) {
            first = view_bytes_to_text(std::move(*view));
        }
    }
    const std::string counts =
        found.status ? fmt::format("Some(Counts {{ only: {}, common: {} }})", found.only, found.common) : "None";
    // The 50 task lines are common although B holds them in reverse. The one line left is A's
    // ERROR line; B's WARN line is not counted, because the search asks only for what A has and B
    // lacks.
    const bool ok = found.status && found.only == 1 && found.common == 50 && found.offsets.size() == 1 &&
                    first == "2024-05-01 10:01:00 ERROR disk full";
    result = step_outcome(ok, fmt::format("{}, {} lines, first {}", counts, found.offsets.size(), quote_text(first)));
}

// ---- Cases 6 and 7 -----------------------------------------------------------------------------

// Saves the comparison of diff-a.txt with diff-b.txt under `diff_name`; `phase` 0 and 1 of both
// cases. True once the file is written and the comparison dropped.
bool save_diff_stage(StepResult& result, App& app, SelfTest& test, const std::string& diff_name,
                     const std::string& missing) {
    const fs::path output = test.fixture_dir / diff_name;
    if (test.phase == 0) {
        if (compare_result_copy(app)) {
            save_compare_diff(app, output);
            test.phase = 1;
            result = StepResult::wait();
        } else {
            result = test.after(10) ? StepResult::fail("the comparison did not finish") : StepResult::wait();
        }
        return false;
    }
    std::error_code ec;
    // The file's existence alone does not show that the writing has ended, so the App's task list
    // must be empty as well before the file is read by the next stage.
    if (fs::exists(output, ec) && app.tasks.tasks.empty()) {
        close_compare(app);
        return true;
    }
    result = test.after(10) ? StepResult::fail(missing) : StepResult::wait();
    return false;
}

void save_diff_and_patch(StepResult& result, App& app, SelfTest& test) {
    const fs::path diff = test.fixture_dir / "a-b.diff";
    if (test.calls == 1) {
        std::error_code ec;
        // A diff left over from before would satisfy the existence check in save_diff_stage at
        // once. The error code form is used because the file is normally absent and that must not
        // throw.
        fs::remove(diff, ec);
        open_fixture(app, test, "diff-a.txt");
        compare_active_with(app, test.fixture_dir / "diff-b.txt");
        result = StepResult::wait();
        return;
    }
    if (test.phase <= 1) {
        if (save_diff_stage(result, app, test, "a-b.diff", "no .diff written")) {
            open_fixture(app, test, "patch-me.txt");
            test.phase = 2;
            result = StepResult::wait();
        }
        return;
    }
    Document* doc = tab_named(app, "patch-me.txt");
    if (test.phase == 2) {
        // The patch call is given only the diff's path, so the case waits until patch-me.txt is
        // both ready and the active tab before making it.
        if (doc && document_ready(app, *doc) && app.active_document() == doc) {
            apply_patch_file(app, diff);
            test.phase = 3;
        }
        result = test.after(10) ? StepResult::fail("the patch was not applied") : StepResult::wait();
        return;
    }
    if (!doc) {
        result = StepResult::fail("patch-me.txt was closed");
        return;
    }
    if (test.phase == 3) {
        if (!doc->modified()) {
            result = test.after(10) ? StepResult::fail("the patch was not applied") : StepResult::wait();
            return;
        }
        // patch-me.txt starts with the same bytes as diff-a.txt, so applying the A to B diff must
        // yield diff-b.txt exactly. An unreadable diff-b.txt counts as empty and fails the
        // comparison.
        const std::string text = document_text(*doc);
        const std::string b = read_bytes(test.fixture_dir / "diff-b.txt").value_or("");
        if (text != b) {
            result = StepResult::fail(fmt::format("patched text differs from B ({} vs {} bytes)", text.size(), b.size()));
            return;
        }
        // One undo is sent for the whole patch. The next phase waits for the modified mark to
        // clear and then expects A's text, so both changes have to go back in this single step.
        test.press_key(Key::Z, ctrl_mods());
        test.phase = 4;
        result = StepResult::wait();
        return;
    }
    if (doc->modified()) {
        result = test.after(10) ? StepResult::fail("undo did not restore the file") : StepResult::wait();
        return;
    }
    const std::string a = read_bytes(test.fixture_dir / "diff-a.txt").value_or("");
    result = step_outcome(document_text(*doc) == a, "after undo");
}

void save_diff_compressed(StepResult& result, App& app, SelfTest& test) {
    const fs::path diff = test.fixture_dir / "a-b.diff.gz";
    if (test.calls == 1) {
        std::error_code ec;
        fs::remove(diff, ec);
        open_fixture(app, test, "diff-a.txt");
        compare_active_with(app, test.fixture_dir / "diff-b.txt");
        result = StepResult::wait();
        return;
    }
    if (test.phase <= 1) {
        if (save_diff_stage(result, app, test, "a-b.diff.gz", "no .diff.gz written")) {
            app.open_path(diff);
            test.phase = 2;
            result = StepResult::wait();
        }
        return;
    }
    Document* doc = app.active_document();
    // The name is searched rather than compared whole, so the tab is accepted with or without the
    // .gz ending. Until then the active tab may still be diff-a.txt, which this test also keeps
    // out.
    if (!doc || !document_ready(app, *doc) || doc->tab_name().find("a-b.diff") == std::string::npos) {
        result = test.after(10) ? StepResult::fail("a-b.diff.gz did not open") : StepResult::wait();
        return;
    }
    const std::optional<fs::path> from = doc->origin_path();
    const std::string text = document_text(*doc);
    std::error_code ec;
    std::uint64_t size = fs::file_size(diff, ec);
    if (ec) size = 0;
    // The origin path ties the unpacked text to the compressed file. The added lines must be
    // readable in the text, and the file on disk must be smaller than that text, which shows that
    // it was really packed.
    const bool from_gz = from && from->string().ends_with("a-b.diff.gz");
    const bool ok = from_gz && text.find("+row one hundred\n") != std::string::npos &&
                    text.find("\n+extra line\n") != std::string::npos && size < text.size();
    result = step_outcome(ok, fmt::format("from {}, {} bytes from {}",
                                          some_quote_text(from ? std::optional(from->string()) : std::nullopt),
                                          text.size(), size));
}

// ---- Case 8 ------------------------------------------------------------------------------------

void compare_saved_and_backup(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "cmp-saved.txt");
        result = StepResult::wait();
        return;
    }
    Document* doc = tab_named(app, "cmp-saved.txt");
    // The setting noted in phase 2 goes back on every way out after it.
    const auto restore_backup_setting = [&] {
        // An empty scratch means that nothing was noted, so calling this before phase 2 or a
        // second time changes nothing.
        if (!test.scratch.empty()) {
            app.settings.backup_on_save = test.scratch.front() == "1";
            test.scratch.clear();
        }
    };
    const auto finish = [&](StepResult outcome) {
        restore_backup_setting();
        result = std::move(outcome);
    };
    if (!doc) {
        // In phase 0 the tab may simply not be there yet. Later it has been seen, so its absence
        // means that it was closed.
        if (test.phase == 0) result = StepResult::wait();
        else finish(StepResult::fail("cmp-saved.txt was closed"));
        return;
    }
    switch (test.phase) {
    case 0:
        if (document_ready(app, *doc) && app.active_document() == doc) {
            test.press_key(Key::Home, ctrl_mods());
            test.type_text("NEW ");
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    case 1:
        if (doc->modified()) {
            close_compare(app);
            start_file_compare(app, CompareTarget{CompareTarget::Kind::Saved, {}});
            test.phase = 2;
            result = StepResult::wait();
        } else {
            result = test.after(10) ? StepResult::fail("typing did not modify the file") : StepResult::wait();
        }
        return;
    case 2: {
        const std::optional<CompareCopy> copy = compare_result_copy(app);
        if (!copy) {
            result = StepResult::wait();
            return;
        }
        const std::vector<HunkLines> want = {{0, 1, 0, 1}};
        if (copy->target.kind != CompareTarget::Kind::Saved || copy->hunks != want) {
            result = StepResult::fail(fmt::format("saved compare: {} {}", target_text(copy->target), hunk_list_text(copy->hunks)));
            return;
        }
        // The user's setting is noted as text before it is switched on, because it has to last
        // until a later call. The save is queued only after that, so it is done with backups on.
        test.scratch = {app.settings.backup_on_save ? "1" : "0"};
        app.settings.backup_on_save = true;
        test.press_key(Key::S, ctrl_mods());
        test.phase = 3;
        result = StepResult::wait();
        return;
    }
    case 3: {
        // All three must hold before the backup is looked for: no disk operation running, no
        // unsaved edits, and the document ready again.
        if (doc->disk_op_running() || doc->modified() || !doc->ready()) {
            if (test.after(10)) finish(StepResult::fail("save did not finish"));
            else result = StepResult::wait();
            return;
        }
        restore_backup_setting();
        // After the save the document equals its saved file, so the earlier comparison would show
        // a difference that no longer exists. The App has to have dropped it by itself; this case
        // does not close it.
        if (holds_comparison(app)) {
            result = StepResult::fail("the comparison with the saved file was kept through the save");
            return;
        }
        const fs::path backup = backup_path(*doc->path());
        std::error_code ec;
        if (!fs::exists(backup, ec)) {
            result = StepResult::fail("no .bak after saving");
            return;
        }
        start_file_compare(app, CompareTarget{CompareTarget::Kind::Backup, backup});
        test.phase = 4;
        result = StepResult::wait();
        return;
    }
    default: {
        const std::optional<CompareCopy> copy = compare_result_copy(app);
        if (!copy) {
            result = StepResult::wait();
            return;
        }
        close_compare(app);
        // The backup holds the text from before the save, so the same one-line difference is
        // expected as against the saved file earlier.
        const std::vector<HunkLines> want = {{0, 1, 0, 1}};
        result = step_outcome(copy->target.kind == CompareTarget::Kind::Backup && copy->hunks == want,
                              fmt::format("backup compare: {} {}", target_text(copy->target), hunk_list_text(copy->hunks)));
    }
    }
}

// ---- Case 9 ------------------------------------------------------------------------------------

void compare_ignoring_times_and_mask(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "times-a.log");
        result = StepResult::wait();
        return;
    }
    CompareSettings& settings = compare_settings(app);
    const fs::path other = test.fixture_dir / "times-b.log";
    if (test.phase == 0) {
        if (active_ready(app)) {
            // This is a reference to the App's own settings. They are set to defaults first so
            // that the plain comparison ignores nothing, whatever was chosen before.
            settings = CompareSettings{};
            close_compare(app);
            start_file_compare(app, CompareTarget{CompareTarget::Kind::File, other});
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    }
    const std::optional<CompareCopy> copy = compare_result_copy(app);
    if (!copy) {
        result = StepResult::wait();
        return;
    }
    if (test.phase == 1) {
        // A check on the fixture and the plain comparison: if the logs were already equal here,
        // the empty result of the second comparison would prove nothing.
        if (copy->hunks.empty()) {
            result = StepResult::fail("plain compare found no differences");
            return;
        }
        settings.ignore_timestamps = true;
        // Both options are needed. The hours differ in each line, and the request numbers differ
        // from step 1 on: step 10 has req=r90 in one log and req=r140 in the other.
        settings.mask = "req=r[0-9]+";
        start_file_compare(app, CompareTarget{CompareTarget::Kind::File, other});
        test.phase = 2;
        result = StepResult::wait();
        return;
    }
    const auto& session = compare_session(app);
    // The summary is built from the session's settings, so it has to be read before close_compare.
    // The defaults are put back right after, so the mask does not reach later comparisons.
    const std::string summary = session ? compare_options_text(session->settings).value_or("") : std::string();
    close_compare(app);
    settings = CompareSettings{};
    result = step_outcome(copy->hunks.empty() && summary.find("req=r") != std::string::npos,
                          fmt::format("{} hunks, summary {}", copy->hunks.size(), quote_text(summary)));
}

// ---- Fixtures ----------------------------------------------------------------------------------

std::string numbered_lines(std::string_view word, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += fmt::format("{} {}\n", word, i);
    return out;
}

// Has 2,001 lines against A's 2,000. Up to row 1500 the line numbers agree; after the extra line,
// row n stands on line n + 1. The expected hunks and the scrolling case rest on these positions.
std::string diff_b_text() {
    std::string out;
    for (int i = 0; i < 2000; ++i) {
        out += i == 100 ? std::string("row one hundred\n") : fmt::format("row {}\n", i);
        if (i == 1500) out += "extra line\n";
    }
    return out;
}

// Both logs hold tasks 0 to 49, with the second number equal to the task. The second log runs from
// 49 down to 0 on another date, so a match must depend neither on the time nor on the order. Each
// ends with one line of its own.
std::string only_log_text(bool second) {
    std::string out;
    for (int k = 0; k < 50; ++k) {
        const int n = second ? 49 - k : k;
        out += second ? fmt::format("2024-05-02 23:00:{:02} INFO task {} done\n", n, n)
                      : fmt::format("2024-05-01 10:00:{:02} INFO task {} done\n", n, n);
    }
    out += second ? "2024-05-02 23:59:00 WARN slow\n" : "2024-05-01 10:01:00 ERROR disk full\n";
    return out;
}

// The step gives the minutes and seconds: step 75 at hour 9 is stamped 09:01:15. With 200 steps
// the minutes stay below 4, so the hour never changes within a log.
std::string times_log_text(int hour, int factor) {
    std::string out;
    for (int i = 0; i < 200; ++i) {
        out += fmt::format("2024-05-01 {:02}:{:02}:{:02} INFO step {} req=r{}\n", hour, i / 60, i % 60, i, factor * i);
    }
    return out;
}

}  // namespace

// The order counts: the second case steps through the comparison that the first leaves open on
// diff-a.txt, so the two have to stay next to each other.
std::vector<Step> comparison_cases() {
    return {
        {"compare files (streaming diff)", compare_files},
        {"F7 / Shift+F7 step through the differences, around the ends", step_through_differences},
        {"side by side: the other file opens beside, its lines marked, scrolling along", side_by_side_scrolling},
        {"compare two tables by key: changed, removed and added rows open as a table", compare_tables_by_key},
        {"lines only in one log, timestamps ignored, whatever the order", lines_only_in_one_log},
        {"save the comparison as a .diff and apply it to a copy: it becomes B", save_diff_and_patch},
        {"a .gz name saves compressed: the .diff.gz opens as an unpacked copy", save_diff_compressed},
        {"compare with the saved file shows unsaved edits; after a save, with the .bak", compare_saved_and_backup},
        {"compare ignoring timestamps and a mask: logs that differ only there are the same",
         compare_ignoring_times_and_mask},
    };
}

std::optional<std::string> write_comparison_fixtures(const fs::path& dir) {
    const std::string a = numbered_lines("row", 2000);
    const std::pair<const char*, std::string> files[] = {
        {"diff-a.txt", a},
        {"diff-b.txt", diff_b_text()},
        {"patch-me.txt", a},
        {"cmp-a.csv", "id,name,qty\n1,apple,5\n2,banana,7\n3,cherry,9\n"},
        {"cmp-b.csv", "id,qty,name\n3,9,cherry\n1,6,apple\n4,1,date\n"},
        {"only-a.log", only_log_text(false)},
        {"only-b.log", only_log_text(true)},
        {"times-a.log", times_log_text(9, 9)},
        {"times-b.log", times_log_text(14, 14)},
        {"cmp-saved.txt", numbered_lines("entry", 300)},
    };
    for (const auto& [name, bytes] : files) {
        // Stops at the first file that cannot be written and returns its error text; the files
        // before it stay on disk.
        if (auto error = write_fixture_file(dir / name, bytes)) return error;
    }
    // A backup or a diff left by an earlier run would stand in for the ones the cases make.
    std::error_code ec;
    for (const char* stale : {"cmp-saved.txt.bak", "a-b.diff", "a-b.diff.gz"}) fs::remove(dir / stale, ec);
    return std::nullopt;
}

}  // namespace quorvel
