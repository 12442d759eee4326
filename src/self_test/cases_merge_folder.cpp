// Merging two logs by time, the time histogram, find in files over a folder tree and the folder
// side bar with go to file.
#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <system_error>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/folder_panel.h"
#include "app/logs/report/timeline_panel.h"
#include "app/logs/tools/merge_logs.h"
#include "app/find/navigation/quick_open.h"
#include "app/find/search/search_panel.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"
#include "app/session_state.h"
#include "app/ui/theme.h"
#include "file/path_compare.h"
#include "view/merge_labels.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Lets a polling case end a call with `return wait(result)` in a void function. Each case runs
// again after a wait, so `test.calls == 1` marks its setup call, `test.phase` remembers how far it
// got, and `test.after(5)` turns endless waiting into a failure.
void wait(StepResult& result) { result = StepResult::wait(); }

// ["a", "b"]: a list of texts in debug form.
std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + quote_text(texts[i]);
    return out + "]";
}

// Converts the path to text inside the optional, so that a missing path stays missing for
// some_quote_text instead of turning into an empty quoted string.
std::string some_path_text(const std::optional<fs::path>& path) {
    return some_quote_text(path ? std::optional<std::string>(path->string()) : std::nullopt);
}

// Whether the path's last components are exactly `tail`.
bool path_ends_with(const fs::path& path, std::initializer_list<std::string_view> tail) {
    std::vector<std::string> parts;
    for (const fs::path& part : path) parts.push_back(part.string());
    // Keeps the iterator arithmetic below in range: with fewer parts than tail names, `parts.end()
    // - tail.size()` would point before the first part. Comparing whole components also means that
    // `xb.log` doesn't count as ending in `b.log`.
    if (parts.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), parts.end() - std::ptrdiff_t(tail.size()));
}

// A side bar row's path relative to the open folder, with "/" between names.
std::string relative_row_text(const fs::path& path, const fs::path& root) {
    // Works on the path text alone, without touching the disk: `tree/sub/b.log` against root
    // `tree` gives `sub/b.log`. generic_string supplies the "/" on Windows too, so the expected
    // lists are the same on every platform.
    return path.lexically_relative(root).generic_string();
}

// A search hit in comparable form: the file's name replaces its index in the results, and the
// defaulted equality lets a case compare the whole hit list at once. Line numbers count from 1, so
// the second line of a.log is 2.
struct FindInFilesHitRow {
    std::string file;
    std::uint64_t line = 0;
    std::string text;
    bool operator==(const FindInFilesHitRow&) const = default;
};

std::string hit_rows_text(const std::vector<FindInFilesHitRow>& hits) {
    std::string out = "[";
    for (std::size_t i = 0; i < hits.size(); ++i)
        out += fmt::format("{}({}, {}, {})", i ? ", " : "", quote_text(hits[i].file), hits[i].line, quote_text(hits[i].text));
    return out + "]";
}

// A null document gives None without quotes, which keeps it distinct from a tab that is really
// named "None".
std::string name_of(const Document* doc) { return doc ? quote_text(doc->tab_name()) : std::string("None"); }

// The active tab when it is named `name` and ready.
Document* active_named(App& app, std::string_view name) {
    Document* doc = active_ready(app);
    return doc && doc->tab_name() == name ? doc : nullptr;
}

// ---- 1: merging merge-a.log and merge-b.log -------------------------------------------------

