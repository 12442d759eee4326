// The side bar's operations on a real App: opening the same or another folder, expanding and
// collapsing without reading again, what the state file keeps, the name dialog's step (creating,
// the refusals, renames that keep tabs and expanded folders, a change of case that must not
// replace another file), the move to the trash refused for unsaved work and find in a folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/folder_panel.h"
#include "app/side/folder/name_dialog.h"
#include "app/ui/error.h"
#include "file/paths.h"
#include "state/session_state.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// Gives each test a scratch folder, an App and that App's folder tree. The order of the fields
// matters: tree refers into app and must come after it, and app is torn down before dir.
class FolderOpsTest : public ::testing::Test {
protected:
    test::ScratchDir dir{"folder-ops"};
    App app{RepaintNotifier{}};
    FolderTree& tree = folder_tree(app);

    // Drains messages and takes over folder results until no listing is being read and no job on
    // tree.files is left. Tests call it before they look at rows, since opening or expanding a
    // folder only starts the read.
    bool read_all() {
        return drain_until(app, [&] {
            take_folder_results(app);
            return tree.loading.empty() && !tree.files.job;
        });
    }
    // The names of the rows as the side bar would list them, top to bottom. A row that is not an
    // entry becomes "?", so a placeholder cannot be mistaken for a file.
    std::vector<std::string> row_names() {
        std::vector<std::string> names;
        for (const FolderRow& r : folder_rows(tree, folder_side_bar(app))) names.push_back(r.kind == FolderRow::Kind::Entry ? r.text : "?");
        return names;
    }
    // A ready tab on `file`, with an unsaved edit when `modified`.
    void add_tab(const fs::path& file, bool modified) {
        // The counter goes up first, so each tab made here gets an id of its own.
        auto doc = std::make_unique<Document>(++app.tab_counters.next_document_id, file);
        // Marked as loaded by hand: the document is usable at once and add_tab starts no read of
        // the file.
        doc->load_state = LoadState{LoadPhase::Ready, {}};
        if (modified) doc->type_text("x");
        app.tabs.push_back(std::move(doc));
    }
    // Tabs without a path, such as untitled ones, are left out.
    std::vector<fs::path> tab_paths() const {
        std::vector<fs::path> paths;
        for (const auto& t : app.tabs) {
            if (t->path()) paths.push_back(*t->path());
        }
        return paths;
    }
    // Runs the name dialog's final step without drawing it. For a new file or folder, target is
    // the folder to create it in; for a rename it is the item itself. The answer is the refusal
    // text, or nullopt when the step was carried out.
    std::optional<std::string> submit(NameDialogKind kind, const fs::path& target, std::string name) {
        return submit_name(app, NameDialogState{target, std::move(name), std::nullopt, false, kind});
    }
};

// Opens a, then a again, then b. The second opening must keep the filter and the expanded folders,
// the third must drop them.
TEST_F(FolderOpsTest, SameFolderKeepsItsStateAnotherStartsAfresh) {
    fs::create_directories(dir / "a/inner");
    fs::create_directories(dir / "b");
    dir.write("a/x.log", "x");
    open_folder(app, dir / "a");
    ASSERT_TRUE(read_all());
    EXPECT_EQ(row_names(), (std::vector<std::string>{"inner", "x.log"}));
    EXPECT_EQ(*app.status.announcement, "Opened folder " + (dir / "a").string());
    toggle_folder(app, dir / "a/inner");
    tree.filter = "x";
    ASSERT_TRUE(read_all());

    // Paths are compared by folder_key, so the trailing dot does not make this another folder.
    // What the user set stays, but the listings are fetched again to pick up changes on disk.
    open_folder(app, dir / "a" / ".");  // the same folder, written another way
    EXPECT_EQ(tree.filter, "x");
    EXPECT_TRUE(folder_side_bar(app).expanded.contains(folder_key(dir / "a/inner")));
    EXPECT_FALSE(tree.loading.empty()) << "read again";
    ASSERT_TRUE(read_all());

    open_folder(app, dir / "b");
    EXPECT_EQ(tree.filter, "");
    // The root counts as expanded itself, so a freshly opened folder has exactly one entry here.
    EXPECT_EQ(folder_side_bar(app).expanded, (std::set<fs::path>{folder_key(dir / "b")}));
    EXPECT_FALSE(tree.listings.contains(folder_key(dir / "a")));
    ASSERT_TRUE(read_all());
    EXPECT_EQ(row_names(), (std::vector<std::string>{"?"})) << "(empty)";
}

