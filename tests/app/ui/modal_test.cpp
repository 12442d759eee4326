// The ported windows in a headless frame, driven by name: the confirm and error modals, the tab
// switcher and the archive chooser record what the user chose while drawing and carry it out in
// `apply`.
#include <gtest/gtest.h>

#include <functional>

#include "app/app.h"
#include "app/document/document.h"
#include "app/tabs/archive_window.h"
#include "app/tabs/tab_switcher.h"
#include "app/ui/confirm.h"
#include "app/tabs/tab_questions.h"
#include "app/ui/confirm_modal.h"
#include "app/ui/error.h"
#include "app/ui/error_modal.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

// An App with three untitled tabs, ids 1 to 3, and a headless interface that keeps its state from
// one frame to the next. Windows are named by type: `click` and `press` run `frame` for the same
// W, so only that window is drawn and applied.
struct Fixture {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui;
    Fixture() {
        for (std::uint64_t id = 1; id <= 3; ++id) {
            auto doc = Document::new_untitled(id, id);
            doc->name = "doc" + std::to_string(id) + ".txt";
            app.tabs.push_back(std::move(doc));
        }
        // Ids 1 to 3 were given by hand above, so the counter is moved past them; a document
        // numbered from it later would otherwise share an id with one of these tabs.
        app.tab_counters.next_document_id = 4;
    }
    // One frame of the window as the frame's dialog step runs it.
    template <class W>
    void frame() {
        ui.frame([&] {
            W& w = app.windows.find<W>();
            // Drawing depends on `shown`, but `apply` runs either way, after the drawing and in
            // the same frame, so it finds the choice this frame's widgets have just recorded.
            if (w.shown(app)) test::draw_window(w, app);
            w.apply(app);
        });
    }
    // Frames until the item is on screen, then a click on it and the frames that carry it out.
    template <class W>
    void click(const std::string& id) {
        // Ten frames at most, so an item that never shows ends in the failed assertion below and
        // not in an endless loop.
        for (int i = 0; i < 10; ++i) {
            frame<W>();
            const ProbeItem* item = ui.probe().find(id);
            if (item && item->visible) break;
        }
        // A fatal assertion in a helper returns from the helper only: the test that called it runs
        // on, and its later checks may fail as well.
        ASSERT_TRUE(ui.click(id)) << "no item " << id;
        while (ui.pending()) frame<W>();
    }
    template <class W>
    void press(ImGuiKey key) {
        // The window gets three frames before the key is queued, so it has been drawn when the key
        // arrives; the frame after that handles the key.
        for (int i = 0; i < 3; ++i) frame<W>();
        ui.key(key);
        frame<W>();
    }
    bool has_tab(std::uint64_t id) const { return app.tab_index_of(id).has_value(); }
    void ask_close(std::uint64_t id) {
        PendingConfirm q;
        q.title = "Close";
        q.message = "Discard the changes?";
        q.action = confirm::CloseTab{id};
        ask_confirm(app, std::move(q));
    }
};

TEST(HeadlessWindows, TheConfirmModalCarriesOutTheAnswerItWasGiven) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> answer;
        bool tab_closed;
    };
    const Case cases[] = {
        {"Discard", [](Fixture& f) { f.click<ConfirmModal>("confirm/Discard"); }, true},
        {"Cancel", [](Fixture& f) { f.click<ConfirmModal>("confirm/Cancel"); }, false},
        {"Escape", [](Fixture& f) { f.press<ConfirmModal>(ImGuiKey_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.ask_close(2);
        c.answer(f);
        EXPECT_FALSE(pending_confirm(f.app)) << "answered";
        EXPECT_EQ(!f.has_tab(2), c.tab_closed);
        // The answer may act only on the tab the question names, so both neighbours stay whichever
        // case ran.
        EXPECT_TRUE(f.has_tab(1) && f.has_tab(3));
    }
}

TEST(HeadlessWindows, AQuestionWaitsWhileAnErrorIsShownAndOkClearsTheError) {
    Fixture f;
    f.ask_close(2);
    show_error(f.app, "The disk is full.");
    f.frame<ConfirmModal>();
    EXPECT_EQ(f.ui.probe().find("confirm/Discard"), nullptr) << "one modal at a time";
    f.click<ErrorModal>("error/OK");
    EXPECT_FALSE(error_shown(f.app));
    EXPECT_TRUE(pending_confirm(f.app)) << "the question is still waiting";
    f.click<ConfirmModal>("confirm/Cancel");
    EXPECT_FALSE(pending_confirm(f.app));
}

TEST(HeadlessWindows, AClickInTheTabSwitcherActivatesThatTab) {
    Fixture f;
    f.app.open_tab_switcher(true);
    ASSERT_TRUE(f.app.windows.find<TabSwitcher>().state());
    f.click<TabSwitcher>("tab-switcher/2");
    EXPECT_EQ(f.app.active_tab, 2u);
    EXPECT_FALSE(f.app.windows.find<TabSwitcher>().state()) << "the switcher closes";
}

TEST(HeadlessWindows, EscapeInTheArchiveChooserClosesTheArchivesTab) {
    Fixture f;
    ArchiveWindow chooser;
    chooser.archive = "/data/pack.zip";
    chooser.members = {ArchiveMember{"a.txt", 1}, ArchiveMember{"b.txt", 2}};
    // Ties the chooser to tab 3, the tab that Escape must close.
    chooser.document_id = 3;
    f.app.windows.find<ArchiveChooser>().open(std::move(chooser));
    f.frame<ArchiveChooser>();
    // Members are named by their index from 0, so member 1 is b.txt.
    EXPECT_NE(f.ui.probe().find("archive/member/1"), nullptr);
    f.press<ArchiveChooser>(ImGuiKey_Escape);
    EXPECT_FALSE(f.app.windows.find<ArchiveChooser>().state());
    EXPECT_FALSE(f.has_tab(3));
    EXPECT_TRUE(f.has_tab(1) && f.has_tab(2));
}

}  // namespace
}  // namespace quorvel