// The spans the text view paints over the whole text (the file labels under the search and
// highlight overlays) that have one of the two label colours.
std::size_t painted_label_count(const App& app, const Document& doc) {
    // The colour pair depends on the colour-blind setting, so it is looked up with the current
    // bits; a fixed pair would count nothing once the setting changed.
    const MergeLabelColours colours = merge_label_colours((accessibility_bits() & kColourBlindSafe) != 0);
    const MergeLogsDialog& merge = app.windows.find<MergeLogsDialog>();
    // Null when the dialog holds no matchers for this document, which leaves only the overlay
    // spans to count. merge_sources is dereferenced only when matchers exist, so the dialog has to
    // keep both for the same document id.
    const std::vector<MergedFileMatcher>* matchers = merge.file_matchers(doc.id());
    std::vector<OverlaySpan> spans = matchers ? merge_label_spans(doc.tree, *merge.merge_sources(doc.id()), *matchers, 0,
                                                                  doc.text_length(), colours)
                                              : std::vector<OverlaySpan>{};
    // Overlay spans join the same list, so a search or highlight span that used a label colour
    // would raise the count above the one label per line that the case expects.
    for (const OverlaySpan& s : painted_spans(search_bar_state(app).overlay, doc.tree, doc.text_length())) spans.push_back(s);
    return std::size_t(std::count_if(spans.begin(), spans.end(), [&](const OverlaySpan& s) {
        return s.colour == colours.first || s.colour == colours.second;
    }));
}

// Opens the dialog on the first call, selects the two logs and starts the merge on the next, then
// polls until a ready tab whose name starts with "Merged:" is active. Text, flags, source names
// and painted labels are judged together, so a failure prints them all.
void merge_logs_case(StepResult& result, App& app, SelfTest& test) {
    MergeLogsDialog& dialog = app.windows.find<MergeLogsDialog>();
    if (test.calls == 1) {
        dialog.open(app);
        return wait(result);
    }
    // Needs exactly the two merge tabs opened by the steps before this one; a third merge tab
    // would change the expected text. Moving to phase 1 keeps later calls from starting a second
    // merge.
    if (test.phase == 0) {
        const std::vector<std::uint64_t> ids = merge_tab_ids(app);
        if (ids.size() != 2 || !dialog.is_open()) {
            result = StepResult::fail(fmt::format("{} merge files open, window open {}", ids.size(), dialog.is_open()));
            return;
        }
        dialog.select(ids);
        dialog.start(app);
        test.phase = 1;
        return wait(result);
    }
    Document* doc = app.active_document();
    if (!doc || !doc->tab_name().starts_with("Merged:") || !document_ready(app, *doc)) {
        if (test.after(5)) result = StepResult::fail("active tab " + name_of(doc));
        else wait(result);
        return;
    }
    // Hands phase 0 on to the later cases, whose first stage is chosen by `test.phase == 0`.
    test.phase = 0;
    const std::string text = document_text(*doc);
    const bool read_only = doc->read_only();
    const bool temporary = doc->is_unpacked_copy;
    const std::vector<std::string>* sources = dialog.merge_sources(doc->id());
    // Copied so that a missing source list becomes an empty one, which fails the comparison and
    // can still be printed.
    const std::vector<std::string> tags = sources ? *sources : std::vector<std::string>{};
    const std::size_t labels = painted_label_count(app, *doc);
    // The stamps interleave as a1 at :00, b1 at :01, a2 at :02 and b2 at :03. The undated `at x()`
    // line has to stay right after a2, the line it follows in merge-a.log. The \r\n endings of
    // merge-b.log are expected as plain \n. Five lines give five labels.
    const bool ok = text ==
                        "merge-a.log \xE2\x94\x82 2024-05-01 10:00:00 a1\n"
                        "merge-b.log \xE2\x94\x82 2024-05-01 10:00:01 b1\n"
                        "merge-a.log \xE2\x94\x82 2024-05-01 10:00:02 a2\n"
                        "merge-a.log \xE2\x94\x82   at x()\n"
                        "merge-b.log \xE2\x94\x82 2024-05-01 10:00:03 b2\n" &&
                    read_only && temporary && tags == std::vector<std::string>{"merge-a.log", "merge-b.log"} && labels == 5;
    result = step_outcome(ok, fmt::format("text {} read-only {} temporary {} tags {} painted labels {}", quote_text(text),
                                          read_only, temporary, quoted_list(tags), labels));
}

// ---- 2: closing the merged log --------------------------------------------------------------

