// Switching a tab between the table view and the text: where the text starts.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/tables/table_commands.h"
#include "app/tables/table_tabs.h"
#include "app/tables/table_test_documents.h"

namespace quorvel {
namespace {

// Each case switches to the text and back. The text's top differs from the table's only when there
// is a header row and the table stands at the record right after it.
TEST(TableViewSwitch, TheTextStartsAtTheHeaderLineOnlyWhenTheTableWasAtItsFirstRecord) {
    const std::string text = "name,age\nann,31\nbob,45\n";
    // The offsets are 0, 9 and 16, so the first case moves the top from 9 to 0.
    const std::uint64_t header = 0, ann = text.find("ann"), bob = text.find("bob");
    struct Case {
        const char* what;
        bool has_header;
        std::uint64_t table_top;
        std::uint64_t text_top;
    };
    const Case cases[] = {
        {"the table at its first record shows the header line too", true, ann, header},
        {"a table scrolled down keeps its top record", true, bob, bob},
        {"a table without a header row keeps its top", false, ann, ann},
        {"a table whose top is the header line stays there", true, header, header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app{RepaintNotifier{}};
        Document& doc = add_table_tab(app, text);
        // Set before the switch, because the header flag and the top are what it decides by.
        table_grid_of(app, doc.id())->has_header = c.has_header;
        doc.set_view_top(c.table_top);
        CommandContext context{app};
        run_table_view(context, Command(cmd::kTableView));
        EXPECT_FALSE(doc.table_view);
        EXPECT_EQ(doc.view_top(), c.text_top);
        // The same command goes back. The top stays at the text's offset, so the first case ends
        // at 0 and not at 9.
        run_table_view(context, Command(cmd::kTableView));
        EXPECT_TRUE(doc.table_view);
        EXPECT_EQ(doc.view_top(), c.text_top) << "going to the table leaves the top to the grid";
    }
}

}  // namespace
}  // namespace quorvel
