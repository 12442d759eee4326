// The recent-files list: newest first, each file once, at most fifteen, and temporary copies
// never in it.
#include "app/menus/recent_files.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/document/document.h"
#include "decompress/unpacked.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Sixteen pushes into a list of fifteen drop f0. Pushing f5 again under another spelling moves it
// to the front in place of its older entry, so the size stays at fifteen and nothing else is lost.
TEST(RecentFiles, NewestFirstOnceAndAtMostFifteen) {
    std::vector<fs::path> list;
    for (int i = 0; i < 16; ++i) push_recent_file(list, "/data/f" + std::to_string(i) + ".log");
    ASSERT_EQ(list.size(), kRecentFilesKept);
    EXPECT_EQ(list.front(), "/data/f15.log");
    EXPECT_EQ(list.back(), "/data/f1.log") << "the oldest dropped";
    push_recent_file(list, "/data/./f5.log");
    EXPECT_EQ(list.size(), kRecentFilesKept);
    EXPECT_EQ(list.front(), "/data/./f5.log");
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const fs::path& p) { return p.filename() == "f5.log"; }), 1);
}

TEST(RecentFiles, AFileJoinsWhenItHasOpenedButATemporaryCopyNever) {
    App app{RepaintNotifier{}};
    struct Case {
        fs::path path;
        bool unpacked;
        bool listed;
    };
    // Either sign of a temporary copy is enough: a path below the unpacked or private temporary
    // folder without the flag, or the flag on an ordinary path.
    const Case cases[] = {
        {"/data/a.log", false, true},
        {unpacked_folder() / "123-456" / "stdin", false, false},
        {private_temp_base() / "download" / "b.log", false, false},
        {"/data/c.log", true, false},
    };
    for (const Case& c : cases) {
        Document doc(1, c.path);
        doc.is_unpacked_copy = c.unpacked;
        // Cleared for each case, so the size is 0 or 1 for this document alone.
        app.memory.recent_files.clear();
        note_recent_file(app, doc);
        EXPECT_EQ(app.memory.recent_files.size(), c.listed ? 1u : 0u) << c.path;
    }
    // An empty path must not become an entry.
    Document untitled(2, fs::path());
    app.memory.recent_files.clear();
    note_recent_file(app, untitled);
    EXPECT_TRUE(app.memory.recent_files.empty());
}

}  // namespace
}  // namespace quorvel