void close_merged_case(StepResult& result, App& app, SelfTest& test) {
    // Relies on the merged log still being the active tab. Its file must exist before the tab is
    // closed, otherwise finding it gone afterwards would prove nothing.
    if (test.calls == 1) {
        const Document* doc = app.active_document();
        const std::optional<fs::path> path = doc ? doc->path() : std::nullopt;
        std::error_code ec;
        if (!path || !fs::exists(*path, ec)) {
            result = StepResult::fail(fmt::format("{} missing", path ? quote_text(path->string()) : std::string("None")));
            return;
        }
        // The path is kept in scratch because the document can no longer be asked for it once
        // Ctrl+F4 has closed the tab.
        test.scratch = {path->string()};
        test.press_key(Key::F4, ctrl_mods());
        return wait(result);
    }
    const fs::path path = test.scratch.empty() ? fs::path() : fs::path(test.scratch.front());
    std::error_code ec;
    // exists() also returns false when the query itself fails, so `!ec` is needed: only a definite
    // "not there" passes, and an error keeps the case polling until its limit.
    if (!fs::exists(path, ec) && !ec) {
        test.scratch.clear();
        result = StepResult::pass();
        return;
    }
    if (test.after(5)) {
        test.scratch.clear();
        result = StepResult::fail(fmt::format("{} still exists", quote_text(path.string())));
    } else {
        wait(result);
    }
}

// Between cases 2 and 3: levels.log becomes the active tab again.
void back_to_levels(StepResult& result, App& app, SelfTest& test) {
    // Runs on every call, so the tab is made active again while it is still loading. When no tab
    // has that name, active_tab stays as it was and the first call opens the fixture below.
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i]->tab_name() == "levels.log") {
            app.active_tab = i;
            break;
        }
    }
    if (test.calls == 1 && !active_named(app, "levels.log")) open_fixture(app, test, "levels.log");
    if (active_named(app, "levels.log")) result = StepResult::pass();
    else wait(result);
}

// ---- 3: the time histogram ------------------------------------------------------------------

std::string rect_text(const PanelRect& r) { return fmt::format("{} {} {} {}", r.x, r.y, r.width, r.height); }

// Phase 0 waits for the finished job, checks its counts, and clicks a bar once the drawing has
// settled. Phase 1 waits for the caret to arrive at the clicked bar's line.
void histogram_case(StepResult& result, App& app, SelfTest& test) {
    TimelinePanel& panel = app.windows.find<TimelinePanel>();
    Document* doc = app.active_document();
    if (!doc) {
        result = StepResult::fail("no histogram");
        return;
    }
    if (test.calls == 1) {
        // Scratch holds the first bar's rectangle from the previous call in this case, so text
        // left by another case must not be taken for one.
        test.scratch.clear();
        app.windows.find<TimelinePanel>().set_switched_on(true);
        const TimelineJob* job = panel.job_of(doc->id());
        // A job counts as current only if it is finished and was made for the document's present
        // version; anything else is started again, so the counts below never describe older text.
        const bool current = job && job->version == doc->version() && job->state.get().done;
        if (!current) panel.start(app);
        doc->set_caret(doc->text_start());
        return wait(result);
    }
    if (test.phase == 0) {
        const TimelineJob* job = panel.job_of(doc->id());
        if (!job) {
            result = StepResult::fail("no histogram");
            return;
        }
        const TimelineState state = job->state.get();
        if (!state.done) {
            if (test.after(5)) result = StepResult::fail("histogram not done");
            else wait(result);
            return;
        }
        // A job can be done without a result. The default value lets the failure message print its
        // numbers, while the `!state.result` test still makes it a failure.
        const TimelineResult r = state.result.value_or(TimelineResult{});
        const std::size_t buckets = r.histogram.buckets.size();
        if (!state.result || !r.dated || r.lines != 6 || r.highlighted != 2 || buckets != 6 || r.untimed != 0) {
            result = StepResult::fail(fmt::format("lines, hits, buckets, untimed, dated = ({}, {}, {}, {}, {})", r.lines,
                                                  r.highlighted, buckets, r.untimed, r.dated));
            return;
        }
        const std::vector<TimelineBarDrawn>& bars = panel.drawn_bars();
        // The bar to click holds the first error line: the caret then has to move from the
        // text start to that line.
        const auto target = std::find_if(bars.begin(), bars.end(), [](const TimelineBarDrawn& b) { return b.bar.matched > 0; });
        // The rectangle as text, to compare with the one stored by the previous call. The click
        // waits until two calls in a row see the same first bar and all six bars are drawn; while
        // the layout is still moving, the click could land beside its target.
        const std::string shape = bars.empty() ? std::string() : rect_text(bars.front().rect);
        if (bars.size() == 6 && target != bars.end() && test.scratch.size() == 1 && test.scratch.front() == shape) {
            test.scratch.clear();
            test.phase = 1;
            const PanelRect& r = target->rect;
            // Aims at the middle of the bar's width, 2 units short of its far vertical edge: a bar
            // at 10, 20 sized 8 by 40 is clicked at 14, 58.
            test.click_at(r.x + r.width / 2, r.y + r.height - 2);
            return wait(result);
        }
        test.scratch = {shape};
        if (test.after(5)) result = StepResult::fail(fmt::format("{} bars drawn", bars.size()));
        else wait(result);
        return;
    }
    const std::uint64_t want = doc->tree.line_start(3).value_or(LineStart{}).offset;
    // The document is fetched anew on each call, so the name check shows that the click left
    // levels.log active. A caret at the right offset with a selection doesn't count as a jump.
    if (doc->tab_name() == "levels.log" && doc->caret() == want && !doc->has_selection()) {
        test.phase = 0;
        app.windows.find<TimelinePanel>().set_switched_on(false);
        result = StepResult::pass();
        return;
    }
    if (test.after(5)) {
        app.windows.find<TimelinePanel>().set_switched_on(false);
        result = StepResult::fail(fmt::format("caret {}, want {}", doc->caret(), want));
    } else {
        wait(result);
    }
}

