// Names from outside (file names, archive members) in the windows that show them: the toolkit
// cuts labels at "##", so a name holding "##" must still be drawn whole, with its unsaved mark.
#include <gtest/gtest.h>

#include <functional>

#include "app/app.h"
#include "app/document/document.h"
#include "app/recovery/recovery_window.h"
#include "app/tabs/archive_window.h"
#include "app/tabs/tab_bar.h"
#include "app/tabs/tab_switcher.h"
#include "app/ui/widgets.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

TEST(OutsideLabel, NoDoubleHashIsLeftBeforeTheId) {
    struct Case {
        std::string_view text;
        std::string_view shown;  // what the toolkit draws: the label up to its first "##"
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"report##2026.log", "report#\r#2026.log"},
        {"###", "#\r#\r#\r"},
        {"#a#", "#a#\r"},
        {"end##", "end#\r#\r"},
        {"#", "#\r"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const std::string label = outside_label(c.text, "tab7");
        const std::size_t cut = label.find("##");
        ASSERT_NE(cut, std::string::npos);
        EXPECT_EQ(label.substr(0, cut), c.shown);
        EXPECT_EQ(label.substr(cut), "###tab7") << "the id follows the text";
    }
}

// A window drawn over two tabs (or members) of which the first has the given name, modified.
struct Scene {
    App app{RepaintNotifier{}};
    explicit Scene(const std::string& name, bool modified = true) {
        for (std::uint64_t id = 1; id <= 2; ++id) {
            auto doc = Document::new_untitled(id, id);
            doc->name = id == 1 ? name : "other.txt";
            doc->set_path(std::filesystem::path("/data") / doc->name);
            if (id == 1 && modified) doc->modification_id = doc->next_modification_id++;
            app.tabs.push_back(std::move(doc));
        }
        app.windows.find<TabSwitcher>().open_or_step({1, 2}, true);
        ArchiveWindow chooser;
        chooser.archive = "/data/pack.zip";
        chooser.members = {ArchiveMember{name, 10}, ArchiveMember{"other.txt", 20}};
        chooser.document_id = 2;
        app.windows.find<ArchiveChooser>().open(std::move(chooser));
    }
};

// The vertices a window draws for a scene (each drawn glyph adds four), once it has settled.
int vertices_of(const std::string& name, const std::function<void(App&)>& draw, bool modified = true) {
    Scene scene(name, modified);
    test::HeadlessUi ui;
    int last = -1;
    for (int i = 0; i < 4; ++i) {
        ui.frame([&] { draw(scene.app); });
        last = ui.vertices();
    }
    return last;
}

TEST(OutsideText, NamesWithDoubleHashesAreDrawnWhole) {
    struct Case {
        const char* window;
        std::function<void(App&)> draw;
    };
    const Case cases[] = {
        {"tab bar", [](App& app) { test::draw_window(app.windows.find<TabBar>(), app); }},
        {"tab switcher", [](App& app) { test::draw_window(app.windows.find<TabSwitcher>(), app); }},
        {"archive chooser", [](App& app) { test::draw_window(app.windows.find<ArchiveChooser>(), app); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // '#' and '-' are one glyph each: the same count shows that nothing after "##" was cut.
        const int hashes = vertices_of("report##2026.log", c.draw);
        const int dashes = vertices_of("report--2026.log", c.draw);
        const int short_name = vertices_of("report", c.draw);
        EXPECT_EQ(hashes, dashes);
        EXPECT_GT(hashes, short_name) << "the longer name draws more glyphs";
    }
}

TEST(OutsideText, TheTabBarNamesItsTabsAndKeepsTheUnsavedMark) {
    const auto tab_bar = [](App& app) { test::draw_window(app.windows.find<TabBar>(), app); };
    Scene scene("report##2026.log");
    test::HeadlessUi ui;
    ui.frame([&] { tab_bar(scene.app); });
    EXPECT_NE(ui.probe().find("tabs/0"), nullptr);
    EXPECT_NE(ui.probe().find("tabs/1"), nullptr);
    EXPECT_GT(vertices_of("report##2026.log", tab_bar, true), vertices_of("report##2026.log", tab_bar, false))
        << "the unsaved mark is drawn after the whole name";
}

// A journal whose file name holds a line break: its name stays on one row, so each journal's
// buttons stand level with its own name, as for any other name.
TEST(OutsideText, TheRecoveryWindowKeepsANameWithALineBreakOnOneRow) {
    const auto restore_y = [](const std::string& name) {
        App app{RepaintNotifier{}};
        RecoveryState& r = recovery_state(app);
        r.recovery_dir = "/journals";
        for (const std::string& n : {name, std::string("second.log")}) {
            RecoveredJournal journal;
            journal.title = n;
            journal.path = std::filesystem::path("/data") / n;
            r.recovered_journals.push_back(journal);
        }
        RecoveryWindow& window = app.windows.find<RecoveryWindow>();
        test::HeadlessUi ui;
        for (int i = 0; i < 4; ++i) ui.frame([&] { test::draw_window(window, app); });
        EXPECT_EQ(window.rows().size(), 2u);
        return window.rows().empty() ? 0.0f : window.rows().back().restore_y;
    };
    EXPECT_EQ(restore_y("q\"uote $(echo hi)\nbreak.log"), restore_y("q\"uote $(echo hi)_break.log"));
}

}  // namespace
}  // namespace quorvel
