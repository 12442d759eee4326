// The context menu of a tab: its entries for pinned, followed, linkable and untitled tabs, and
// what each entry does to the tabs.
#include "app/tabs/tab_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ui/probe.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

using E = TabMenuEntry;

// Runs the tab code on an App without any file being read. Documents are built by hand, the menu
// and the tab order are flattened into strings that compare easily, and whole frames of the real
// bar run in a headless window.
struct Tabs {
    App app{RepaintNotifier{}};
    // The path need not exist, since the phase is set to Ready by hand. The id comes from the
    // App's own counter, so that the tabs made here stay distinct. The reference survives later
    // additions, because the list holds pointers, but not the closing of its tab.
    Document& file(const std::string& path) {
        auto doc = std::make_unique<Document>(app.tab_counters.next_document_id++, path);
        doc->name = tab_name_of(path);
        doc->load_state.phase = LoadPhase::Ready;
        app.tabs.push_back(std::move(doc));
        return *app.tabs.back();
    }
    std::vector<std::string> menu(const Document& doc) {
        std::vector<std::string> out;
        // An entry without a value is a separator, written here as "-".
        for (const auto& e : tab_menu_entries(app, doc)) out.push_back(e ? std::string(tab_menu_text(*e)) : "-");
        return out;
    }
    // One frame of the bar alone, docked over the whole of `ui`'s 1000 by 400 window.
    void bar_frame(test::HeadlessUi& ui) {
        // The bar belongs to the App's windows rather than to the frame, so what it remembers
        // carries over between frames. Clicks and drags that take several frames depend on that.
        TabBar& bar = app.windows.find<TabBar>();
        ui.frame([&] {
            PanelPlace place;
            place.free = PanelRect{0, 0, 1000, 400};
            bar.dock(place);
            test::draw_window(bar, app);
            bar.apply(app);
        });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& t : app.tabs) out.push_back(t->tab_name());
        return out;
    }
};

using V = std::vector<std::string>;

TEST(TabMenu, EntriesFollowTheTab) {
    Tabs t;
    Document& a = t.file("/nowhere/a.log");
    Document& b = t.file("/nowhere/b.log");
    t.app.new_untitled_tab();
    Document& untitled = *t.app.tabs.back();
    t.app.active_tab = 0;
    // The separator is part of this group: a tab without a file loses it together with the
    // entries, and its menu does not end in a stray "-".
    const V path_entries{"-", "Copy path", "Show in folder", "Open terminal here", "Open with the default app"};
    V expected{"Pin tab", "-", "Close", "Close other tabs", "Close tabs to the right"};
    V with_path = expected;
    with_path.insert(with_path.end(), path_entries.begin(), path_entries.end());
    EXPECT_EQ(t.menu(a), with_path) << "the active tab never offers to link with itself";
    V linkable{"Pin tab", "Link scrolling with this tab", "-", "Close", "Close other tabs", "Close tabs to the right"};
    V linkable_path = linkable;
    linkable_path.insert(linkable_path.end(), path_entries.begin(), path_entries.end());
    EXPECT_EQ(t.menu(b), linkable_path);
    EXPECT_EQ(t.menu(untitled), linkable) << "no path entries without a file";
    // The hex view takes away only the Link entry, which leaves b with the same menu as the active
    // tab.
    b.set_hex_view(true);
    EXPECT_EQ(t.menu(b), with_path) << "a tab in the hex view is never linked";
    b.set_hex_view(false);
    t.app.windows.find<TabBar>();  // the bar exists in every App
    // The entry is chosen on b, but the partner is recorded on the active tab a. Unlink, chosen on
    // b again, clears it there.
    apply_tab_menu_entry(t.app, b.id(), E::Link);
    ASSERT_TRUE(a.split_partner.has_value());
    EXPECT_EQ(a.split_partner->document_id, b.id());
    V followed = with_path;
    // Position 1 is right after "Pin tab", the place where the Link entry stood.
    followed.insert(followed.begin() + 1, "Unlink");
    EXPECT_EQ(t.menu(b), followed);
    apply_tab_menu_entry(t.app, b.id(), E::Unlink);
    EXPECT_FALSE(a.split_partner.has_value());
    apply_tab_menu_entry(t.app, a.id(), E::Pin);
    EXPECT_EQ(t.menu(*t.app.tabs[0]).front(), "Unpin tab");
}

