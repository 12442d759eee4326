/*
 * Takes a search over files through its stages: matching names, walking a folder, opening one file
 * and searching its text. glob_match and folder_path_less are tested alone first, because
 * collect_folder_files filters and orders by their rules. The walk then runs over a real tree with
 * links, a pipe and folders that cannot be read. Opened files are checked for encoding, length and
 * binary content, and their text goes to search_file_text, whose matches are byte offsets that
 * count the mark.
 */
#include "find_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/engine_settings.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(GlobMatch, Patterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The pattern has to cover the whole name, so "*.log" refuses "app.log.1". For "*ab" on "aaab"
    // the star must take two characters: settling at the first "a" would leave "b" facing another
    // "a".
    const Case cases[] = {
        {"*.LOG", "app.log", true},
        {"*.LOG", "APP.Log", true},
        {"*.log", "app.log.1", false},
        {"ä*", "Äpfel.txt", false},  // only ASCII letters ignore case
        {"ä*", "äpfel.txt", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"?", "ä", true},  // one character, two bytes
        {"??", "ä", false},
        {"*", "anything", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"*ab", "aaab", true},   // backtracking to the star
        {"*x*y", "xxaxy", true},
        {"a**", "a", true},
        {"a*?", "a", false},
        {"[ab]", "a", false},  // brackets are ordinary characters
        {"[ab]", "[AB]", true},
        {"*.txt", "notes.TXT", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.name), c.matches) << "pattern '" << c.pattern << "' name '" << c.name << "'";
    }
}

// The check sits in a function returning void because gtest's fatal asserts cannot be used in a
// constructor, where the pipe is made. The caller goes on even if it fails.
void make_fifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }

// A tree with ordinary files, a dot-file, a dot-folder, nested folders, symbolic links to a file,
// a folder and an ancestor (a loop), and a named pipe.
struct Tree {
    test::ScratchDir dir{"find-files"};
    Tree() {
        for (const char* name : {"A.log", "a.txt", "b.log", ".env", "sub.txt", "Äpfel.txt"}) dir.write(name, "x\n");
        fs::create_directories(dir / "sub/deeper");
        fs::create_directories(dir / ".cache");
        dir.write("sub/x.log", "x\n");
        dir.write("sub/deeper/y.log", "y\n");
        dir.write(".cache/z.log", "z\n");
        // Points back at the root, so a walk that followed links would come round to the same
        // files again.
        fs::create_symlink(dir.path(), dir / "loop");
        // A link's relative target is resolved from the folder that holds the link, so this one
        // leads from sub to the root.
        fs::create_directory_symlink("..", dir / "sub/up");
        fs::create_directory_symlink("sub", dir / "link_sub");
        fs::create_symlink("b.log", dir / "link_file.log");
        // The pipe and the link above end in .log, so the name patterns would let them pass; being
        // absent from the results shows they were skipped for their type.
        make_fifo(dir / "pipe.log");
    }
    const fs::path& root() const { return dir.path(); }
};

// Works on the path text alone, without looking at the disk, so links in a path are not resolved.
std::vector<std::string> relative(const fs::path& root, const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& f : files) out.push_back(f.lexically_relative(root).string());
    return out;
}

