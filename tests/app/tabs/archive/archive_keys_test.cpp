// The archive chooser's keys over the visible members: the selection is an index into the
// listing, so it survives a filter that hides it; the arrows stop at the ends; Enter takes the
// selected entry when it is visible and the first visible one otherwise.
#include <gtest/gtest.h>

#include "app/tabs/archive_window.h"

namespace quorvel {
namespace {

using Sel = std::optional<std::size_t>;

TEST(ArchiveListKeys, ArrowsAndEnterOverTheVisibleEntries) {
    const std::vector<std::size_t> visible = {2, 5, 7};
    struct Case {
        const char* what;
        std::vector<std::size_t> visible;
        Sel selection;
        ArchiveKeys keys;
        Sel selected;
        Sel chosen;
    };
    const Case cases[] = {
        {"down from nothing selects the first", visible, {}, {.down = true}, 2, {}},
        {"down steps", visible, 2, {.down = true}, 5, {}},
        {"down stays on the last", visible, 7, {.down = true}, 7, {}},
        {"up steps", visible, 7, {.up = true}, 5, {}},
        {"up stays on the first", visible, 2, {.up = true}, 2, {}},
        {"down wins over up", visible, 5, {.down = true, .up = true}, 7, {}},
        {"a hidden selection: down selects the first", visible, 3, {.down = true}, 2, {}},
        {"a hidden selection: up selects the first", visible, 3, {.up = true}, 2, {}},
        {"enter takes the selected entry", visible, 5, {.enter = true}, 5, 5},
        {"enter with a hidden selection takes the first", visible, 3, {.enter = true}, 3, 2},
        {"enter with nothing selected takes the first", visible, {}, {.enter = true}, {}, 2},
        {"nothing visible: enter chooses nothing", {}, 3, {.enter = true}, 3, {}},
        {"nothing visible: an arrow clears the selection", {}, 3, {.down = true}, {}, {}},
        {"no keys change nothing", visible, 3, {}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ArchiveKeyOutcome out = archive_list_keys(c.visible, c.selection, c.keys);
        EXPECT_EQ(out.selection, c.selected);
        EXPECT_EQ(out.chosen, c.chosen);
    }
}

TEST(ArchiveListKeys, TheFilterIgnoresCaseAndKeepsListingOrder) {
    ArchiveWindow window;
    for (const char* name : {"app.log", "Logs/x.txt", "readme.md", "BLOG.TXT"})
        window.members.push_back(ArchiveMember{name, 1, std::nullopt});
    window.filter = "LOG";
    EXPECT_EQ(visible_member_indexes(window), (std::vector<std::size_t>{0, 1, 3}));
    window.filter.clear();
    EXPECT_EQ(visible_member_indexes(window).size(), 4u);
}

// The chooser names the archive by its file name only: a long folder would push the name out of
// the title bar.
TEST(ArchiveWindowTitle, NamesTheArchiveByItsFileName) {
    EXPECT_EQ(archive_window_title("/data/exports/2026/logs.tar.gz"), "Open a file from logs.tar.gz");
    EXPECT_EQ(archive_window_title("bundle.zip"), "Open a file from bundle.zip");
    EXPECT_EQ(archive_window_title("/"), "Open a file from ");
}

}  // namespace
}  // namespace quorvel
