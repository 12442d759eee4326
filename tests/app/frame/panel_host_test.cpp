// The panel host: the table's order, sides and sizes; which panels show for which state; the
// strips each panel takes of what the ones before it left and the central view's rest (over
// table doubles in a headless frame); dragged sizes; zen mode's menu and hint; the welcome
// page's rule and width.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/comparison/compare/compare_state.h"
#include "app/document/document.h"
#include "app/find/search/results_panel.h"
#include "app/frame/panel_host.h"
#include "app/appearance/view_commands.h"
#include "app/shell/frame_loop.h"
#include "app/side/folder/folder_commands.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/sample_log_job.h"
#include "app/ui/frames.h"
#include "app/ui/window_frame.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"
#include "app/structure/json/structure_panel.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using S = PanelSide;

TEST(PanelTable, HoldsEveryPanelInDockingOrderWithItsSideAndSizes) {
    struct Expected {
        std::string_view id;
        PanelSide side;
        bool resizable;
        std::optional<float> default_size;
        float min_size;
        bool zen_replaced;
    };
    const Expected expected[] = {
        {"menu", S::Top, false, {}, 20, true},          {"status", S::Bottom, false, {}, 20, true},
        {"folder", S::Left, true, 240, 120, true},      {"tabs", S::Top, false, {}, 20, true},
        {"search", S::Top, false, {}, 20, false},       {"levels", S::Top, false, {}, 20, false},
        {"results", S::Bottom, true, 220, 20, false},   {"filter", S::Bottom, true, 260, 20, false},
        {"files", S::Bottom, true, 240, 20, false},     {"timeline", S::Bottom, true, 170, 20, false},
        {"json-diff", S::Bottom, true, 180, 20, false}, {"json-check", S::Bottom, true, 160, 20, false},
        {"chart", S::Bottom, true, 200, 20, false},     {"problems", S::Bottom, true, 180, 20, false},
        {"gaps", S::Bottom, true, 160, 20, false},      {"diff", S::Bottom, true, 200, 20, false},
        {"only-in", S::Bottom, true, 220, 20, false},   {"banner", S::Top, false, {}, 20, false},
        {"journal-notice", S::Top, false, {}, 20, false},
        {"json", S::Left, true, 320, 96, false},        {"fields", S::Left, true, 300, 96, false},
    };
    const auto table = panel_table();
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(std::string(expected[i].id));
        EXPECT_EQ(table[i].id, expected[i].id);
        EXPECT_EQ(table[i].side, expected[i].side);
        EXPECT_EQ(table[i].resizable, expected[i].resizable);
        EXPECT_EQ(table[i].default_size, expected[i].default_size);
        EXPECT_EQ(table[i].min_size, expected[i].min_size);
        EXPECT_EQ(table[i].zen_replaced, expected[i].zen_replaced);
        EXPECT_EQ(table[i].separator, expected[i].id != "banner") << "only the banner has no separator line";
        EXPECT_NE(table[i].shown, nullptr);
    }
}

struct AppFixture {
    App app{RepaintNotifier{}};
    AppFixture() { app.new_untitled_tab(); }
    Document& doc() { return *app.active_document(); }
    const PanelRow& row(std::string_view id) const {
        for (const PanelRow& r : panel_table()) {
            if (r.id == id) return r;
        }
        ADD_FAILURE() << "no row " << id;
        return panel_table().front();
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> ids;
        for (const DockedRow& r : app.windows.panels()) {
            if (panel_row_shown(r, app)) ids.emplace_back(r.row->id);
        }
        return ids;
    }
};

// Each window exists once: a window listed twice would draw twice and its second copy would
// never get what find<W>() hands out.
TEST(WindowSet, HoldsEveryWindowOnce) {
    WindowSet set;
    std::set<std::string_view> panels, dialogs;
    for (const DockedRow& r : set.panels()) EXPECT_TRUE(panels.insert(r.row->id).second) << r.row->id;
    for (const Window* w : set.dialogs()) EXPECT_TRUE(dialogs.insert(w->id()).second) << w->id();
}