TEST(FolderWalk, SkipRulesPatternsAndOrder) {
    Tree tree;
    struct Case {
        const char* name;
        std::vector<std::string> patterns;
        bool recurse;
        std::vector<std::string> expected;
    };
    // The dot-file .env is listed, while .cache/z.log is not, because dot-folders are not entered.
    // The files in sub come before sub.txt since the component "sub" is a prefix of "sub.txt". A
    // file needs to match just one of the patterns: .env passes through ".*" and a.txt through
    // "*.txt".
    const std::vector<Case> cases = {
        {"everything, sorted by component in code-point order",
         {},
         true,
         {".env", "A.log", "a.txt", "b.log", "sub/deeper/y.log", "sub/x.log", "sub.txt", "Äpfel.txt"}},
        {"without recursion", {}, false, {".env", "A.log", "a.txt", "b.log", "sub.txt", "Äpfel.txt"}},
        {"pattern ignoring ASCII case", {"*.LOG"}, true, {"A.log", "b.log", "sub/deeper/y.log", "sub/x.log"}},
        {"any of several patterns", {"*.txt", ".*"}, true, {".env", "a.txt", "sub.txt", "Äpfel.txt"}},
        {"nothing passes", {"*.csv"}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto files = collect_folder_files(tree.root(), c.patterns, c.recurse, CancelFlag());
        ASSERT_TRUE(files.has_value()) << files.error().message;
        EXPECT_EQ(relative(tree.root(), *files), c.expected);
        // rfind from position 0 is a prefix test: the results are full paths under the root as it
        // was given.
        for (const fs::path& f : *files) EXPECT_EQ(f.parent_path().string().rfind(tree.root().string(), 0), 0u);
    }
}

TEST(FolderWalk, OrderIsByComponentNotByWholePath) {
    // As whole strings "d/b" sorts after "d.x" ("/" > "."); by components "d" comes first.
    EXPECT_TRUE(folder_path_less("r/d/b", "r/d.x"));
    EXPECT_FALSE(folder_path_less("r/d.x", "r/d/b"));
    EXPECT_TRUE(folder_path_less("r/Z", "r/a"));  // upper case before lower case
    // The first byte of Ä is C3, above any ASCII byte. Comparing bytes as signed values would put
    // it before "z".
    EXPECT_TRUE(folder_path_less("r/z", "r/\xC3\x84"));
    // A path is not less than itself, as the strict ordering needed by std::is_sorted demands.
    EXPECT_FALSE(folder_path_less("r/a", "r/a"));
}

TEST(FolderWalk, CapAndCancel) {
    Tree tree;
    const std::vector<std::string> all = {".env",      "A.log",     "a.txt",   "b.log",
                                          "sub/deeper/y.log", "sub/x.log", "sub.txt", "Äpfel.txt"};
    // Two caps below the eight files of the tree, one equal to their number and one above it.
    for (const std::size_t cap : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{9}}) {
        SCOPED_TRACE(cap);
        auto files = collect_folder_files(tree.root(), {}, true, CancelFlag(), cap);
        ASSERT_TRUE(files.has_value());
        const std::vector<std::string> got = relative(tree.root(), *files);
        EXPECT_EQ(got.size(), std::min<std::size_t>(cap, all.size()));
        EXPECT_TRUE(std::is_sorted(files->begin(), files->end(), folder_path_less));
        // Under a cap the test does not fix which files are kept, only that they belong to the
        // full list and are in order.
        for (const std::string& g : got) EXPECT_NE(std::find(all.begin(), all.end(), g), all.end()) << g;
    }
    CancelFlag cancel;
    cancel.set();
    auto files = collect_folder_files(tree.root(), {}, true, cancel);
    // A cancelled walk is not an error: it succeeds with what it has, which is nothing here
    // because the flag was set beforehand.
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
}

// The walk stops at its limit (100,000 files by default; 2,000 here, which takes the same path
// with a fiftieth of the files) and still gives them in order.
TEST(FolderWalk, AFolderOfMoreFilesThanTheLimitGivesExactlyTheLimit) {
    test::ScratchDir dir("find-files-many");
    constexpr std::size_t limit = 2'000;
    // 2,025 files, so the limit is reached with some left over.
    const std::size_t n = limit + 25;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string p = (dir.path() / ("f" + std::to_string(i))).string();
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    auto files = collect_folder_files(dir.path(), {}, true, CancelFlag(), limit);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->size(), limit);
    EXPECT_TRUE(std::is_sorted(files->begin(), files->end(), folder_path_less));
}