// ---- 4 and 5: find in files -----------------------------------------------------------------

void find_in_files_case(StepResult& result, App& app, SelfTest& test) {
    // The first call fills the window's inputs and starts the search from code, handing over the
    // panel's run. Later calls poll that run, which stays in the panel for open_hit_case.
    FilesPanel& panel = app.windows.find<FilesPanel>();
    if (test.calls == 1) {
        FindInFilesWindow& window = app.windows.find<FindInFilesWindow>();
        window.open(app);
        const SearchQuery query{"NEEDLE", false, true, false, false};
        search_bar_state(app).query = query;
        FindInFilesInputs& inputs = window.inputs();
        inputs.query = query;
        inputs.folder = (test.fixture_dir / "tree").string();
        inputs.names = "*.log";
        inputs.subfolders = true;
        // The window gives way to the results panel only if the search started. Otherwise the next
        // call reports "no results" when the panel has no run.
        if (start_find_in_files(app, inputs, panel.run())) {
            window.close();
            app.windows.find<FilesPanel>().set_switched_on(true);
        }
        return wait(result);
    }
    if (!panel.run()) {
        result = StepResult::fail("no results");
        return;
    }
    // Filled under the results' mutex, which the inner braces release straight after the copy. All
    // checks then work on one consistent snapshot and never hold up the search.
    FindInFilesResults copy;
    {
        std::lock_guard lock(panel.run()->results->mutex);
        copy = panel.run()->results->results;
    }
    if (!copy.done) {
        if (test.after(5)) result = StepResult::fail("still searching");
        else wait(result);
        return;
    }
    std::vector<FindInFilesHitRow> hits;
    std::set<std::uint64_t> files_with_hits;
    for (const FindInFilesHit& hit : copy.hits) {
        // A hit names its file by index. An index outside the list gives an empty name, so the
        // comparison fails instead of reading past the end.
        const std::string file = hit.file < copy.files.size() ? copy.files[hit.file].filename().string() : std::string();
        hits.push_back(FindInFilesHitRow{file, hit.line, hit.text});
        files_with_hits.insert(hit.file);
    }
    // b.log lies in `sub`, so its hit shows that sub-folders are searched. c.txt contains NEEDLE
    // too, but `*.log` must leave it out, hence two files done. The lists are compared in order,
    // a.log first.
    const std::vector<FindInFilesHitRow> want{{"a.log", 2, "two NEEDLE"}, {"b.log", 1, "NEEDLE x"}};
    const bool ok = hits == want && copy.files_done == 2 && files_with_hits.size() == 2 && !copy.stopped;
    result = step_outcome(ok, fmt::format("hits {}, {} of {} files", hit_rows_text(hits), files_with_hits.size(),
                                          copy.files_done));
}