TEST(TabMenu, ClosingOthersAndToTheRightKeepsPinnedTabs) {
    Tabs t;
    for (const char* n : {"/x/a", "/x/b", "/x/c", "/x/d", "/x/e"}) t.file(n);
    t.app.active_tab = 0;
    t.app.toggle_pin_tab(t.app.tabs[3]->id());  // d moves to the front among the pinned
    ASSERT_EQ(t.names(), (V{"d", "a", "b", "c", "e"}));
    // The id is kept because indexes shift with each close. Index 2 is b only after the pin has
    // moved d to the front.
    const std::uint64_t b = t.app.tabs[2]->id();
    apply_tab_menu_entry(t.app, b, E::CloseToTheRight);
    EXPECT_EQ(t.names(), (V{"d", "a", "b"}));
    // The order is now d, a, b, f. Closing the others of b takes a on its left and f on its right,
    // and spares d, which is pinned.
    t.file("/x/f");
    apply_tab_menu_entry(t.app, b, E::CloseOthers);
    EXPECT_EQ(t.names(), (V{"d", "b"}));
    EXPECT_EQ(t.app.active_document()->id(), b);
    apply_tab_menu_entry(t.app, b, E::Close);
    EXPECT_EQ(t.names(), (V{"d"}));
}

// The menu opens with the secondary button on a tab and its choice is carried out after the bar.
TEST(TabMenu, OpensOnASecondaryClickAndActsAfterTheBar) {
    Tabs t;
    t.file("/x/a");
    t.file("/x/b");
    t.app.active_tab = 1;
    test::HeadlessUi ui{1000, 400};
    const auto frame = [&] { t.bar_frame(ui); };
    // A new tab has no real place in its first frame, so the position read below needs a few
    // frames to settle.
    for (int i = 0; i < 3; ++i) frame();
    const ProbeItem* tab = ui.probe().find("tabs/0");
    ASSERT_NE(tab, nullptr);
    ImGui::GetIO().MousePos = ImVec2(tab->x, tab->y);
    ui.move_to(ImVec2(tab->x, tab->y));
    frame();
    // Button 1 is the secondary one in ImGui. Clicks are found by comparing the button's state
    // between frames, so the press and the release each need a frame of their own.
    ImGui::GetIO().MouseDown[1] = true;
    frame();
    ImGui::GetIO().MouseDown[1] = false;
    bool shown = false;
    // The menu may take more than one frame to appear, so it is polled for at most five frames
    // instead of after a fixed number.
    for (int i = 0; i < 5 && !shown; ++i) {
        frame();
        const ProbeItem* item = ui.probe().find("tabs/menu/Close other tabs");
        shown = item && item->visible;
    }
    ASSERT_TRUE(shown);
    ASSERT_TRUE(ui.click("tabs/menu/Close other tabs"));
    while (ui.pending()) frame();
    frame();
    // Tab b was active while the menu was opened on a. That a remains shows the entry acts on the
    // clicked tab, not on the active one.
    EXPECT_EQ(t.names(), (V{"a"}));
}

// The toolkit adds a tab with an empty place at the window's corner in the frame it appears and
// places it in the next: until then the probe says the tab is not on screen, so that nothing
// clicks where it is not (the bar's first tabs, and one opened later).
TEST(TabBarProbe, ATabIsOnScreenOnlyWhereItIsPlaced) {
    Tabs t;
    t.file("/x/a");
    t.file("/x/b");
    t.app.active_tab = 1;
    test::HeadlessUi ui{1000, 400};
    struct Seen {
        bool visible = false;
        float x = 0, y = 0;
    };
    // The values are copied each frame, since the probe is asked anew after every frame. A tab the
    // probe does not know is stored as not visible.
    std::vector<std::vector<Seen>> frames;  // per frame, per tab
    const auto frame = [&] {
        t.bar_frame(ui);
        std::vector<Seen> seen;
        for (std::size_t i = 0; i < t.app.tabs.size(); ++i) {
            const ProbeItem* item = ui.probe().find("tabs/" + std::to_string(i));
            seen.push_back(item ? Seen{item->visible, item->x, item->y} : Seen{});
        }
        frames.push_back(std::move(seen));
    };
    for (int i = 0; i < 4; ++i) frame();
    t.file("/x/c");
    t.app.active_tab = 2;
    for (int i = 0; i < 4; ++i) frame();
    // The last frame is the reference: by then c has had four frames to be placed.
    const std::vector<Seen>& placed = frames.back();
    ASSERT_EQ(placed.size(), 3u);
    for (std::size_t tab = 0; tab < placed.size(); ++tab) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        ASSERT_TRUE(placed[tab].visible);
        EXPECT_GT(placed[tab].x, 0.0f);
        EXPECT_GT(placed[tab].y, 0.0f);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            // Tab 2 has no entry in the first four frames, which hold two tabs each. Frames where
            // a tab is not visible may report any position.
            if (tab >= frames[f].size() || !frames[f][tab].visible) continue;
            // The comparison is exact on purpose: from the first frame a tab counts as visible, it
            // must report its final place. It also means that opening c may not shift a and b.
            EXPECT_EQ(frames[f][tab].x, placed[tab].x) << "frame " << f;
            EXPECT_EQ(frames[f][tab].y, placed[tab].y) << "frame " << f;
        }
    }
}

