// What a menu entry shows: titles, chords, check boxes, File-menu access letters, greyed
// entries and the reason of an unavailable command.
#include "app/commands/menu_entry.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/commands/bindings.h"
#include "app/document/document.h"
#include "app/find/textops/edit_commands.h"
#include "app/find/textops/text_op_commands.h"
#include "app/appearance/view_commands.h"
#include "app/logs/live/sources_commands.h"
#include "app/side/properties/properties_commands.h"
#include "app/side/update_commands.h"
#include "app/tabs/file_commands.h"

namespace quorvel {
namespace {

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
        {cmd::kWordWrap, false, "Word wrap\tCtrl+W", "", true},
        {cmd::kReadOnly, false, "Read only", "", true},  // a switch without a chord: no tab
        {cmd::kUndo, false, "Undo", "Ctrl+Z", false},
        {cmd::kNextTab, false, "Next tab", "Ctrl+F6", false},
        {cmd::kSave, true, "Save", "S  \xC2\xB7  Ctrl+S", false},
        {cmd::kSave, false, "Save", "Ctrl+S", false},
        {cmd::kCloseOthers, true, "Close other tabs", "E", false},
        {cmd::kProperties, true, "Properties\u2026", "Ctrl+Alt+P", false},
        {cmd::kOpenLogSource, true, "Open container or service log\u2026", "", false},
        {cmd::kUndo, true, "Undo", "Ctrl+Z", false},  // no File-menu entry: only the chord
    };
    for (const Case& c : cases) {
        const MenuEntryView v = menu_entry_view(app, c.command, c.file_tab);
        EXPECT_EQ(v.label, c.label) << c.command.id_text();
        EXPECT_EQ(v.shortcut, c.shortcut) << c.command.id_text();
        EXPECT_EQ(v.check_box, c.check_box) << c.command.id_text();
    }
    app.key_bindings.set(BindingTarget::of(cmd::kWordWrap), Chord::none());
    EXPECT_EQ(menu_entry_view(app, cmd::kWordWrap, false).label, "Word wrap");
}

TEST(MenuEntry, StateHighlightAndReason) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    app.active_document()->wrap = true;
    EXPECT_TRUE(menu_entry_view(app, cmd::kWordWrap, false).checked);
    EXPECT_FALSE(menu_entry_view(app, cmd::kRedo, false).enabled);
    EXPECT_FALSE(menu_entry_view(app, cmd::kRedo, false).reason) << "disabled for now, not missing";
    EXPECT_TRUE(menu_entry_view(app, cmd::kCheckUpdates, false).enabled);  // a check the user starts

    // Every command is part of this build: one that cannot run now says nothing is missing.
    const MenuEntryView copy_html = menu_entry_view(app, cmd::kCopyHtml, false);
    EXPECT_FALSE(copy_html.enabled) << "needs a selection";
    EXPECT_FALSE(copy_html.reason);

    const Command picked(cmd::kCloseOthers);
    EXPECT_TRUE(menu_entry_view(app, cmd::kCloseOthers, true, picked).highlighted);
    EXPECT_FALSE(menu_entry_view(app, cmd::kCloseOthers, false, picked).highlighted);
    EXPECT_FALSE(menu_entry_view(app, cmd::kSaveSelection, true, picked).highlighted);
}

}  // namespace
}  // namespace quorvel
