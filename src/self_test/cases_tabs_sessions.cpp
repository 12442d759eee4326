// The self-test's tab cases: Ctrl+F6 back to the tab used before, closing the tabs to the right
// and the pinned group when tabs move, copying the caret's file location, and a closed file
// brought back from a saved session with its caret, pin and filter.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/textops/text_op_commands.h"
#include "app/session_state.h"
#include "app/tabs/tab_switcher.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"
#include "state/named_session.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The lengths of the first four lines, 30, 36, 34 and 36 bytes without their breaks, go into the
// two caret positions below, so an edit to these lines has to be carried over there.
constexpr std::string_view kLevelsLog =
    "2024-05-01 10:00:00 INFO start\n2024-05-01 10:00:01 DEBUG cfg loaded\n2024-05-01 10:00:02 WARN slow disk\n"
    "2024-05-01 10:00:03 ERROR db timeout\n2024-05-01 10:00:04 INFO no error here\n"
    "2024-05-01 10:00:05 [error] nginx style\n";

// Inside line 3 (1-based) of levels.log: its first two lines, their breaks and one byte more.
constexpr std::uint64_t kInsideLineThree = 30 + 36 + 2 + 1;
// The summed length of its first four lines: inside the ERROR line.
constexpr std::uint64_t kInsideErrorLine = 30 + 36 + 34 + 36;

// Finds the first tab of that name. The index holds only until tabs are closed, moved or pinned,
// so callers look it up again after such a change.
std::optional<std::size_t> tab_index_named(const App& app, std::string_view name) {
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i]->tab_name() == name) return i;
    }
    return std::nullopt;
}

std::string index_text(std::optional<std::size_t> index) {
    return index ? fmt::format("Some({})", *index) : std::string("None");
}

// Picks out tab1.txt to tab3.txt, so that levels.log and other tabs left open do not affect the
// list compared after closing.
bool is_tab_fixture(const std::string& name) { return name.starts_with("tab") && name.ends_with(".txt"); }

std::string tab_fixture_names(const App& app) {
    std::string out = "[";
    bool first = true;
    for (const auto& tab : app.tabs) {
        const std::string name = tab->tab_name();
        if (!is_tab_fixture(name)) continue;
        out += (first ? "" : ", ") + quote_text(name);
        first = false;
    }
    return out + "]";
}

std::string levels_text(std::optional<Levels> levels) {
    if (!levels) return "None";
    std::string out = "Some([";
    bool first = true;
    for (std::string_view name : level_names(*levels)) {
        out += (first ? "" : ", ") + quote_text(name);
        first = false;
    }
    return out + "])";
}

// Remembers the active tab, opens levels.log over it, presses Ctrl+F6 on the next call and then
// waits until the remembered tab is active again and the switcher has closed.
void ctrl_f6_goes_back(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        const Document* doc = app.active_document();
        // The scratch list holds strings, so the id is kept as text and compared as text below.
        test.scratch = {doc ? std::to_string(doc->id()) : std::string("0")};
        open_fixture(app, test, "levels.log");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        test.press_key(Key::F6, ctrl_mods());
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    const bool open = app.windows.find<TabSwitcher>().state().has_value();
    const Document* doc = app.active_document();
    const std::string kept = test.scratch.empty() ? std::string() : test.scratch.front();
    if (!open && doc && std::to_string(doc->id()) == kept) {
        test.scratch.clear();
        test.phase = 0;
        result = StepResult::pass();
        return;
    }
    if (test.after(3)) {
        test.scratch.clear();
        result = StepResult::fail(fmt::format("active {}, switcher open {}", quote_text(doc ? doc->tab_name() : ""), open));
        return;
    }
    result = StepResult::wait();
}

// Does everything in one call, since these tab operations take effect at once and each check reads
// the tab list straight after the change.
void close_right_pin_move(StepResult& result, App& app, SelfTest&) {
    const std::optional<std::size_t> start = tab_index_named(app, "tab1.txt");
    if (!start) {
        result = StepResult::fail("tab1 not open");
        return;
    }
    // Collects ids before anything closes, because indexes shift as tabs go. Pinned tabs to the
    // right are left out and stay open.
    std::vector<std::uint64_t> right;
    for (std::size_t i = *start + 1; i < app.tabs.size(); ++i) {
        if (!app.tabs[i]->pinned) right.push_back(app.tabs[i]->id());
    }
    app.close_tabs(right);
    if (tab_fixture_names(app) != "[\"tab1.txt\"]") {
        result = StepResult::fail(fmt::format("after closing to the right: {}", tab_fixture_names(app)));
        return;
    }
    // The check above has shown that tab1.txt is in the list, so the optional can be dereferenced;
    // its index is looked up anew after the closing.
    const std::uint64_t id = app.tabs[*tab_index_named(app, "tab1.txt")]->id();
    app.toggle_pin_tab(id);
    if (app.tabs.front()->id() != id || !app.tabs.front()->pinned) {
        result = StepResult::fail(fmt::format("pinned tab is at {}", index_text(tab_index_named(app, "tab1.txt"))));
        return;
    }
    // With the tab pinned, a move to the end must leave it at the front. The same move after
    // unpinning has to take it to the last place, which shows that the pin was what held it.
    app.move_tab(0, app.tabs.size() - 1);
    if (app.tabs.front()->id() != id) {
        result = StepResult::fail("a pinned tab moved out of the pinned group");
        return;
    }
    app.toggle_pin_tab(id);
    app.move_tab(0, app.tabs.size() - 1);
    const Document& last = *app.tabs.back();
    result = step_outcome(last.id() == id && !last.pinned, fmt::format("last tab {}", quote_text(last.tab_name())));
}