// The dialogs draw in this order, later ones over earlier ones: the table view's state of the tabs
// (which draws nothing) and the table tool windows under everything, the questions and errors over
// the ordinary dialogs, the desktop dialog's wait over all (the scripted run's slot after it draws
// nothing).
TEST(WindowSet, DrawsTheDialogsInTheirOrder) {
    const std::vector<std::string_view> expected = {
        "tables", "filter-rows", "derive", "tab-switcher", "archive", "goto", "shortcuts", "font", "quick-open", "palette",
        "nav-history", "run-command", "find-in-files", "text-op-result", "column-editor", "split-file", "export-lines",
        "share-safely", "alerts", "remote", "follows", "highlight-index", "name-dialog", "properties", "confirm", "error",
        "split-link", "recovery", "licenses", "about", "update", "whats-new", "file-associations", "sample-log", "id-patterns", "patterns", "merge-logs",
        "time-all-tabs",
        "report", "highlights", "sql-dump", "replace-preview", "log-sources", "match-groups", "time-range",
        "symbols", "group-rows", "groups", "pivot", "join", "compare-tables", "json-fields", "paste-history",
        "only-in-dialog", "portable", "unpack-folder", "column-stats", "file-dialog", "scripted-run",
    };
    WindowSet set;
    std::vector<std::string_view> ids;
    for (const Window* w : set.dialogs()) ids.push_back(w->id());
    EXPECT_EQ(ids, expected);
}

TEST(PanelTable, ShowsTheBuiltPanelsByTheirConditionsAndZenMode) {
    AppFixture f;
    using V = std::vector<std::string>;
    EXPECT_EQ(f.shown(), (V{"menu", "status", "tabs"}));
    f.doc().set_info_banner("note");
    EXPECT_EQ(f.shown(), (V{"menu", "status", "tabs", "banner"}));
    f.app.settings.zen_mode = true;
    EXPECT_EQ(f.shown(), (V{"banner"}));
    f.app.settings.zen_mode = false;
    f.doc().notice.reset();
    // Conditions that hold for panels whose windows are not in this build show nothing; the
    // folder side bar is built and shows.
    folder_side_bar(f.app).shown = true;
    folder_side_bar(f.app).root = "/tmp";
    for (const DockedRow& row : f.app.windows.panels()) row.content->set_switched_on(true);
    EXPECT_TRUE(f.row("folder").shown(f.app));
    EXPECT_TRUE(f.row("results").shown(f.app));
    // The search bar, the structure panel and the log fields are built; the structure panel
    // shows on a JSON tab only, the results once the tab has a Find All run. The timeline and
    // the time gaps, switched on, wait for a run of this tab too.
    EXPECT_EQ(f.shown(), (V{"menu", "status", "folder", "tabs", "search", "fields"}));
    f.doc().language_override = std::uint8_t(LanguageTag::Json);
    EXPECT_EQ(f.shown(), (V{"menu", "status", "folder", "tabs", "search", "json", "fields"}));
    f.app.windows.find<ResultsPanel>().put_run(f.doc().id(), std::make_shared<FindAllJob>());
    EXPECT_EQ(f.shown(), (V{"menu", "status", "folder", "tabs", "search", "results", "json", "fields"}));
}