// Uses the run left by find_in_files_case. Hits are indexed from 0, so hit 1 is the one in b.log.
void open_hit_case(StepResult& result, App& app, SelfTest& test) {
    FilesPanel& panel = app.windows.find<FilesPanel>();
    if (test.calls == 1) {
        panel.open_hit(app, 1);
        return wait(result);
    }
    Document* doc = active_named(app, "b.log");
    if (!doc) {
        if (test.after(5)) result = StepResult::fail("active tab " + name_of(app.active_document()));
        else wait(result);
        return;
    }
    // The selection is made once the tab has loaded (the panel's next frame).
    if (!doc->has_selection() && !test.after(5)) return wait(result);
    // Cleans up before the selection is judged, so a wrong selection doesn't leave the run or the
    // panel behind. The cancel flag is set first because it is reached through the run that
    // reset() lets go.
    if (panel.run()) {
        panel.run()->cancel.set();
        panel.run().reset();
        app.windows.find<FilesPanel>().set_switched_on(false);
    }
    // The match opens the line `NEEDLE x` at the start of the file: six characters from offset 0,
    // with the end offset just past the last one.
    const std::uint64_t a = doc->selection_start(), b = doc->selection_end();
    result = step_outcome(a == 0 && b == 6, fmt::format("selection {}..{}", a, b));
}

// ---- 6, 7 and 8: the folder side bar and go to file -----------------------------------------

// The drawn row of `path`, if any.
std::optional<PanelRect> drawn_row(const App& app, const fs::path& path) {
    for (const auto& [row_path, rect] : folder_tree(app).rows_on_screen) {
        if (paths_equal(row_path, path)) return rect;
    }
    return std::nullopt;
}

// Keeps the order in which the rows are drawn, so comparing the list checks the sorting and
// nesting as well as the names.
std::vector<std::string> drawn_rows_relative(const App& app, const fs::path& root) {
    std::vector<std::string> rows;
    for (const auto& entry : folder_tree(app).rows_on_screen) rows.push_back(relative_row_text(entry.first, root));
    return rows;
}

void click_centre(SelfTest& test, const PanelRect& r) { test.click_at(r.x + r.width / 2, r.y + r.height / 2); }

