// The status bar drawn in a headless frame over a real App: what a click on its items and in its
// menus records, and what carrying that out changes (after the bar has been drawn, never while).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/navigation/goto_window.h"
#include "app/status_bar/status_bar.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

std::unique_ptr<Document> text_document(const std::string& text) {
    auto doc = Document::new_untitled(1, 1);
    doc->tree.replace(0, 0, text);
    doc->saved_modification_id = doc->modification_id;
    return doc;
}

// Where the window's host puts the bar: along the bottom of the whole window.
void dock_at_the_bottom(StatusBar& bar, float width, float height) {
    bar.dock(PanelPlace{.side = PanelSide::Bottom, .free = {0, 0, width, height}, .separator = false});
}

class StatusBarClicks : public ::testing::Test {
protected:
    StatusBarClicks() {
        app.tabs.push_back(text_document("first line\nsecond\n"));
        app.active_tab = 0;
        app.services.save_session = [this](App&) { ++saves; };
        app.run.session_saving = true;
    }
    StatusBar& bar() { return app.windows.find<StatusBar>(); }
    void frame() {
        dock_at_the_bottom(bar(), 1280, 800);
        ui.frame([&] {
            test::draw_window(bar(), app);
            bar().apply(app);
        });
    }
    // Clicks the item and draws until the click has been carried out (a button acts on the release).
    void click(std::string_view id) {
        ASSERT_TRUE(ui.click(id)) << id;
        while (ui.pending()) frame();
        frame();
    }
    std::string text_of(std::string_view id) const {
        const ProbeItem* item = ui.probe().find(id);
        return item ? item->text : std::string("<absent>");
    }

    test::HeadlessUi ui;
    App app{RepaintNotifier{}};
    int saves = 0;
};

TEST_F(StatusBarClicks, ItemsCarryTheirTextsAndButtonsActAfterTheBar) {
    TaskEntry task = app.tasks.add("Converting");
    task.total.store(100);
    task.done.store(42);
    app.tabs[0]->set_read_only(true);
    frame();
    frame();
    EXPECT_EQ(text_of("status/position"), "Ln 1, Col 1");
    EXPECT_EQ(text_of("status/lines"), "2 lines");
    EXPECT_EQ(text_of("status/task/" + std::to_string(task.id)), "Converting 42%");
    EXPECT_EQ(text_of("status/read-only"), "READ-ONLY");

    click("status/cancel/" + std::to_string(task.id));
    EXPECT_TRUE(task.cancel.is_set()) << "Cancel sets the task's flag";
    EXPECT_EQ(app.tasks.tasks.size(), 1u) << "the task ends itself";

    click("status/read-only");
    EXPECT_FALSE(app.tabs[0]->read_only());
    EXPECT_EQ(saves, 1) << "a read-only change saves the session";

    click("status/position");
    EXPECT_TRUE(app.windows.find<GotoDialog>().state().open) << "the position opens the go-to window";
    EXPECT_EQ(app.windows.find<GotoDialog>().state().mode, GotoMode::Line);
    app.set_status("a message to dismiss");
    frame();
    click("status/message/dismiss");
    EXPECT_FALSE(app.status.message.has_value());
}

TEST_F(StatusBarClicks, PartsMenuChangesTheFieldsAndSavesOnlyOnAChange) {
    frame();
    frame();
    EXPECT_EQ(ui.probe().find("status/path"), nullptr);
    click("status/parts");
    ui.frames_until([&] {
            test::draw_window(bar(), app);
            bar().apply(app);
        },
                    [&] { const ProbeItem* p = ui.probe().find("status/parts/path"); return p && p->visible; });
    EXPECT_EQ(saves, 0) << "opening the menu changes nothing";
    click("status/parts/path");
    EXPECT_EQ(bar().fields(), (StatusFields{true, true, true, true, false, false, true}));
    EXPECT_EQ(saves, 1);
    app.tabs[0]->set_path("/data/notes.txt");
    frame();
    EXPECT_EQ(text_of("status/path"), "/data/notes.txt");
}

TEST_F(StatusBarClicks, LineBreakMenuSetsAndKeepsTheConversion) {
    Document& doc = *app.tabs[0];
    doc.line_breaks = LineBreakKind::Crlf;
    frame();
    frame();
    const auto choose = [&](std::string_view entry) {
        click("status/line-breaks");
        ui.frames_until([&] {
            test::draw_window(bar(), app);
            bar().apply(app);
        },
                        [&] { const ProbeItem* p = ui.probe().find(entry); return p && p->visible; });
        click(entry);
    };
    choose("status/line-breaks/lf");
    EXPECT_EQ(doc.line_break_conversion, LineBreakKind::Lf);
    frame();
    EXPECT_EQ(text_of("status/line-breaks"), "CRLF \xE2\x86\x92 LF");
    choose("status/line-breaks/keep");
    EXPECT_FALSE(doc.line_break_conversion.has_value());
    frame();
    EXPECT_EQ(text_of("status/line-breaks"), "CRLF");
}