TEST_F(FolderOpsTest, CollapsingAndExpandingAgainReadsNothing) {
    fs::create_directories(dir / "sub");
    dir.write("sub/f.txt", "f");
    open_folder(app, dir.path());
    ASSERT_TRUE(read_all());
    toggle_folder(app, dir / "sub");
    // The root's listing is already there, so expanding sub starts one read, for sub alone.
    EXPECT_EQ(tree.loading.size(), 1u);
    ASSERT_TRUE(read_all());
    EXPECT_EQ(row_names(), (std::vector<std::string>{"sub", "f.txt"}));
    // Collapsing only takes the folder out of the expanded set. Its listing stays in the tree,
    // which is why the next toggle shows f.txt at once.
    toggle_folder(app, dir / "sub");
    EXPECT_TRUE(tree.loading.empty());
    EXPECT_EQ(row_names(), (std::vector<std::string>{"sub"}));
    toggle_folder(app, dir / "sub");
    EXPECT_TRUE(tree.loading.empty()) << "its listing is still there";
    EXPECT_EQ(row_names(), (std::vector<std::string>{"sub", "f.txt"}));
    // Collapsing everything still leaves the root expanded; without it no row would be shown.
    collapse_folders(app);
    EXPECT_EQ(folder_side_bar(app).expanded, (std::set<fs::path>{folder_key(dir.path())}));
}

// The folders go in as z, then a, then one outside the root. The state file gets a and z in sorted
// order, without /elsewhere and without the root, which has its own key.
TEST_F(FolderOpsTest, StateFileKeepsTheFolderAndWhatIsExpandedInsideIt) {
    open_folder(app, dir.path());
    folder_side_bar(app).expanded.insert(folder_key(dir / "z"));
    folder_side_bar(app).expanded.insert(folder_key(dir / "a"));
    folder_side_bar(app).expanded.insert("/elsewhere");
    SessionState s;
    app.windows.find<FolderPanel>().remember(app, s);
    EXPECT_EQ(s.lines.value(kFolderRootKey.key), dir.path().string());
    EXPECT_EQ(s.lines.value(kFolderShownKey.key), "1");
    const auto expanded = s.lines.values(kFolderExpandedKey.key);
    EXPECT_EQ(std::vector<std::string>(expanded.begin(), expanded.end()),
              (std::vector<std::string>{(dir / "a").string(), (dir / "z").string()}));
    // The same SessionState is used again on purpose: with no folder open, remember has to clear
    // the old lines and not merely skip writing them.
    close_folder(app);
    app.windows.find<FolderPanel>().remember(app, s);
    EXPECT_FALSE(s.lines.value(kFolderRootKey.key));
    EXPECT_FALSE(s.lines.value(kFolderShownKey.key));
    ASSERT_TRUE(read_all());
}

TEST(FolderRestore, ShownWhenTheStateFileDoesNotSay) {
    App app{RepaintNotifier{}};
    FolderPanel& panel = app.windows.find<FolderPanel>();
    SessionState s;
    // Only the root is given, with no line saying whether the side bar is shown; that counts as
    // shown. Only the "0" set below hides it.
    s.lines.set(kFolderRootKey, std::optional<std::string>("/srv/logs"));
    panel.restore(app, s);
    EXPECT_TRUE(folder_side_bar(app).shown);
    s.lines.set(kFolderShownKey, std::optional<std::string>("0"));
    panel.restore(app, s);
    EXPECT_FALSE(folder_side_bar(app).shown);
}

