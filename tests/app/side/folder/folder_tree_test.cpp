// The folder side bar's model: listing order and left-out names, the flattened rows with and
// without a name filter, the expanded folders kept across restarts, path containment, and the
// file walk's limit and skipped folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "app/side/folder/folder_tree.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Kind = FolderRow::Kind;

// A folder's name gets a trailing slash, so one expected list checks the order and the kind of
// each entry together.
std::vector<std::string> names_of(const FolderListing& listing) {
    std::vector<std::string> names;
    for (const FolderEntry& e : listing.entries) names.push_back(e.name + (e.is_dir ? "/" : ""));
    return names;
}

// The rows as "depth kind text" lines: "1 + a" is an open folder, "1 - a" a closed one, "1 . f"
// a file, "1 reading", "1 empty", "1 error: …".
std::vector<std::string> describe(const std::vector<FolderRow>& rows) {
    std::vector<std::string> out;
    for (const FolderRow& r : rows) {
        const std::string d = std::to_string(r.depth) + " ";
        switch (r.kind) {
        case Kind::Entry:
            // The kind is tested before the open flag, so a file prints as "." whatever its flag
            // holds.
            out.push_back(d + (r.is_dir ? (r.open ? "+ " : "- ") : ". ") + r.text);
            break;
        case Kind::Reading:
            out.push_back(d + "reading");
            break;
        case Kind::Empty:
            out.push_back(d + "empty");
            break;
        case Kind::Error:
            out.push_back(d + "error");
            break;
        }
    }
    return out;
}

// The results are compared for equality, so the function must return exactly -1, 0 or 1. Digit
// runs count by value: 9 is below 10, so "b9.txt" precedes "b10.txt". Case matters only when the
// rest ties: "B" (0x42) then precedes "b" (0x62). Leading zeros also settle a tie, and not by byte
// order: "file007" follows "file7" although '0' is the lower byte.
TEST(FolderOrder, NaturalCaseInsensitiveWithByteTieBreak) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"b9.txt", "b10.txt", -1}, {"B2.txt", "b9.txt", -1}, {"a", "B", -1},   {"file007", "file7", 1},
        {"B", "b", -1},            {"x2y10", "x2y9", 1},     {"", "a", -1},    {"Émile", "émile", -1},
        {"same", "same", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(natural_name_compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(FolderListingTest, FoldersFirstNaturalOrderLeftOutNamesLinks) {
    test::ScratchDir dir("folder-listing");
    // Both spellings of the thumbnail file are written because the left-out names match by exact
    // case: "Thumbs.db" is dropped and "thumbs.db" stays in the list below.
    for (const char* f : {"b10.txt", "b9.txt", "B2.txt", "Thumbs.db", "thumbs.db", "desktop.ini", ".DS_Store"})
        dir.write(f, "x");
    for (const char* d : {"a", ".git", "CVS", "z"}) fs::create_directory(dir / d);
    // A link to a folder is listed as a folder and sorts among them. A link whose target is
    // missing is still listed, as a file.
    fs::create_directory_symlink(dir / "z", dir / "link-to-z");
    fs::create_symlink(dir / "missing", dir / "dangling");
    const FolderListing listing = list_folder(dir.path());
    ASSERT_FALSE(listing.error);
    EXPECT_EQ(names_of(listing), (std::vector<std::string>{"a/", "link-to-z/", "z/", "B2.txt", "b9.txt", "b10.txt",
                                                           "dangling", "thumbs.db"}));
    const auto dangling = std::find_if(listing.entries.begin(), listing.entries.end(),
                                       [](const FolderEntry& e) { return e.name == "dangling"; });
    // With no target to measure, the size is the length of the path text stored in the link
    // itself.
    EXPECT_EQ(dangling->size, fs::read_symlink(dir / "dangling").string().size());
}

// The listing sorts by a precomputed key; its order must be the order of the comparison itself,
// also where digit runs meet other bytes, leading zeros, runs longer than any integer and case.
TEST(FolderListingTest, OrderIsTheNaturalComparisonsOrder) {
    test::ScratchDir dir("folder-order");
    // The accented names are written as two adjacent literals because a hex escape takes every hex
    // digit that follows it: "\xA91" would be read as one escape.
    std::vector<std::string> names = {
        "a", "a0", "a00", "a000", "a1", "a01", "a001", "a7", "a007", "a07b", "a7b", "A10", "a9", "a-1", "a.1", "a:1",
        "a_1", "a 1", "a99999999999999999999", "a100000000000000000000", "a099999999999999999999", "x2y10", "x2y9",
        "X2y9", "\xC3\xA9" "1", "\xC3\x89" "1", "b9.txt", "b10.txt", "B2.txt", "9", "10", "09", "0", "z~", "z\x7F",
    };
    for (const std::string& n : names) dir.write(n, "");
    const FolderListing listing = list_folder(dir.path());
    ASSERT_FALSE(listing.error);
    // The comparison itself makes the expected order, so this test shows that the sort key and the
    // comparison agree. What the right order is gets pinned by the FolderOrder test.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return natural_name_compare(a, b) < 0; });
    EXPECT_EQ(names_of(listing), names);
}

// A plain file's size is read when its row is drawn, and is then the file's size as it is now.
TEST(FolderListingTest, FileSizesAreReadForTheRowsShown) {
    test::ScratchDir dir("folder-sizes");
    dir.write("five.txt", "12345");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "five.txt", dir / "link.txt");
    std::map<fs::path, FolderListing> listings;
    listings[folder_key(dir.path())] = list_folder(dir.path());
    // The root's own entries appear although the expanded set is empty. "sub" stays closed, which
    // leaves three rows.
    const std::vector<FolderRow> rows = build_folder_rows(folder_key(dir.path()), {}, listings, "");
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::uint64_t> sizes;
    for (const FolderRow& r : rows) sizes.push_back(file_size_of_row(r));
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{0, 5, 5})) << "sub/, five.txt, link.txt (its target's size)";
    dir.write("five.txt", "1234567");
    // This row was built before the second write, so reading 7 shows that the size comes from the
    // disk at the time of the call and not from the listing.
    EXPECT_EQ(file_size_of_row(rows[1]), 7u);
    fs::remove(dir / "five.txt");
    EXPECT_EQ(file_size_of_row(rows[1]), 0u) << "gone since it was listed";
}