TEST(PanelTable, ConditionsOfThePanelsThatLaterWindowsFill) {
    AppFixture f;
    Document& doc = f.doc();
    doc.language_override = std::uint8_t(LanguageTag::Log);
    // The level bar: the setting on, zen mode off, a loaded log shown as text (not hex, not a table).
    EXPECT_TRUE(f.row("levels").shown(f.app));
    f.app.settings.zen_mode = true;
    EXPECT_FALSE(f.row("levels").shown(f.app));
    f.app.settings.zen_mode = false;
    doc.set_hex_view(true);
    EXPECT_FALSE(f.row("levels").shown(f.app));
    doc.set_hex_view(false);
    doc.table_view = true;
    EXPECT_FALSE(f.row("levels").shown(f.app)) << "a log shown as a table";
    doc.table_view = false;
    doc.load_state.phase = LoadPhase::Loading;
    EXPECT_FALSE(f.row("levels").shown(f.app));
    doc.load_state.phase = LoadPhase::Ready;
    f.app.settings.level_bar = false;
    EXPECT_FALSE(f.row("levels").shown(f.app));
    f.app.settings.level_bar = true;
    doc.language_override = std::uint8_t(LanguageTag::Json);
    EXPECT_FALSE(f.row("levels").shown(f.app));

    // The folder side bar: switched on and a folder open.
    folder_side_bar(f.app).shown = true;
    EXPECT_FALSE(f.row("folder").shown(f.app));
    folder_side_bar(f.app).root = "/tmp";
    EXPECT_TRUE(f.row("folder").shown(f.app));

    // The structure panel: its switch, a loaded tab, not the hex view.
    EXPECT_FALSE(f.row("json").shown(f.app));
    f.app.windows.find<StructurePanel>().set_switched_on(true);
    EXPECT_TRUE(f.row("json").shown(f.app));
    doc.set_hex_view(true);
    EXPECT_FALSE(f.row("json").shown(f.app));

    // The comparison panel: while a comparison exists, side by side or not.
    EXPECT_FALSE(f.row("diff").shown(f.app));
    compare_state(f.app).side_by_side = SideBySideCompare{};
    EXPECT_TRUE(f.row("diff").shown(f.app));
}