// Trouble with the root itself is an error, unlike a locked folder met deeper in the walk, which
// is passed over.
TEST(FolderWalk, RootThatCannotBeListedFails) {
    test::ScratchDir dir("find-files-root");
    auto missing = collect_folder_files(dir / "missing", {}, true, CancelFlag());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    const fs::path file = dir.write("file.txt", "x");
    EXPECT_FALSE(collect_folder_files(file, {}, true, CancelFlag()).has_value());
    // A link given as the root is the folder the user chose: it is listed.
    fs::create_directories(dir / "real");
    dir.write("real/in.txt", "x");
    fs::create_directory_symlink(dir / "real", dir / "chosen");
    auto through_link = collect_folder_files(dir / "chosen", {}, true, CancelFlag());
    ASSERT_TRUE(through_link.has_value());
    // The paths keep the name of the link and do not switch to its target; otherwise they would
    // not be relative to "chosen" as "in.txt".
    EXPECT_EQ(relative(dir / "chosen", *through_link), std::vector<std::string>{"in.txt"});
}

// Permission checks do not apply to the superuser: the unreadable cases run in a child process
// that gives up its privileges first.
void drop_privileges() {
    if (::geteuid() != 0) return;
    // The group goes first: once the user id is given up, the process no longer has the right to
    // change its group. Exit code 3 marks a failure here.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
}

// The checks of UnreadableFoldersAndFiles as an exit code (0: all hold).
int walk_without_privileges(const fs::path& root) {
    drop_privileges();
    auto files = collect_folder_files(root, {"*.log"}, true, CancelFlag());
    if (!files) return 4;
    // secret.log is listed although it cannot be read, since listing needs rights on the folder
    // and not on the file. hidden.log inside the locked folder is missing, without failing the
    // walk.
    const std::vector<std::string> expected = {"A.log", "b.log", "secret.log", "sub/deeper/y.log", "sub/x.log"};
    if (relative(root, *files) != expected) return 5;
    auto opened = open_file_for_search(root / "secret.log");
    if (opened || opened.error().kind != IoErrorKind::PermissionDenied) return 6;
    // The same locked folder, now given as the root, must be reported instead of passed over.
    auto locked = collect_folder_files(root / "locked", {}, true, CancelFlag());
    if (locked || locked.error().kind != IoErrorKind::PermissionDenied) return 7;
    return 0;
}

TEST(FolderWalk, UnreadableFoldersAndFiles) {
    // In this style the child is started as a new process that runs the test from its beginning,
    // which is why the body has to know which side it is on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this body again from its start; it checks the parent's tree,
    // named in the environment, instead of making one of its own that nobody would remove.
    constexpr const char* kRootVariable = "QUORVEL_TEST_UNREADABLE_WALK_ROOT";
    const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    std::optional<Tree> tree;
    fs::path root;
    if (child) {
        const char* shared = std::getenv(kRootVariable);
        ASSERT_NE(shared, nullptr);
        root = shared;
    } else {
        tree.emplace();
        // The child may run under another user id, so the root must be open to all users or the
        // walk would fail at its first step.
        fs::permissions(tree->root(), fs::perms::all, fs::perm_options::add);
        fs::create_directories(tree->dir / "locked/inner");
        tree->dir.write("locked/hidden.log", "x\n");
        tree->dir.write("secret.log", "x\n");
        fs::permissions(tree->dir / "secret.log", fs::perms::none);
        // Comes after the files are written, because nothing can be created in a folder without
        // permissions.
        fs::permissions(tree->dir / "locked", fs::perms::none);
        root = tree->root();
        ::setenv(kRootVariable, root.c_str(), 1);
    }
    // The walk goes on past the locked folder; opening the locked file fails with its error.
    EXPECT_EXIT(std::_Exit(walk_without_privileges(root)), ::testing::ExitedWithCode(0), "");
    ::unsetenv(kRootVariable);
    // Only the parent gets here, as the child ends inside EXPECT_EXIT, so tree holds a value. The
    // rights are given back so that the folder's contents can be removed.
    fs::permissions(tree->dir / "locked", fs::perms::owner_all);
}

