// Every way into the program's operations answers with the operation, never with "not
// available": the commands behind chords, the palette and the ribbon have their operations and
// no reason to be greyed as missing; no ribbon line (inside every submenu, with a text tab and a
// table tab open) says it is not available; and every entry of a table column's menu is carried
// out rather than refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/commands/bindings.h"
#include "app/commands/dispatcher.h"
#include "app/tables/table_test_documents.h"
#include "app/menus/ribbon_tabs.h"
#include "app/find/navigation/palette.h"
#include "app/tables/table_actions.h"
#include "view/table_view.h"

namespace quorvel {
namespace {

bool says_not_available(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("not available") != std::string::npos;
}

void expect_available(Command command, std::string_view via) {
    EXPECT_TRUE(command_available(command)) << via << ": " << command.id_text();
    EXPECT_EQ(command_unavailable_reason(command), std::nullopt) << via << ": " << command.id_text();
}

TEST(NothingUnavailable, ChordsAndThePaletteReachOnlyOperationsThatExist) {
    for (const BindingTarget& target : all_binding_targets()) {
        if (target.kind != TargetKind::Menu) expect_available(target.command, "chord target");
    }
    const std::vector<Command> palette = palette_matches("");
    EXPECT_FALSE(palette.empty());
    for (const Command& command : palette) expect_available(command, "palette");
}

// Walks the lines of a menu and of every submenu in it, as the ribbon draws them.
void walk(const App& app, const MenuLines& lines, const std::string& path, int& seen) {
    for (const MenuLine& line : lines) {
        const std::string here = path + "/" + line.name;
        ++seen;
        EXPECT_FALSE(says_not_available(line.text)) << here << ": " << line.text;
        EXPECT_FALSE(says_not_available(line.hover)) << here << ": " << line.hover;
        if (line.command) expect_available(*line.command, here);
        if (line.kind == MenuLine::Kind::Submenu && line.contents) walk(app, line.contents(app), here, seen);
    }
}

TEST(NothingUnavailable, NoRibbonLineSaysItIsNotAvailable) {
    App app(RepaintNotifier{});
    MenuScratch scratch;
    int seen = 0;
    for (std::size_t tab = 0; tab < kRibbonTabs; ++tab) walk(app, ribbon_tab_lines(app, tab, scratch), "no-tab", seen);
    add_text_tab(app, "alpha\nbeta\n");
    add_table_tab(app, "id,city\n1,Oslo\n2,Bergen\n");
    for (std::size_t tab = 0; tab < kRibbonTabs; ++tab) {
        walk(app, ribbon_tab_lines(app, tab, scratch), std::string(ribbon_tabs()[tab].title), seen);
    }
    EXPECT_GT(seen, 200) << "the walk reached the menus";
}

TEST(NothingUnavailable, EveryColumnMenuEntryIsCarriedOut) {
    for (int kind = 0; kind <= int(TableActionKind::Hide); ++kind) {
        SCOPED_TRACE(kind);
        App app(RepaintNotifier{});
        file_dialogs(app).choose_files = [](const FileDialogRequest&) { return FileDialogAnswer{}; };
        Document& doc = add_table_tab(app, "id,city,qty\n1,Oslo,3\n2,Bergen,5\n");
        TableColumnAction action = make_table_action(doc.id(), TableActionKind(kind), 1);
        action.columns = {1};
        action.names = {"city"};
        run_table_action(app, action);
        if (app.status.message) {
            EXPECT_FALSE(says_not_available(app.status.message->text)) << app.status.message->text;
        }
    }
}

}  // namespace
}  // namespace quorvel