// Phase 0 clicks `sub`, phase 1 clicks the b.log row that expanding it brings up, and phase 2
// waits for the tab. Phase 3 is entered only when a screenshot folder is set, and waits for the
// picture. The folder stays open at the end.
void side_bar_clicks_case(StepResult& result, App& app, SelfTest& test) {
    const fs::path tree = test.fixture_dir / "tree";
    if (test.calls == 1) {
        open_folder(app, tree);
        return wait(result);
    }
    if (test.phase == 0) {
        if (const auto row = drawn_row(app, tree / "sub")) {
            click_centre(test, *row);
            test.phase = 1;
            return wait(result);
        }
        if (test.after(5)) result = StepResult::fail("rows " + quoted_list(drawn_rows_relative(app, tree)));
        else wait(result);
        return;
    }
    if (test.phase == 1) {
        if (const auto row = drawn_row(app, tree / "sub" / "b.log")) {
            click_centre(test, *row);
            test.phase = 2;
            return wait(result);
        }
        if (test.after(5)) result = StepResult::fail("sub-folder not expanded");
        else wait(result);
        return;
    }
    if (!active_named(app, "b.log")) {
        if (test.after(5)) result = StepResult::fail("active tab " + name_of(app.active_document()));
        else wait(result);
        return;
    }
    if (!test.screenshot_dir.empty() && test.phase == 2) {
        const fs::path shot = test.screenshot_dir / "selftest-folder.png";
        std::error_code ec;
        fs::create_directories(test.screenshot_dir, ec);
        // An older picture is removed first, so a file found in phase 3 was written for this
        // request. The move to phase 3 also keeps the request from being repeated.
        fs::remove(shot, ec);
        test.screenshot_request = shot;
        test.phase = 3;
        return wait(result);
    }
    if (test.phase == 3) {
        std::error_code ec;
        // On an error file_size returns the largest possible value, which passes `> 0`; the `!ec`
        // after it is what catches a file that doesn't exist yet. An empty file keeps the case
        // waiting too.
        if (!(fs::file_size(test.screenshot_dir / "selftest-folder.png", ec) > 0 && !ec)) {
            if (test.after(5)) result = StepResult::fail("no screenshot");
            else wait(result);
            return;
        }
    }
    test.phase = 0;
    const std::vector<std::string> rows = drawn_rows_relative(app, tree);
    const auto& expanded = folder_side_bar(app).expanded;
    const bool sub_expanded = std::any_of(expanded.begin(), expanded.end(), [&](const fs::path& p) { return paths_equal(p, tree / "sub"); });
    // Folders come before files, and an expanded folder's contents follow it directly: `sub`, its
    // b.log, then a.log and c.txt.
    result = step_outcome(rows == std::vector<std::string>{"sub", "sub/b.log", "a.log", "c.txt"} && sub_expanded,
                          "rows " + quoted_list(rows));
}

void folder_to_open_case(StepResult& result, App& app, SelfTest& test) {
    const fs::path sub = test.fixture_dir / "tree" / "sub";
    if (test.calls == 1) {
        app.open_path(sub);
        return wait(result);
    }
    // The side bar still shows `tree` from the case before, so having a root isn't enough; it has
    // to be `sub`.
    if (!folder_side_bar(app).root || !paths_equal(*folder_side_bar(app).root, sub)) {
        if (test.after(5)) result = StepResult::fail("root " + some_path_text(folder_side_bar(app).root));
        else wait(result);
        return;
    }
    std::size_t tabs = 0;
    for (const auto& tab : app.tabs) {
        // A tab without a path is skipped. The count must stay 0, since a folder may not end up as
        // a document.
        if (tab->path() && paths_equal(*tab->path(), sub)) ++tabs;
    }
    const bool visible = folder_side_bar(app).shown;
    // Taken while the folder is still open: after close_folder there would be no root to save.
    // `visible` is read before closing for the same reason.
    const SessionState saved = session_state_round_trip(app);
    close_folder(app);
    const auto saved_root = saved.lines.value(kFolderRootKey.key);
    const auto saved_shown = saved.lines.value(kFolderShownKey.key);
    const std::optional<std::string> root_text = saved_root ? std::optional(std::string(*saved_root)) : std::nullopt;
    const bool same = saved_root && paths_equal(fs::path(*saved_root), sub);
    const bool flag = saved_shown == "1";
    // The root is read again here, after close_folder, so this also checks that closing cleared
    // it.
    const bool ok = tabs == 0 && visible && same && flag && !folder_side_bar(app).root;
    result = step_outcome(ok, fmt::format("tabs {}, visible {}, saved {} {}", tabs, visible, some_quote_text(root_text),
                                          saved_shown ? (*saved_shown == "1" ? "Some(true)" : "Some(false)") : "None"));
}

