// Go to symbol's window steps against a real App: the scan job and its result, narrowing by a
// query, Enter moving the caret, reuse of the held list until the document changes, the status
// message for files without symbols, a choice after the tab was closed; and the split view
// switch.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/frame/frame_test_documents.h"
#include "app/app.h"
#include "app/split/split_view.h"
#include "app/find/navigation/goto_symbol_window.h"
#include "support/wait.h"

namespace quorvel {
namespace {

constexpr const char* kPython =
    "import os\n"
    "class Store:\n"
    "    def load(self):\n"
    "        pass\n"
    "    def save(self):\n"
    "        pass\n"
    "def main():\n";

// Steps the window until its scan has delivered (generous bound: a loaded machine).
bool wait_for_scan(GotoSymbolWindow& w) {
    const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(60));
    while (std::chrono::steady_clock::now() < until) {
        w.step({});
        if (!w.scanning()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<std::string> shown_texts(const GotoSymbolWindow& w) {
    std::vector<std::string> out;
    for (std::size_t i : w.rows()) out.push_back((*w.symbols())[i].text);
    return out;
}

TEST(GotoSymbolStepsTest, ScanNarrowChooseAndReuse) {
    App app{RepaintNotifier{}};
    Document& doc = add_text_tab(app, kPython);
    doc.language_override = std::uint8_t(LanguageTag::Python);
    GotoSymbolWindow& w = app.windows.find<GotoSymbolWindow>();

    w.start(app);
    ASSERT_TRUE(w.is_open());
    ASSERT_TRUE(wait_for_scan(w));
    EXPECT_EQ(shown_texts(w), (std::vector<std::string>{"Store", "load", "save", "main"})) << "all, in line order";

    w.set_query("sv");
    w.step({});
    EXPECT_EQ(shown_texts(w), (std::vector<std::string>{"save"}));
    w.step({.enter = true});
    w.apply(app);
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(doc.caret(), std::string_view(kPython).find("    def save")) << "the caret at the start of the line";

    // Unchanged: the held list, no new scan, an empty query and the first row.
    w.start(app);
    EXPECT_FALSE(w.scanning());
    EXPECT_EQ(w.rows().size(), 4u);
    w.step({.down = 10});
    EXPECT_EQ(w.selected(), 3u) << "Down stops on the last row";
    w.set_query("zzz");
    w.step({.enter = true});
    w.apply(app);
    EXPECT_TRUE(w.is_open()) << "Enter with no match does nothing";
    w.step({.escape = true});
    w.apply(app);
    EXPECT_FALSE(w.is_open());

    // An edit makes the held list stale.
    doc.set_caret(doc.text_length());
    doc.type_text("\ndef added():\n");
    w.start(app);
    EXPECT_TRUE(w.scanning());
    ASSERT_TRUE(wait_for_scan(w));
    EXPECT_EQ(shown_texts(w).back(), "added");

    // The tab closes before the choice: nothing moves, the window closes.
    w.step({.down = 1});
    const std::uint64_t before = doc.caret();
    auto closed = std::move(app.tabs[0]);
    app.tabs.clear();
    w.step({.enter = true});
    w.apply(app);
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(closed->caret(), before);
}

TEST(GotoSymbolStepsTest, FilesWithoutSymbolRulesGetTheStatusMessage) {
    App app{RepaintNotifier{}};
    add_text_tab(app, "{\"a\": 1}\n").language_override = std::uint8_t(LanguageTag::Json);
    GotoSymbolWindow& w = app.windows.find<GotoSymbolWindow>();
    w.start(app);
    EXPECT_FALSE(w.is_open());
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "Go to symbol lists the functions and classes of code files.");
}

TEST(SplitViewTest, TheSecondPaneStartsWhereTheFirstIsAndGoesAway) {
    App app{RepaintNotifier{}};
    std::string text;
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
    Document& doc = add_text_tab(app, text);
    doc.set_view_top(700);
    doc.view.hscroll = 30;
    doc.view.rows_visible = 7;
    toggle_split_view(doc);
    ASSERT_TRUE(doc.second_pane.has_value());
    EXPECT_TRUE(split_view_on(app, Command(cmd::kSplitView)));
    EXPECT_EQ(doc.second_pane->view_top, 700u);
    EXPECT_EQ(doc.second_pane->view.hscroll, 30.0f);
    EXPECT_EQ(doc.second_pane->view.rows_visible, TextViewState{}.rows_visible) << "the rest of its state is fresh";
    toggle_split_view(doc);
    EXPECT_FALSE(doc.second_pane.has_value());
    EXPECT_FALSE(split_view_on(app, Command(cmd::kSplitView)));
}

}  // namespace
}  // namespace quorvel