TEST(TabBarTitle, MarksPinnedUnsavedAndAlertedTabs) {
    struct Case {
        bool pinned, modified;
        std::uint64_t hits;
        std::string title;
    };
    // The byte escapes are UTF-8. The count stands in a literal of its own because a hex escape
    // swallows every hex digit after it: "\x94" directly followed by 12 would be read as one
    // escape that is too large.
    const std::vector<Case> cases{
        {false, false, 0, "a.log"},
        {true, false, 0, "\xF0\x9F\x93\x8C a.log"},
        {false, true, 0, "a.log *"},
        {true, true, 0, "\xF0\x9F\x93\x8C a.log *"},
        {false, false, 12, "a.log \xF0\x9F\x94\x94" "12"},
        {true, true, 3, "\xF0\x9F\x93\x8C a.log * \xF0\x9F\x94\x94" "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(tab_title("a.log", c.pinned, c.modified, c.hits), c.title);
}

// What the bar shows of each tab, and what the middle button and dragging do to the tabs.
TEST(TabBarButtons, PinnedTabsStayAndDraggedTabsMove) {
    Tabs t;
    for (const char* n : {"/x/a", "/x/b", "/x/c"}) t.file(n);
    t.app.toggle_pin_tab(t.app.tabs[0]->id());
    t.app.active_tab = 1;
    test::HeadlessUi ui{1000, 400};
    const auto frame = [&] { t.bar_frame(ui); };
    for (int i = 0; i < 3; ++i) frame();
    const ProbeItem* pinned = ui.probe().find("tabs/0");
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->text, "\xF0\x9F\x93\x8C a");

    // The tab is looked up on each call, as positions change when tabs close. A failed ASSERT
    // leaves only this lambda, not the test around it.
    const auto middle_click = [&](const char* id) {
        const ProbeItem* tab = ui.probe().find(id);
        ASSERT_NE(tab, nullptr);
        ui.move_to(ImVec2(tab->x, tab->y));
        frame();
        ImGui::GetIO().MouseDown[2] = true;
        frame();
        ImGui::GetIO().MouseDown[2] = false;
        frame();
        frame();
    };
    middle_click("tabs/0");
    EXPECT_EQ(t.names(), (V{"a", "b", "c"})) << "a pinned tab is not closed by the middle button";
    middle_click("tabs/2");
    EXPECT_EQ(t.names(), (V{"a", "b"}));

    t.file("/x/d");
    for (int i = 0; i < 3; ++i) frame();
    const ProbeItem* b = ui.probe().find("tabs/1");
    const ProbeItem* d = ui.probe().find("tabs/2");
    ASSERT_TRUE(b && d);
    // The drag is given as a distance, so the difference between the two probed positions drops b
    // exactly where d is.
    ASSERT_TRUE(ui.drag("tabs/1", ImVec2(d->x - b->x, 0)));
    while (ui.pending()) frame();
    frame();
    EXPECT_EQ(t.names(), (V{"a", "d", "b"})) << "b dropped on d";
    const ProbeItem* moved = ui.probe().find("tabs/1");
    ASSERT_NE(moved, nullptr);
    // Slot 1 now holds d, and the drag takes it left onto the pinned a. The order must come out
    // unchanged.
    ASSERT_TRUE(ui.drag("tabs/1", ImVec2(-(moved->x - ui.probe().find("tabs/0")->x), 0)));
    while (ui.pending()) frame();
    frame();
    EXPECT_EQ(t.names(), (V{"a", "d", "b"})) << "an unpinned tab stays behind the pinned ones";
}

}  // namespace
}  // namespace quorvel