void go_to_file_case(StepResult& result, App& app, SelfTest& test) {
    const fs::path tree = test.fixture_dir / "tree";
    QuickOpenWindow& window = app.windows.find<QuickOpenWindow>();
    // A reference to the side bar's own list, so the later calls see it fill up. It must not be
    // relied on after close_folder, which is why the final check uses a copy.
    const std::vector<std::string>& files = folder_tree(app).files.files;
    if (test.phase == 0) {
        open_folder(app, tree);
        test.press_key(Key::Q, ctrl_mods());
        test.phase = 1;
        return wait(result);
    }
    // Typing waits until the window is open and all three files are listed, so the query is
    // matched against the complete list.
    if (test.phase == 1 && window.is_open() && files.size() == 3) {
        // The letters of `blog` occur in that order in `sub/b.log` but not in `a.log` or `c.txt`,
        // so Enter has a single candidate. `:1` is the line part.
        test.type_text("blog:1");
        test.press_key(Key::Enter);
        test.phase = 2;
        return wait(result);
    }
    if (test.phase == 2 && !window.is_open()) {
        const Document* doc = active_ready(app);
        const std::optional<fs::path> path = doc ? doc->path() : std::nullopt;
        if (path && path_ends_with(*path, {"tree", "sub", "b.log"})) {
            test.phase = 0;
            const std::vector<std::string> list = files;
            close_folder(app);
            // This list is sorted by whole relative path, so `sub/b.log` comes last, unlike in the
            // side bar, where the folder is drawn first.
            result = step_outcome(list == std::vector<std::string>{"a.log", "c.txt", "sub/b.log"}, quoted_list(list));
            return;
        }
    }
    // Shared by every stage that didn't return above, including a wrong file being active; the
    // step number in the message tells which one got stuck.
    if (test.after(5)) {
        const Document* doc = app.active_document();
        const std::optional<fs::path> path = doc ? doc->path() : std::nullopt;
        result = StepResult::fail(fmt::format("step {} files {} query {} active {}", test.phase, quoted_list(files),
                                              window.is_open() ? "open" : "closed", some_path_text(path)));
    } else {
        wait(result);
    }
}

}  // namespace

// The order matters. The merge needs both fixtures open, closing needs the merged tab active, the
// histogram needs levels.log, and opening a hit needs the finished search before it.
std::vector<Step> merge_folder_cases() {
    std::vector<Step> steps;
    steps.push_back(open_fixture_step("merge-a.log"));
    steps.push_back(open_fixture_step("merge-b.log"));
    steps.push_back({"merge logs by time: a new read-only document with coloured file labels", merge_logs_case});
    steps.push_back({"closing the merged log deletes its temporary file", close_merged_case});
    steps.push_back({"back to levels.log", back_to_levels});
    steps.push_back({"time histogram: lines and errors per second; a click on a bar jumps there", histogram_case});
    steps.push_back({"find in files: the *.log files of a folder and its sub-folders", find_in_files_case});
    steps.push_back({"a match from Find in files opens its file with the match selected", open_hit_case});
    steps.push_back({"folder side bar: a click expands a sub-folder, another opens its file", side_bar_clicks_case});
    steps.push_back({"a folder to open goes to the side bar, not into a tab; it is kept with the session", folder_to_open_case});
    steps.push_back({"go to file (Ctrl+Q): a few letters of a name in the folder open it, at :line", go_to_file_case});
    return steps;
}

// Returns the text of the first error and stops there, or no value once every file is written.
std::optional<std::string> write_merge_folder_fixtures(const fs::path& dir) {
    const std::pair<const char*, std::string_view> files[] = {
        {"merge-a.log", "2024-05-01 10:00:00 a1\n2024-05-01 10:00:02 a2\n  at x()\n"},
        {"merge-b.log", "2024-05-01 10:00:01 b1\r\n2024-05-01 10:00:03 b2\r\n"},
        {"tree/a.log", "one\ntwo NEEDLE\n"},
        {"tree/c.txt", "NEEDLE in a .txt file\n"},
        {"tree/sub/b.log", "NEEDLE x\n"},
    };
    // The side bar and go-to-file cases list the whole tree, and later cases add files to it:
    // what an earlier run left there goes first.
    std::error_code ec;
    // A `tree` folder that doesn't exist is no error for remove_all, so a first run passes too.
    // This has to come before the loop, which writes the new files into the same folder.
    fs::remove_all(dir / "tree", ec);
    if (ec) return fmt::format("could not empty {}: {}", (dir / "tree").string(), ec.message());
    for (const auto& [name, bytes] : files) {
        if (auto error = write_fixture_file(dir / name, bytes)) return error;
    }
    return std::nullopt;
}

}  // namespace quorvel