void copy_file_line(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        test.copied_texts.clear();
        if (Document* doc = app.active_document()) {
            doc->set_selection(kInsideLineThree, kInsideLineThree);
            doc->scroll_to_caret = true;
        }
        // Takes the keys from the current bindings, so the step follows the command even when its
        // shortcut differs from the one in the step's name.
        const Chord chord = app.key_bindings.chord_for_command(Command(cmd::kCopyFileLine));
        Modifiers m = chord.modifiers();
        // Sets both flags when either is set, so the press matches whichever of the two the
        // shortcut handling looks at.
        if (m.command || m.ctrl) m.ctrl = m.command = true;
        test.press_key(chord.key_value(), m);
        result = StepResult::wait();
        return;
    }
    if (test.copied_texts.empty()) {
        result = test.after(3) ? StepResult::fail("nothing copied") : StepResult::wait();
        return;
    }
    const std::string& text = test.copied_texts.back();
    bool ok = text.ends_with("levels.log:3");
    if (ok) {
        std::error_code ec;
        ok = fs::is_regular_file(fs::path(text.substr(0, text.size() - 2)), ec);
    }
    result = step_outcome(ok, fmt::format("copied {}", quote_text(text)));
}

// The first call sets up the filter, caret and pin, captures the session, closes the tab and
// applies the session. Later calls wait for the file and its filter and compare what came back.
void session_brings_back_closed_file(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        Document* doc = app.active_document();
        if (!doc) {
            result = StepResult::fail("levels.log not reopened");
            return;
        }
        apply_level_filter(app, Levels::of({Level::Error}));
        doc->set_selection(kInsideErrorLine, kInsideErrorLine);
        doc->scroll_to_caret = true;
        if (!doc->pinned) app.toggle_pin_tab(doc->id());
        // The session goes through its written form and is parsed again below, so the test covers
        // the file format too. It has to be captured before the tab is unpinned and closed, or
        // there would be nothing to restore.
        test.scratch = {write_session_file(capture_session(app))};
        const std::uint64_t id = doc->id();
        app.toggle_pin_tab(id);
        app.close_tab(id, true);
        if (tab_index_named(app, "levels.log")) {
            result = StepResult::fail("levels.log did not close");
            return;
        }
        apply_session(app, read_session_file(test.scratch.front()));
        result = StepResult::wait();
        return;
    }
    const std::optional<std::size_t> index = tab_index_named(app, "levels.log");
    if (!index) {
        test.scratch.clear();
        result = StepResult::fail("levels.log not reopened");
        return;
    }
    Document& doc = *app.tabs[*index];
    const bool loaded = doc.ready();
    const std::shared_ptr<const FilterRun> run = filter_run(app, doc.id());
    const bool has_filter = run != nullptr;
    // The caret and levels are compared once the file has loaded and the filter run has ended. The
    // null test comes before run->job, which relies on it.
    if (!loaded || !has_filter || run->job->is_running()) {
        if (test.after(5)) {
            test.scratch.clear();
            result = StepResult::fail(fmt::format("ready {} filter {}", loaded, has_filter));
        } else {
            result = StepResult::wait();
        }
        return;
    }
    // The pin is noted before it is removed, so the check sees the restored state while later
    // steps find an unpinned tab. The place in the tab list was likewise taken before, as
    // unpinning may move the tab.
    const bool pinned = doc.pinned;
    if (doc.pinned) app.toggle_pin_tab(doc.id());
    test.scratch.clear();
    // A filter without a level part gives nullopt, so it cannot be mistaken for the Error filter
    // that was saved.
    const std::optional<Levels> levels =
        run->request.level_filter ? std::optional(run->request.levels) : std::nullopt;
    const bool first = *index == 0;
    const bool ok = pinned && doc.caret() == kInsideErrorLine && levels == Levels::of({Level::Error}) && first;
    result = step_outcome(ok, fmt::format("pinned {} caret {} levels {} first tab {}", pinned, doc.caret(),
                                          levels_text(levels), quote_text(app.tabs.front()->tab_name())));
}

}  // namespace

std::vector<Step> tab_session_cases() {
    std::vector<Step> steps;
    steps.push_back({"Ctrl+F6 goes back to the tab used before", ctrl_f6_goes_back});
    // The tab fixtures that closing to the right works on, opened after levels.log.
    for (const char* name : {"tab1.txt", "tab2.txt", "tab3.txt"}) steps.push_back(open_fixture_step(name));
    steps.push_back({"close tabs to the right, pin a tab, move a tab", close_right_pin_move});
    // Makes levels.log the active tab again, which both the copy step and the session step take as
    // their document.
    steps.push_back(open_fixture_step("levels.log"));
    steps.push_back({"Ctrl+Shift+C copies file:line", copy_file_line});
    steps.push_back({"a session brings back a closed file at its place, pinned, with its filter",
                     session_brings_back_closed_file});
    return steps;
}

// Returns the text of the first write that fails and leaves the remaining files unwritten; nullopt
// means that the four files are in place.
std::optional<std::string> write_tab_session_fixtures(const fs::path& dir) {
    const std::pair<const char*, std::string_view> files[] = {
        {"levels.log", kLevelsLog},
        {"tab1.txt", "the first tab fixture\n"},
        {"tab2.txt", "the second tab fixture\n"},
        {"tab3.txt", "the third tab fixture\n"},
    };
    for (const auto& [name, bytes] : files) {
        if (auto error = write_fixture_file(dir / name, bytes)) return error;
    }
    return std::nullopt;
}

}  // namespace quorvel