// The line-break popup offers the lone-CR box only for mixed breaks, usable only while the
// conversion makes LF or CRLF; the encoding popup's "Auto-detect (forget)" only with an encoding
// chosen for the file.
TEST_F(StatusBarClicks, LineBreakAndEncodingPopupsOfferWhatTheDocumentAllows) {
    Document& doc = *app.tabs[0];
    const auto draw = [&] {
        test::draw_window(bar(), app);
        bar().apply(app);
    };
    // Opens the popup of `item`, reads `entry` in it (absent: nullopt, else whether enabled) and
    // closes the popup again.
    const auto entry_in = [&](std::string_view item, std::string_view first, std::string_view entry) {
        frame();
        frame();
        click(item);
        EXPECT_TRUE(ui.frames_until(draw, [&] { const ProbeItem* p = ui.probe().find(first); return p && p->visible; }))
            << item;
        const ProbeItem* p = ui.probe().find(entry);
        const std::optional<bool> seen = p && p->visible ? std::optional<bool>(p->enabled) : std::nullopt;
        ui.click_at(ImVec2(640, 100));  // outside the popup, which closes it
        EXPECT_TRUE(ui.frames_until(draw, [&] { const ProbeItem* q = ui.probe().find(first); return !q || !q->visible; }))
            << item;
        return seen;
    };
    struct Case {
        LineBreakKind breaks;
        std::optional<LineBreakKind> conversion;
        std::optional<bool> lone_cr;  // nullopt: not offered; else enabled
    };
    const Case cases[] = {
        {LineBreakKind::Lf, std::nullopt, std::nullopt},
        {LineBreakKind::Lf, LineBreakKind::Crlf, std::nullopt},
        {LineBreakKind::Mixed, std::nullopt, false},
        {LineBreakKind::Mixed, LineBreakKind::Lf, true},
        {LineBreakKind::Mixed, LineBreakKind::Crlf, true},
        {LineBreakKind::Mixed, LineBreakKind::Cr, false},
    };
    for (const Case& c : cases) {
        doc.line_breaks = c.breaks;
        doc.line_break_conversion = c.conversion;
        EXPECT_EQ(entry_in("status/line-breaks", "status/line-breaks/keep", "status/line-breaks/lone-cr"), c.lone_cr)
            << int(c.breaks) << " / " << (c.conversion ? int(*c.conversion) : -1);
    }
    EXPECT_EQ(entry_in("status/encoding", "status/encoding/0", "status/encoding/auto"), false);
    doc.encoding_choice = std::uint8_t(EncodingKind::Windows1251);
    EXPECT_EQ(entry_in("status/encoding", "status/encoding/0", "status/encoding/auto"), true);
}

// A window too narrow for both groups: the right-hand group (the menus) keeps its place at the
// right edge, and the left group leaves out its last runs whole; no item is drawn cut or under
// another. A wide window shows every item.
TEST(StatusBarWidth, ANarrowWindowLeavesOutWholeLeftRunsAndKeepsTheMenus) {
    const auto drawn = [](float width) {
        App app{RepaintNotifier{}};
        app.tabs.push_back(text_document("first line of a log\nsecond\n"));
        app.tabs[0]->set_selection(0, 10);
        test::HeadlessUi ui(width, 400);
        StatusBar& bar = app.windows.find<StatusBar>();
        dock_at_the_bottom(bar, width, 400);
        for (int i = 0; i < 3; ++i) ui.frame([&] { test::draw_window(bar, app); });
        return ui.probe().items();
    };
    const auto has = [](const std::vector<ProbeItem>& items, std::string_view id) {
        return std::any_of(items.begin(), items.end(), [&](const ProbeItem& item) { return item.id == id; });
    };
    const std::vector<ProbeItem> wide = drawn(1280);
    for (const char* id : {"status/position", "status/selection", "status/lines", "status/encoding", "status/parts"})
        EXPECT_TRUE(has(wide, id)) << id;

    for (const float width : {520.0f, 420.0f}) {
        SCOPED_TRACE(width);
        const std::vector<ProbeItem> narrow = drawn(width);
        EXPECT_TRUE(has(narrow, "status/parts"));
        EXPECT_TRUE(has(narrow, "status/encoding"));
        EXPECT_TRUE(has(narrow, "status/position")) << "the first run fits";
        EXPECT_FALSE(has(narrow, "status/lines")) << "the last run is left out";
        std::vector<const ProbeItem*> status;
        for (const ProbeItem& item : narrow) {
            if (!item.id.starts_with("status/")) continue;
            EXPECT_GE(item.x0, item.clip_x0 - 0.5f) << item.id << " is cut on the left";
            EXPECT_LE(item.x1, item.clip_x1 + 0.5f) << item.id << " is cut on the right";
            status.push_back(&item);
        }
        for (std::size_t i = 0; i < status.size(); ++i) {
            for (std::size_t j = i + 1; j < status.size(); ++j) {
                const bool apart = status[i]->x1 <= status[j]->x0 + 0.5f || status[j]->x1 <= status[i]->x0 + 0.5f;
                EXPECT_TRUE(apart) << status[i]->id << " overlaps " << status[j]->id;
            }
        }
    }
}

}  // namespace
}  // namespace quorvel
