// What a menu entry shows: titles, chords, check boxes, File-menu access letters, greyed
// entries and the reason of an unavailable command.
#include "app/commands/menu_entry.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/commands/bindings.h"
#include "app/document/document.h"

namespace quorvel {
namespace {

using K = CommandKind;

TEST(MenuEntry, Forms) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    struct Case {
        Command command;
        bool file_tab;
        const char* label;
        const char* shortcut;
        bool check_box;
    };
    const Case cases[] = {
        {K::WordWrap, false, "Word wrap\tCtrl+W", "", true},
        {K::ReadOnly, false, "Read only", "", true},  // a switch without a chord: no tab
        {K::Undo, false, "Undo", "Ctrl+Z", false},
        {K::NextTab, false, "Next tab", "Ctrl+F6", false},
        {K::Save, true, "Save", "S  \xC2\xB7  Ctrl+S", false},
        {K::Save, false, "Save", "Ctrl+S", false},
        {K::CloseOthers, true, "Close other tabs", "E", false},
        {K::Properties, true, "Properties\u2026", "Ctrl+Alt+P", false},
        {K::OpenLogSource, true, "Open container or service log\u2026", "", false},
        {K::Undo, true, "Undo", "Ctrl+Z", false},  // no File-menu entry: only the chord
    };
    for (const Case& c : cases) {
        const MenuEntryView v = menu_entry_view(app, c.command, c.file_tab);
        EXPECT_EQ(v.label, c.label) << c.command.id_text();
        EXPECT_EQ(v.shortcut, c.shortcut) << c.command.id_text();
        EXPECT_EQ(v.check_box, c.check_box) << c.command.id_text();
    }
    app.key_bindings.set(BindingTarget::of(K::WordWrap), Chord::none());
    EXPECT_EQ(menu_entry_view(app, K::WordWrap, false).label, "Word wrap");
}

TEST(MenuEntry, StateHighlightAndReason) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    app.active_document()->wrap = true;
    EXPECT_TRUE(menu_entry_view(app, K::WordWrap, false).checked);
    EXPECT_FALSE(menu_entry_view(app, K::Redo, false).enabled);
    EXPECT_FALSE(menu_entry_view(app, K::Redo, false).reason) << "disabled for now, not missing";
    EXPECT_TRUE(menu_entry_view(app, K::CheckUpdates, false).enabled);  // a check the user starts

    // Every command is part of this build: one that cannot run now says nothing is missing.
    const MenuEntryView copy_html = menu_entry_view(app, K::CopyHtml, false);
    EXPECT_FALSE(copy_html.enabled) << "needs a selection";
    EXPECT_FALSE(copy_html.reason);

    const Command picked(K::CloseOthers);
    EXPECT_TRUE(menu_entry_view(app, K::CloseOthers, true, picked).highlighted);
    EXPECT_FALSE(menu_entry_view(app, K::CloseOthers, false, picked).highlighted);
    EXPECT_FALSE(menu_entry_view(app, K::SaveSelection, true, picked).highlighted);
}

}  // namespace
}  // namespace quorvel