// ---- Opening one file ---------------------------------------------------------------------------

// Runs `check` with the file opened as a mapped source, a chunked worker and positional reads.
template <class Check>
void for_each_read_mode(Check&& check) {
    struct Mode {
        const char* name;
        bool force_chunked;
        bool force_pread;
    };
    const Mode modes[] = {{"mapped", false, false}, {"chunked", true, false}, {"pread", false, true}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        // Lives for one pass of the loop, so the settings of one mode end before the next begins.
        test::ScopedEngineSettings reader([&](EngineSettings& s) {
            s.force_chunked = m.force_chunked;
            s.force_pread = m.force_pread;
        });
        check();
    }
}

TEST(OpenForSearch, EncodingsBinaryAndEmptyFiles) {
    test::ScratchDir dir("find-files-open");
    struct Case {
        const char* name;
        std::string bytes;
        bool binary;
        EncodingKind kind;
        std::uint64_t content_start;
    };
    std::string binary_bytes = "PK\x03\x04";
    // Appended by count, because a literal would be cut at its first zero byte.
    binary_bytes += std::string(200, '\0');
    // The UTF-16 text gives its length for the same reason: two bytes of mark and three units make
    // 8. The last file has 1,048,580 bytes, just over the limit.
    const std::vector<Case> cases = {
        {"empty", "", false, EncodingKind::Utf8, 0},
        {"utf-8", "hello\nw\xC3\xB6rld\n", false, EncodingKind::Utf8, 0},
        {"utf-8 with mark", "\xEF\xBB\xBFhi\n", false, EncodingKind::Utf8, 3},
        {"utf-16 le with mark", std::string("\xFF\xFEh\0i\0\n\0", 8), false, EncodingKind::Utf16Le, 2},
        {"binary", binary_bytes, true, EncodingKind::Utf8, 0},
        // Past the 1 MiB that a file is read whole up to: opened as a source instead.
        {"over a MiB", "\xEF\xBB\xBF" + std::string(1'048'576, 'x') + "\n", false, EncodingKind::Utf8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.write(std::string(c.name) + ".dat", c.bytes);
        for_each_read_mode([&] {
            auto opened = open_file_for_search(p);
            ASSERT_TRUE(opened.has_value()) << opened.error().message;
            EXPECT_EQ(opened->binary, c.binary);
            // For binary files the flag is all that is checked; this return leaves the lambda, and
            // the next mode goes on.
            if (c.binary) return;
            // The length includes the mark: "utf-8 with mark" has 6 bytes, with its content
            // starting at 3.
            EXPECT_EQ(opened->text.len(), c.bytes.size());
            EXPECT_EQ(opened->text.encoding().kind, c.kind);
            EXPECT_EQ(opened->text.encoding().content_start, c.content_start);
            EXPECT_TRUE(opened->text.direct());
            // The text has a line index even though it covers no bytes yet, so the pointer may be
            // used.
            ASSERT_NE(opened->text.line_index(), nullptr);
            EXPECT_EQ(opened->text.line_index()->indexed_bytes(), 0u);  // no indexer ran
            EXPECT_EQ(opened->text.read_vec(0, c.bytes.size()), c.bytes);
        });
    }
}

TEST(OpenForSearch, Errors) {
    test::ScratchDir dir("find-files-open-errors");
    auto missing = open_file_for_search(dir / "missing.txt");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    auto folder = open_file_for_search(dir.path());
    ASSERT_FALSE(folder.has_value());
    // Checked by message, so that a folder is told apart from other failures to open.
    EXPECT_EQ(folder.error().message, "path is a directory");
}

// ---- Searching one file -------------------------------------------------------------------------

TEST(SearchFileText, MatchesInTheFilesOwnEncoding) {
    test::ScratchDir dir("find-files-search");
    // "Grüße\nx grüße" in UTF-16 LE after its mark.
    std::string utf16 = "\xFF\xFE";
    // Low byte first makes it little-endian. None of these characters needs a surrogate pair, so
    // each is one unit of two bytes.
    for (const char16_t u : std::u16string(u"Gr\u00FC\u00DFe\nx gr\u00FC\u00DFe")) {
        utf16.push_back(static_cast<char>(u & 0xFF));
        utf16.push_back(static_cast<char>(u >> 8));
    }
    struct Case {
        const char* name;
        std::string bytes;
        SearchQuery query;
        SearchStatus status;
        std::vector<MatchSpan> matches;
    };
    // Spans are byte offsets in the file. After the 2-byte mark the first word takes five units,
    // [2, 12); the break, "x" and space fill 12 to 18, and the second word is [18, 28). Ignoring
    // case reaches past ASCII here, as Ü finds ü, unlike in the name patterns.
    const std::vector<Case> cases = {
        {"utf-16, case ignored", utf16, {"GRÜßE", false, false, false, false}, SearchStatus::Done, {{2, 12}, {18, 28}}},
        {"utf-16, case kept", utf16, {"grüße", false, true, false, false}, SearchStatus::Done, {{18, 28}}},
        {"utf-8 expression", "a1 b22 c333\n", {"[0-9]+", true, true, false, false}, SearchStatus::Done,
         {{1, 2}, {4, 6}, {8, 11}}},
        {"empty file", "", {"a", false, false, false, false}, SearchStatus::Done, {}},
        {"pattern that does not compile", "abc", {"(", true, true, false, false}, SearchStatus::PatternFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open_file_for_search(dir.write(std::string(c.name) + ".txt", c.bytes));
        ASSERT_TRUE(opened.has_value());
        ASSERT_FALSE(opened->binary);
        std::vector<MatchSpan> got;
        std::string error;
        const ProgressPair progress = ProgressPair::new_pair(0);
        const SearchStatus status = search_file_text(
            opened->text, c.query, CancelFlag(), &progress,
            [&](std::uint64_t a, std::uint64_t b, std::string_view, std::uint64_t) {
                got.push_back({a, b});
                return true;
            },
            &error);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(got, c.matches);
        if (c.status == SearchStatus::PatternFailed) {
            EXPECT_FALSE(error.empty());
        } else {
            // Progress leaves out the mark: the UTF-16 file has 28 bytes, so total and done both
            // end at 26.
            const std::uint64_t searched = c.bytes.size() - opened->text.encoding().content_start;
            EXPECT_EQ(progress.total.get(), searched);
            EXPECT_EQ(progress.done.get(), searched);
        }
    }
}

TEST(SearchFileText, CancelledAndStopped) {
    test::ScratchDir dir("find-files-search-stop");
    auto opened = open_file_for_search(dir.write("a.txt", "x x x x\n"));
    ASSERT_TRUE(opened.has_value());
    const SearchQuery query{"x", false, true, false, false};
    int seen = 0;
    // Refuses on its second call. The file holds four matches, so seen staying at 2 shows the
    // search calls nothing after a refusal.
    const WindowSink count = [&](std::uint64_t, std::uint64_t, std::string_view, std::uint64_t) { return ++seen < 2; };
    EXPECT_EQ(search_file_text(opened->text, query, CancelFlag(), nullptr, count), SearchStatus::Stopped);
    EXPECT_EQ(seen, 2);
    CancelFlag cancel;
    cancel.set();
    // The sink counts through a reference, so the count must be cleared before the cancelled
    // search can prove it made no call.
    seen = 0;
    EXPECT_EQ(search_file_text(opened->text, query, cancel, nullptr, count), SearchStatus::Cancelled);
    EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace quorvel