// The rows run in order in one folder, so a refused name must leave nothing behind. Spaces at both
// ends are cut before the checks: "  " becomes empty and is refused, "  notes.txt " creates
// notes.txt.
TEST_F(FolderOpsTest, NameDialogCreatesAndRefuses) {
    open_folder(app, dir.path());
    dir.write("taken.txt", "keep");
    struct Case {
        const char* what;
        NameDialogKind kind;
        const char* name;
        std::optional<std::string> refusal;
    } cases[] = {
        {"empty", NameDialogKind::NewFile, "  ", "Type a name."},
        {"leaves the folder", NameDialogKind::NewFile, "../escape.txt", "This name cannot be used for a file."},
        {"taken", NameDialogKind::NewFile, "taken.txt", "A file or folder with this name is already there."},
        {"taken by a folder too", NameDialogKind::NewFolder, "taken.txt", "A file or folder with this name is already there."},
        {"new file, trimmed", NameDialogKind::NewFile, "  notes.txt ", std::nullopt},
        {"new folder", NameDialogKind::NewFolder, "made", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(submit(c.kind, dir.path(), c.name), c.refusal) << c.what;
    EXPECT_EQ(read_file(dir / "taken.txt"), "keep");
    // Joined to the target folder, "../escape.txt" would have landed beside the scratch folder, so
    // the test looks there.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));
    EXPECT_TRUE(fs::is_regular_file(dir / "notes.txt"));
    EXPECT_TRUE(fs::is_directory(dir / "made"));
    // A folder just made is expanded in the side bar straight away.
    EXPECT_TRUE(folder_side_bar(app).expanded.contains(folder_key(dir / "made")));
    ASSERT_FALSE(app.tabs.empty());
    EXPECT_EQ(app.active_document()->path(), dir / "notes.txt") << "the new file opens";
    ASSERT_TRUE(read_all());
}

// Needs a file system that tells upper from lower case; elsewhere the second write would land in
// the first file.
TEST_F(FolderOpsTest, RenameNeverReplacesAnotherFile) {
    open_folder(app, dir.path());
    dir.write("readme.md", "mine");
    dir.write("README.md", "another file");
    // Only the case differs, but the name belongs to another file here: it stays.
    EXPECT_EQ(submit(NameDialogKind::Rename, dir / "readme.md", "README.md"),
              "A file or folder with this name is already there.");
    EXPECT_EQ(read_file(dir / "README.md"), "another file");
    EXPECT_EQ(read_file(dir / "readme.md"), "mine");
    fs::remove(dir / "README.md");
    // The same rename goes through once the other file is gone, so a change of case alone is no
    // reason to refuse.
    EXPECT_EQ(submit(NameDialogKind::Rename, dir / "readme.md", "README.md"), std::nullopt);
    EXPECT_EQ(read_file(dir / "README.md"), "mine");
    ASSERT_TRUE(read_all());
}

// A rename is first refused because of an unsaved tab two levels below the folder, then carried
// out with a clean tab on the same file.
TEST_F(FolderOpsTest, RenamingAFolderMovesItsTabsAndExpandedFolders) {
    fs::create_directories(dir / "old/deep");
    dir.write("old/deep/a.log", "a");
    open_folder(app, dir.path());
    folder_side_bar(app).expanded.insert(folder_key(dir / "old"));
    folder_side_bar(app).expanded.insert(folder_key(dir / "old/deep"));
    add_tab(dir / "old/deep/a.log", true);
    EXPECT_EQ(submit(NameDialogKind::Rename, dir / "old", "new"),
              "Save or close \xE2\x80\x9C" "a.log\xE2\x80\x9D first: it has unsaved changes.");
    EXPECT_TRUE(fs::exists(dir / "old"));
    EXPECT_EQ(app.tabs.size(), 1u);

    // Drops the edited document without saving, so that only the unsaved edit differs between the
    // two attempts.
    app.tabs.clear();
    add_tab(dir / "old/deep/a.log", false);
    EXPECT_EQ(submit(NameDialogKind::Rename, dir / "old", "new"), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(dir / "new/deep/a.log"));
    // Only the renamed part of the path changes: old/deep/a.log becomes new/deep/a.log. Expanded
    // folders below it are carried over the same way, so the tree does not fold up.
    EXPECT_EQ(tab_paths(), (std::vector<fs::path>{folder_key(dir / "new/deep/a.log")}));
    EXPECT_TRUE(folder_side_bar(app).expanded.contains(folder_key(dir / "new/deep")));
    EXPECT_FALSE(folder_side_bar(app).expanded.contains(folder_key(dir / "old")));
    ASSERT_TRUE(read_all());
}

// XDG_DATA_HOME is pointed into the scratch folder for this test, so the trash is dir/data/Trash
// and not the user's own.
TEST_F(FolderOpsTest, TrashIsRefusedForUnsavedWorkAndMovesTheRest) {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    open_folder(app, dir.path());
    fs::create_directories(dir / "logs");
    dir.write("logs/a.log", "a");
    add_tab(dir / "logs/a.log", true);
    move_to_trash_confirmed(app, dir / "logs");
    EXPECT_EQ(error_text(app), "Save or close \xE2\x80\x9C" "a.log\xE2\x80\x9D first: it has unsaved changes.");
    // Counts the moves still running. Zero right after the call shows that the refusal came before
    // any move was started.
    EXPECT_EQ(tree.trash_in_flight, 0u);
    EXPECT_TRUE(fs::exists(dir / "logs"));

    // Without this the first refusal would still be showing and the later check for no error would
    // fail.
    clear_error(app);
    app.tabs.clear();
    add_tab(dir / "logs/a.log", false);
    folder_side_bar(app).expanded.insert(folder_key(dir / "logs"));
    move_to_trash_confirmed(app, dir / "logs");
    // The tab closes at once, before the move has finished. Either no tab is left or an untitled
    // one has taken its place.
    EXPECT_TRUE(app.tabs.empty() || !app.tabs.front()->path()) << "its tab closed";
    ASSERT_TRUE(drain_until(app, [&] {
        take_folder_results(app);
        return tree.trash_in_flight == 0;
    }));
    // The text after << is evaluated only when the check fails, so the optional is not
    // dereferenced while it is empty.
    EXPECT_FALSE(error_shown(app)) << *error_text(app);
    EXPECT_EQ(app.status.message->text, "Moved logs to the Recycle Bin.");
    EXPECT_FALSE(fs::exists(dir / "logs"));
    EXPECT_TRUE(fs::exists(dir / "data/Trash/files/logs/a.log"));
    EXPECT_FALSE(folder_side_bar(app).expanded.contains(folder_key(dir / "logs")));
    ASSERT_TRUE(read_all());
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(FolderOpsTest, FindInThisFolderSearchesTheFolderAskedFor) {
    fs::create_directories(dir / "logs");
    open_folder(app, dir.path());
    apply_folder_action(app, FolderAction{FolderAction::Kind::FindInFolder, dir / "logs"});
    FindInFilesWindow& window = app.windows.find<FindInFilesWindow>();
    EXPECT_TRUE(window.is_open());
    EXPECT_EQ(window.inputs().folder, display_path(dir / "logs")) << "not the open folder";
    // Closed so that the command has to open the window again. The reference stays good, as the
    // window object belongs to app.windows and closing only changes its state.
    window.close();
    CommandContext context{app};
    (void)execute_command(context, Command(cmd::kFindInFiles));
    EXPECT_EQ(window.inputs().folder, display_path(dir / "logs")) << "the command alone keeps the folder typed";
    // The window is open by now and still takes the new folder: an explicit request replaces what
    // is in the field.
    apply_folder_action(app, FolderAction{FolderAction::Kind::FindInFolder, dir.path()});
    EXPECT_EQ(window.inputs().folder, display_path(dir.path()));
    ASSERT_TRUE(read_all());
}

// Hiding the side bar and closing the folder are different things. The toggle changes only shown
// and keeps the root, so a second toggle brings the same folder back; closing clears both.
TEST_F(FolderOpsTest, CommandsOfTheSideBar) {
    const Command close_cmd(cmd::kCloseFolder), side(cmd::kSidebar);
    // With no folder open there is nothing to close, so the command is disabled until open_folder.
    EXPECT_FALSE(command_enabled(app, close_cmd));
    open_folder(app, dir.path());
    EXPECT_TRUE(command_enabled(app, close_cmd));
    EXPECT_TRUE(command_checked(app, side));
    CommandContext context{app};
    EXPECT_EQ(execute_command(context, side), CommandOutcome::Ran);
    EXPECT_FALSE(folder_side_bar(app).shown);
    EXPECT_TRUE(folder_side_bar(app).root);
    (void)execute_command(context, side);
    EXPECT_TRUE(folder_side_bar(app).shown);
    (void)execute_command(context, close_cmd);
    EXPECT_FALSE(folder_side_bar(app).root);
    EXPECT_FALSE(folder_side_bar(app).shown);
    ASSERT_TRUE(read_all());
}

}  // namespace
}  // namespace quorvel