// A row keeps its folder once and its name: the path built from them is the entry's path on
// disk, in nested folders and for a name whose bytes are not UTF-8 (shown with the bytes
// replaced, opened by its own bytes).
TEST(FolderListingTest, RowPathsAreTheEntriesPathsOnDisk) {
    test::ScratchDir dir("folder-row-paths");
    const std::string odd = "bad\xFF\xFEname.log";
    fs::create_directories(dir / "Sub" / "inner");
    dir.write("top.txt", "1");
    dir.write("Sub/" + odd, "22");
    dir.write("Sub/inner/deep.log", "333");
    std::map<fs::path, FolderListing> listings;
    const fs::path root = folder_key(dir.path());
    // Listings are keyed by the folder's full path. The nested keys are joined onto the root's key
    // so that they match the paths the row builder looks up.
    for (const fs::path& folder : {root, root / "Sub", root / "Sub" / "inner"}) listings[folder] = list_folder(folder);
    const std::set<fs::path> expanded{root, root / "Sub", root / "Sub" / "inner"};
    const std::vector<FolderRow> rows = build_folder_rows(root, expanded, listings, "");
    std::vector<std::string> shown, relative;
    std::vector<std::uint64_t> sizes;
    for (const FolderRow& r : rows) {
        shown.push_back(r.text);
        relative.push_back(r.path().lexically_relative(root).string());
        EXPECT_TRUE(fs::exists(r.path())) << r.path();
        sizes.push_back(file_size_of_row(r));
    }
    // Rows run depth first with folders ahead of files, so all of "inner" comes before the odd
    // file in "Sub". Each of the two invalid bytes becomes its own U+FFFD.
    EXPECT_EQ(shown, (std::vector<std::string>{"Sub", "inner", "deep.log", "bad\xEF\xBF\xBD\xEF\xBF\xBDname.log", "top.txt"}));
    EXPECT_EQ(relative, (std::vector<std::string>{"Sub", "Sub/inner", "Sub/inner/deep.log", "Sub/" + odd, "top.txt"}));
    // Folders report 0. The files report the bytes written above: "333" is 3, "22" is 2 and "1" is
    // 1.
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{0, 0, 3, 2, 1}));
    // The filter finds names in any case, ASCII or not, and the odd name by its replaced bytes.
    dir.write("\xC3\x89mile.TXT", "");
    // A listing is a snapshot, so the new file is unknown to the rows until the folder is listed
    // again.
    listings[root] = list_folder(root);
    struct Case {
        const char* filter;
        std::vector<std::string> rows;
    } cases[] = {
        {"DEEP", {"Sub", "inner", "deep.log"}},
        {"txt", {"top.txt", "\xC3\x89mile.TXT"}},
        {"\xC3\xA9MILE", {"\xC3\x89mile.TXT"}},
        {"\xEF\xBF\xBDn", {"Sub", "bad\xEF\xBF\xBD\xEF\xBF\xBDname.log"}},
        {"sub", {"Sub"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        // Only the root is expanded here, yet "DEEP" must show deep.log two folders down: a filter
        // opens the folders leading to a match. A folder that matches by its own name alone, as
        // with "sub", brings none of its contents along.
        for (const FolderRow& r : build_folder_rows(root, {root}, listings, c.filter)) names.push_back(r.text);
        EXPECT_EQ(names, c.rows) << c.filter;
    }
}

TEST(FolderListingTest, UnreadableFolderGivesTheSentence) {
    test::ScratchDir dir("folder-missing");
    // A failed read comes back as a sentence in the listing's error, with the path in curly
    // quotes, so the caller needs no exception handling for a missing folder.
    const FolderListing listing = list_folder(dir / "nope");
    ASSERT_TRUE(listing.error);
    EXPECT_EQ(*listing.error, "File not found: \xE2\x80\x9C" + (dir / "nope").string() + "\xE2\x80\x9D.");
}

// A small tree: /r holds a folder "logs" (read, holding app.log and old/), a folder "never"
// (not read), a folder "empty" (read, empty) and a file notes.txt.
struct Tree {
    fs::path root{"/r"};
    std::set<fs::path> expanded{"/r"};
    std::map<fs::path, FolderListing> listings;
    Tree() {
        // The entries are given in the order list_folder produces, folders first, and the expected
        // rows below follow it.
        listings["/r"] = FolderListing{.entries = {
                                           {"empty", 0, true},
                                           {"logs", 0, true},
                                           {"never", 0, true},
                                           {"notes.txt", 5, false},
                                       }};
        listings["/r/logs"] = FolderListing{.entries = {{"old", 0, true}, {"app.log", 9, false}}};
        // An empty listing means the folder was read and holds nothing. "never" and "logs/old"
        // have no key at all, which means not read yet and gives a "reading" row once they are
        // open.
        listings["/r/empty"] = FolderListing{};
    }
};

TEST(FolderRows, FlattenedTreeAndFilter) {
    struct Case {
        const char* name;
        // These are added to the root, which the tree already has expanded.
        std::vector<fs::path> expand;
        // The filter is trimmed and ignores case: "  LOG " finds "logs" and app.log but drops
        // "old". The folder shows as open because a match lies inside, while "never", matched by
        // its own name, stays closed. With a filter, an open empty folder gets no "empty" row
        // beneath it.
        const char* filter;
        std::vector<std::string> rows;
    } cases[] = {
        {"collapsed", {}, "", {"0 - empty", "0 - logs", "0 - never", "0 . notes.txt"}},
        {"expanded shows reading and empty",
         {"/r/logs", "/r/logs/old", "/r/empty"},
         "",
         {"0 + empty", "1 empty", "0 + logs", "1 + old", "2 reading", "1 . app.log", "0 - never", "0 . notes.txt"}},
        {"filter finds a file in a collapsed folder read earlier", {}, "  LOG ", {"0 + logs", "1 . app.log"}},
        {"folder matching its own name stays", {}, "nev", {"0 - never"}},
        {"folder never read is not searched inside", {}, "inside-never", {}},
        {"no match leaves nothing", {}, "zz", {}},
        {"empty folder with a filter shows nothing", {"/r/empty"}, "empty", {"0 + empty"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh tree, so folders expanded by one case do not leak into the
        // next.
        Tree t;
        for (const fs::path& p : c.expand) t.expanded.insert(p);
        EXPECT_EQ(describe(build_folder_rows(t.root, t.expanded, t.listings, c.filter)), c.rows) << c.name;
    }
}

TEST(FolderRows, ErrorAndUnreadRoot) {
    Tree t;
    // A root without a listing gives a single "reading" row at depth 0 rather than no rows.
    EXPECT_EQ(describe(build_folder_rows("/other", t.expanded, t.listings, "")), (std::vector<std::string>{"0 reading"}));
    // An error replaces the folder's contents with one row that carries the message unchanged.
    t.listings["/r"] = FolderListing{.error = "File not found"};
    const auto rows = build_folder_rows(t.root, t.expanded, t.listings, "");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, Kind::Error);
    EXPECT_EQ(rows[0].text, "File not found");
}

TEST(FolderState, ExpandedFoldersKeptInPathOrderAtMost200) {
    std::set<fs::path> expanded{"/r", "/elsewhere/x"};
    // Starting at 1000 keeps every number at four digits, so path order equals number order and
    // the first 200 are d1000 to d1199.
    for (int i = 0; i < 250; ++i) expanded.insert(fs::path("/r") / ("d" + std::to_string(1000 + i)));
    const auto kept = expanded_folders(fs::path("/r"), expanded);
    ASSERT_EQ(kept.size(), 200u);
    // The root itself and the folder outside it are not kept. Either would sort ahead of d1000 and
    // take one of the 200 places.
    EXPECT_EQ(kept.front(), fs::path("/r/d1000"));
    EXPECT_EQ(kept.back(), fs::path("/r/d1199"));
    // With no folder open there is nothing to keep, whatever is still expanded.
    EXPECT_TRUE(expanded_folders(std::nullopt, expanded).empty());
}

// Containment goes by whole path components after normalising, not by text prefix: "/a/bc" is not
// inside "/a/b", while "/a//b/./" is the same folder as "/a/b".
TEST(FolderState, SameOrInsideAndForget) {
    struct Case {
        const char* a;
        const char* b;
        bool inside;
    } cases[] = {
        {"/a/b/c.txt", "/a/b", true}, {"/a/b", "/a/b/c.txt", false}, {"/a/bc", "/a/b", false},
        {"/a//b/./", "/a/b", true},   {"/a/b", "/a/b/", true},        {"/x", "/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_same_or_inside(c.a, c.b), c.inside) << c.a << " in " << c.b;
    std::set<fs::path> paths{"/r", "/r/a", "/r/a/b", "/r/ab"};
    // Forgetting a path drops it and everything below it. "/r/ab" survives because it merely
    // shares the leading text.
    forget_path(paths, "/r/a");
    EXPECT_EQ(paths, (std::set<fs::path>{"/r", "/r/ab"}));
}

TEST(FolderWalkTest, LimitSkippedFoldersAndLinks) {
    test::ScratchDir dir("folder-walk");
    fs::create_directories(dir / "src/deep");
    fs::create_directories(dir / "node_modules/pkg");
    fs::create_directories(dir / ".git");
    dir.write("src/deep/b10.c", "");
    dir.write("src/deep/b9.c", "");
    dir.write("src/Thumbs.db", "");
    dir.write("node_modules/pkg/index.js", "");
    dir.write(".git/HEAD", "");
    dir.write("top.txt", "");
    // Following this link would list the files of src a second time under "loop", so the walk must
    // not enter linked folders.
    fs::create_directory_symlink(dir / "src", dir / "loop");
    fs::create_symlink(dir / "top.txt", dir / "file-link");
    fs::create_symlink(dir / "gone", dir / "dangling");

    const FolderWalk all = walk_folder(dir.path());
    EXPECT_FALSE(all.truncated);
    // Paths are relative to the walked folder and sorted naturally, without putting folders first.
    // A link to a file is kept, but a dangling one is dropped, unlike in list_folder.
    EXPECT_EQ(all.files, (std::vector<std::string>{"file-link", "src/deep/b9.c", "src/deep/b10.c", "top.txt"}));
    // Four files with a limit of four is a complete result. The flag is set only when a file had
    // to be left out, as with the limit of three below.
    const FolderWalk exact = walk_folder(dir.path(), 4);
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(exact.files.size(), 4u);
    const FolderWalk cut = walk_folder(dir.path(), 3);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.files.size(), 3u);
}

}  // namespace
}  // namespace quorvel