TEST(PanelStrips, TakeTheirSideOfWhatIsFreeAndNeverMore) {
    const PanelRect free{10, 20, 300, 200};
    struct Case {
        PanelSide side;
        float size;
        PanelRect strip;
        PanelRect rest;
    };
    const Case cases[] = {
        {S::Top, 30, {10, 20, 300, 30}, {10, 50, 300, 170}},
        {S::Bottom, 30, {10, 190, 300, 30}, {10, 20, 300, 170}},
        {S::Left, 40, {10, 20, 40, 200}, {50, 20, 260, 200}},
        {S::Right, 40, {270, 20, 40, 200}, {10, 20, 260, 200}},
        {S::Top, 500, {10, 20, 300, 200}, {10, 220, 300, 0}},
        {S::Left, -5, {10, 20, 0, 200}, {10, 20, 300, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panel_strip(free, c.side, c.size), c.strip);
        EXPECT_EQ(after_panel(free, c.side, c.size), c.rest);
    }
}

TEST(PanelStrips, ResizablePanelsStartAtTheirDefaultAndKeepTheirMinimum) {
    struct Case {
        std::optional<float> dragged;
        std::optional<float> default_size;
        float min_size;
        float available;
        float size;
    };
    const Case cases[] = {
        {{}, 220, 20, 600, 220},    // the default
        {300, 220, 20, 600, 300},   // the dragged size wins
        {5, 220, 20, 600, 20},      // never below the minimum
        {50, 320, 96, 600, 96},     // side panels keep their own minimum
        {{}, 220, 20, 100, 100},    // the free space when it is less
        {{}, {}, 20, 600, 20},      // no default: the minimum
    };
    for (const Case& c : cases)
        EXPECT_EQ(resizable_panel_size(c.dragged, c.default_size, c.min_size, c.available), c.size);
}

// A panel of the table doubles: a strip of its own natural size.
class StripPanel : public Panel {
public:
    StripPanel(std::string name, float natural) : name_(std::move(name)), natural_(natural) {}
    std::string_view id() const override { return name_; }
    bool shown(const App&) const override { return true; }
    void draw(const App&, WindowFrame&) override {
        DockedPanel panel(name_.c_str(), *this, natural_);
        ImGui::TextUnformatted(name_.c_str());
        drawn = panel_strip(place().free, place().side, height());
        ++draws;
    }
    void apply(App&) override { ++applies; }

    PanelRect drawn;
    int draws = 0;
    int applies = 0;

private:
    std::string name_;
    float natural_;
};

bool g_second_top_shown = true;

struct HostFixture {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui{1000, 800};
    StripPanel menu{"a", 20}, status{"b", 22}, folder{"c", 0}, tabs{"d", 30}, results{"e", 0}, json{"f", 0};
    std::vector<PanelRow> rows{
        {.id = "a", .side = S::Top, .shown = [](const App&) { return true; }},
        {.id = "b", .side = S::Bottom, .shown = [](const App&) { return true; }},
        {.id = "c", .side = S::Left, .resizable = true, .default_size = 240, .min_size = 120,
         .shown = [](const App&) { return true; }},
        {.id = "d", .side = S::Top, .shown = [](const App&) { return g_second_top_shown; }},
        {.id = "e", .side = S::Bottom, .resizable = true, .default_size = 220, .shown = [](const App&) { return true; }},
        {.id = "f", .side = S::Left, .resizable = true, .default_size = 320, .min_size = 96,
         .shown = [](const App&) { return true; }},
    };
    std::vector<DockedRow> docked;
    PanelHostState host;

    HostFixture() {
        g_second_top_shown = true;
        StripPanel* panels[] = {&menu, &status, &folder, &tabs, &results, &json};
        for (std::size_t i = 0; i < rows.size(); ++i) docked.push_back(DockedRow{&rows[i], panels[i]});
    }
    void frame(PanelRect window = {0, 0, 1000, 800}) {
        ui.frame([&] {
            WindowFrame frame;
            dock_panel_rows(app, docked, host, window, false, frame);
        });
    }
};

TEST(PanelHost, EachPanelTakesItsStripOfWhatTheOnesBeforeItLeft) {
    HostFixture f;
    f.frame();
    EXPECT_EQ(f.menu.drawn, (PanelRect{0, 0, 1000, 20}));        // the whole width above
    EXPECT_EQ(f.status.drawn, (PanelRect{0, 778, 1000, 22}));    // the whole width below
    EXPECT_EQ(f.folder.drawn, (PanelRect{0, 20, 240, 758}));     // between them on the left
    EXPECT_EQ(f.tabs.drawn, (PanelRect{240, 20, 760, 30}));      // right of the side bar
    EXPECT_EQ(f.results.drawn, (PanelRect{240, 558, 760, 220}));
    EXPECT_EQ(f.json.drawn, (PanelRect{240, 50, 320, 508}));
    EXPECT_EQ(f.host.central, (PanelRect{560, 50, 440, 508}));

    // A panel not shown takes nothing, and still carries out what it recorded.
    g_second_top_shown = false;
    f.frame();
    EXPECT_EQ(f.tabs.draws, 1);
    EXPECT_EQ(f.tabs.applies, 2);
    EXPECT_EQ(f.tabs.height(), 0);
    EXPECT_EQ(f.json.drawn, (PanelRect{240, 20, 320, 538}));
    EXPECT_EQ(f.host.central, (PanelRect{560, 20, 440, 538}));
}

// A window too low for the resizable panels: they give up height so that the text keeps its
// least height beside them (five rows), and the side panels leave the central view the
// toolkit's smallest window width.
TEST(PanelHost, ResizablePanelsLeaveTheTextItsLeastHeight) {
    HostFixture f;
    f.frame({0, 0, 1000, 340});
    const ImVec2 least = ImGui::GetStyle().WindowMinSize;
    EXPECT_EQ(f.results.drawn.height, 340 - 20 - 22 - 30 - kTextLeastHeight) << "less than its 220";
    EXPECT_EQ(f.host.central.height, kTextLeastHeight);
    EXPECT_EQ(f.host.central.y + f.host.central.height, f.results.drawn.y) << "the view ends where the panel begins";
    // Narrow: the side panels leave it the smallest width.
    f.frame({0, 0, 300, 800});
    EXPECT_EQ(f.host.central.width, least.x);
    EXPECT_EQ(f.folder.drawn.width + f.json.drawn.width + least.x, 300);
}

// Three panels below the text: one that opens takes its room from those before it, down to their
// least height; where even that leaves none, it is left out and the status bar says why, once,
// and it shows as soon as the window has room for it.
TEST(PanelHost, APanelWithoutRoomSqueezesTheOthersOrSaysWhy) {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui{1000, 800};
    StripPanel menu{"a", 20}, status{"b", 22}, results{"e", 0}, filter{"g", 0}, histogram{"h", 0};
    const auto always = [](const App&) { return true; };
    std::vector<PanelRow> rows{
        {.id = "a", .side = S::Top, .shown = always},
        {.id = "b", .side = S::Bottom, .shown = always},
        {.id = "e", .side = S::Bottom, .resizable = true, .default_size = 220, .shown = always},
        {.id = "g", .side = S::Bottom, .resizable = true, .default_size = 260, .shown = always},
        {.id = "h", .side = S::Bottom, .resizable = true, .default_size = 170, .shown = always},
    };
    StripPanel* panels[] = {&menu, &status, &results, &filter, &histogram};
    std::vector<DockedRow> docked;
    for (std::size_t i = 0; i < rows.size(); ++i) docked.push_back(DockedRow{&rows[i], panels[i]});
    PanelHostState host;
    const auto frame = [&](float height) {
        ui.frame([&] {
            WindowFrame window_frame;
            dock_panel_rows(app, docked, host, PanelRect{0, 0, 1000, height}, false, window_frame);
        });
    };
    const std::string refusal = "No room for another panel: close a panel or make the window larger.";
    struct Case {
        float window;
        float results, filter, histogram;  // 0: not shown
        bool told;
    };
    const std::vector<Case> cases = {
        {1000, 220, 260, 170, false},                            // room for all at their default
        {600, 220, 600 - 42 - 220 - kTextLeastHeight - kPanelLeastHeight, kPanelLeastHeight, false},  // squeezed
        {400, 400 - 42 - kTextLeastHeight - kPanelLeastHeight, kPanelLeastHeight, 0, true},
        {400, 400 - 42 - kTextLeastHeight - kPanelLeastHeight, kPanelLeastHeight, 0, false},  // told once
        {600, 220, 600 - 42 - 220 - kTextLeastHeight - kPanelLeastHeight, kPanelLeastHeight, false},  // back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        app.status.message.reset();
        frame(c.window);
        EXPECT_EQ(results.height(), c.results);
        EXPECT_EQ(filter.height(), c.filter);
        EXPECT_EQ(histogram.height(), c.histogram);
        EXPECT_GE(host.central.height, kTextLeastHeight);
        EXPECT_EQ(app.status.message ? app.status.message->text : std::string(), c.told ? refusal : std::string());
    }
}

TEST(PanelHost, RemembersDraggedSizesByIdWithinTheirMinimum) {
    HostFixture f;
    f.frame();
    // The folder side bar's handle on its right edge, dragged 60 points to the right.
    ASSERT_TRUE(f.ui.drag("c/resize", ImVec2(60, 0)));
    while (f.ui.pending()) f.frame();
    f.frame();
    EXPECT_EQ(f.host.sizes.at("c"), 300);
    EXPECT_EQ(f.folder.drawn.width, 300);
    EXPECT_EQ(f.host.central.x, 620);

    // The results panel's handle is on its top edge: up makes it taller; far down stops at the
    // minimum of 20.
    ASSERT_TRUE(f.ui.drag("e/resize", ImVec2(0, -40)));
    while (f.ui.pending()) f.frame();
    f.frame();
    EXPECT_EQ(f.results.drawn.height, 260);
    ASSERT_TRUE(f.ui.drag("e/resize", ImVec2(0, 600)));
    while (f.ui.pending()) f.frame();
    f.frame();
    EXPECT_EQ(f.host.sizes.at("e"), 20);
    EXPECT_EQ(f.results.drawn.height, 20);

    // A side panel keeps its own minimum.
    ASSERT_TRUE(f.ui.drag("f/resize", ImVec2(-400, 0)));
    while (f.ui.pending()) f.frame();
    f.frame();
    EXPECT_EQ(f.json.drawn.width, 96);
    // Panels that are not resizable have no handle.
    EXPECT_EQ(f.ui.probe().find("a/resize"), nullptr);
}

TEST(ZenMenu, AppearsAtTheTopEdgeAndStaysWhileItOrItsMenusAreUnderThePointer) {
    struct Case {
        ZenPointer pointer;
        bool was_visible;
        bool visible;
    };
    const Case cases[] = {
        {{.y = 0}, false, true},
        {{.y = 4}, false, true},
        {{.y = 4.5f}, false, false},
        {{.y = 300, .over_menu = true}, true, true},
        {{.y = 300, .over_menu = true}, false, false},   // only keeps a menu already shown
        {{.y = 300, .over_foreground = true}, true, true},
        {{.y = 300}, true, false},                       // moved away
        {{.y = 300, .popup_open = true}, false, true},   // any popup open
        {{}, false, false},                              // pointer outside the window
    };
    for (const Case& c : cases) EXPECT_EQ(zen_menu_visible(c.pointer, c.was_visible), c.visible);
}

TEST(ZenHint, NamesTheZenCommandsChordOrItsTitleAndLastsFourSeconds) {
    AppFixture f;
    EXPECT_EQ(zen_hint_text(f.app),
              "Zen mode: Esc or Ctrl+Shift+F11 leaves it; move the pointer to the top edge for the menu.");
    f.app.key_bindings.set(BindingTarget::of(Command(cmd::kZen)), Chord::of(Key::F9, Modifiers{.alt = true}));
    EXPECT_EQ(zen_hint_text(f.app), "Zen mode: Esc or Alt+F9 leaves it; move the pointer to the top edge for the menu.");
    f.app.key_bindings.set(BindingTarget::of(Command(cmd::kZen)), Chord::none());
    EXPECT_EQ(zen_hint_text(f.app), "Zen mode: Esc or Zen mode leaves it; move the pointer to the top edge for the menu.");

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(zen_hint_left(t0, t0), 4000ms);
    EXPECT_EQ(zen_hint_left(t0, t0 + 3999500us), 1ms);  // the repaint comes once it is over
    EXPECT_EQ(zen_hint_left(t0, t0 + 4s), std::nullopt);
}

// The whole step in a headless frame, as the frame runs it.
struct StepFixture {
    AppFixture f;
    test::HeadlessUi ui{1000, 800};
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void frame() {
        ui.frame([&] {
            FrameContext ctx;
            ctx.ui = ImGui::GetCurrentContext();
            ctx.start = start;
            draw_panels(f.app, ctx);
        });
    }
    bool named(std::string_view id) const {
        const ProbeItem* item = ui.probe().find(id);
        return item && item->visible;
    }
    bool window_active(const char* name) const {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->WasActive;
    }
};

TEST(ZenMode, ReplacesMenuStatusAndTabsByTheTopEdgeMenuAndTheHint) {
    StepFixture s;
    for (int i = 0; i < 2; ++i) s.frame();
    EXPECT_TRUE(s.named("menu/File"));
    EXPECT_TRUE(s.named("tabs/0"));

    s.f.app.settings.zen_mode = true;
    s.ui.move_to(ImVec2(500, 400));
    for (int i = 0; i < 2; ++i) s.frame();
    EXPECT_FALSE(s.named("menu/File"));
    EXPECT_FALSE(s.named("zen-menu/File"));
    EXPECT_FALSE(s.named("tabs/0"));
    EXPECT_TRUE(s.window_active("zen-hint-area"));
    EXPECT_EQ(s.f.app.windows.host.central, (PanelRect{0, 0, 1000, 800}));

    // The pointer at the top edge brings the menu, as wide as the window; away, it goes.
    s.ui.move_to(ImVec2(500, 2));
    for (int i = 0; i < 2; ++i) s.frame();
    EXPECT_TRUE(s.named("zen-menu/File"));
    EXPECT_EQ(ImGui::FindWindowByName("zen-menu")->Size.x, 1000);
    s.ui.move_to(ImVec2(500, 400));
    for (int i = 0; i < 2; ++i) s.frame();
    EXPECT_FALSE(s.named("zen-menu/File"));

    // Four seconds on, the hint is gone.
    s.start += 4s;
    for (int i = 0; i < 2; ++i) s.frame();
    EXPECT_FALSE(s.window_active("zen-hint-area"));

    s.f.app.settings.zen_mode = false;
    for (int i = 0; i < 2; ++i) s.frame();
    EXPECT_TRUE(s.named("menu/File"));
    EXPECT_TRUE(s.named("tabs/0"));
}

TEST(WelcomePage, ShowsOverOneEmptyUntitledTextTabWhileTheSettingIsOn) {
    AppFixture f;
    f.app.windows.host.welcome_on = true;
    EXPECT_TRUE(welcome_shown(f.app));
    f.app.windows.host.welcome_on = false;
    EXPECT_FALSE(welcome_shown(f.app));
    f.app.windows.host.welcome_on = true;

    f.doc().type_text("x");
    EXPECT_FALSE(welcome_shown(f.app));  // text, and unsaved changes
    f.doc().undo();
    f.doc().saved_modification_id = f.doc().modification_id;
    EXPECT_TRUE(welcome_shown(f.app));
    f.doc().set_path("/tmp/a.txt");
    EXPECT_FALSE(welcome_shown(f.app));
    f.doc().set_path({});
    f.doc().set_hex_view(true);
    EXPECT_FALSE(welcome_shown(f.app));
    f.doc().set_hex_view(false);
    f.app.new_untitled_tab();
    EXPECT_FALSE(welcome_shown(f.app));  // a second tab
}

TEST(WelcomePage, IsAsWideAsTheWindowLessAMarginBetween280And600Points) {
    const std::pair<float, float> cases[] = {{300, 280}, {328, 280}, {500, 452}, {648, 600}, {2000, 600}};
    for (const auto& [window, width] : cases) EXPECT_EQ(welcome_width(window), width) << window;
}

TEST(WelcomePage, CarriesOutWhatItsBodyReports) {
    AppFixture f;
    CommandContext context{f.app};
    apply_welcome_choice(context, WelcomeChoice{.command = Command(cmd::kShowWhitespace)});
    EXPECT_TRUE(f.app.settings.show_ws);
    test::ScratchDir dir("welcome");
    apply_welcome_choice(context, WelcomeChoice{.open = dir.write("w.log", "one\n")});
    ASSERT_NE(f.app.active_document(), nullptr);
    EXPECT_EQ(f.app.active_document()->tab_name(), "w.log");
    // A whole sample log already there opens at once, nothing written.
    sample_log(f.app).path_override = dir.write("sample.log", std::string(4096, 'x'));
    sample_log(f.app).size = 4096;
    apply_welcome_choice(context, WelcomeChoice{.sample_log = true});
    EXPECT_FALSE(sample_log(f.app).job.has_value());
    EXPECT_EQ(f.app.active_document()->tab_name(), "sample.log");
}

}  // namespace
}  // namespace quorvel
