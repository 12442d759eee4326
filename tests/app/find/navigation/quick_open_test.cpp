// Quick open: the scores and order of the ranking against the worked examples, the natural
// order, the line suffix, and the window's steps over the open and recent files.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/document/document.h"
#include "app/side/folder/folder_ops.h"
#include "app/find/navigation/quick_open.h"

namespace quorvel {
namespace {

std::int32_t score(std::string_view query, std::string_view candidate) {
    const auto m = quick_open_score(normalise_quick_open_query(query), candidate);
    return m ? m->score : -1000;
}

// The ranking returns rows that point into the candidates by index; turning them back into texts
// lets the tests state the expected order as names.
std::vector<std::string> ranked_texts(std::string_view query, const std::vector<std::string>& candidates,
                                      std::size_t limit = 60) {
    std::vector<std::string> out;
    for (const RankedRow& r : quick_open_rank(query, candidates, limit)) out.push_back(candidates[r.index]);
    return out;
}

TEST(QuickOpenRankTest, ScoresOfTheWorkedExamples) {
    struct Case {
        const char* query;
        const char* candidate;
        std::int32_t score;
    };
    // The same two letters score 35 side by side in "sd.md" but 17 when split over "src" and
    // "docs". Both report names score 71, a tie that the order test below relies on. The last row
    // takes its expected value from the query "mainmd", so it holds that a blank in the query
    // counts for nothing, whatever the score is.
    const Case cases[] = {
        {"main", "src/main.md", 53},    {"main", "src/domain.md", 30}, {"main", "main/src/x.md", 26},
        {"sd", "src/docs/x.md", 17},    {"sd", "src/sd.md", 35},      {"report", "report2.txt", 71},
        {"report", "report10.txt", 71}, {"MAIN", "src/main.md", 53},  {"main md", "src/main.md", score("mainmd", "src/main.md")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + c.candidate);
        EXPECT_EQ(score(c.query, c.candidate), c.score);
    }
    EXPECT_EQ(score("xyz", "src/main.md"), -1000) << "no match";
    EXPECT_EQ(score("a", ""), -1000);
    // An empty query is a match, not a miss: the eight letters of the name give -8, which is why
    // shorter names come first when nothing is typed.
    EXPECT_EQ(score("", "abcdefgh"), -8);
    // Positions are offsets into the candidate counted from 0: in "src/docs/x.md" the slash is at
    // 3, so the d is at 4.
    const auto m = quick_open_score(normalise_quick_open_query("sd"), "src/docs/x.md");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->positions, (std::vector<std::size_t>{0, 4})) << "s of src, d of docs";
}

TEST(QuickOpenRankTest, OrderTiesAndLimit) {
    // The candidates go in worst first, with scores 26, 30 and 53, so a ranking that kept the
    // input order would fail.
    EXPECT_EQ(ranked_texts("main", {"main/src/x.md", "src/domain.md", "src/main.md"}),
              (std::vector<std::string>{"src/main.md", "src/domain.md", "main/src/x.md"}));
    // Equal scores fall back to the natural order, where 2 comes before 10; comparing plain
    // characters would put "report10.txt" first.
    EXPECT_EQ(ranked_texts("report", {"report10.txt", "report2.txt"}), (std::vector<std::string>{"report2.txt", "report10.txt"}));
    EXPECT_EQ(ranked_texts("readme", {"readme", "Readme"}), (std::vector<std::string>{"Readme", "readme"}));
    EXPECT_EQ(ranked_texts("main md", {"src/main.md", "x/mainmd"}), ranked_texts("mainmd", {"src/main.md", "x/mainmd"}));

    // An empty query: the shortest first, equal lengths in natural order; at most the limit.
    std::vector<std::string> many;
    // Counting down from 100 keeps the input order from giving the right answer by chance. The
    // nine names with one digit are the shortest and take rows 0 to 8, so "f10.txt" opens the next
    // length at row 9.
    for (int i = 100; i > 0; --i) many.push_back("f" + std::to_string(i) + ".txt");
    const auto shortest = ranked_texts("", many);
    ASSERT_EQ(shortest.size(), 60u);
    EXPECT_EQ(shortest[0], "f1.txt");
    EXPECT_EQ(shortest[8], "f9.txt");
    EXPECT_EQ(shortest[9], "f10.txt");
    EXPECT_EQ(ranked_texts("f", many, 5).size(), 5u);
}

// Typing on narrows the last ranking to the names it matched; each step must rank exactly as a
// ranking from scratch does, also after a letter is taken back, in a list in natural order (a
// folder's listing) and in one that is not.
TEST(QuickOpenRankTest, TypingOnRanksAsARankingFromScratch) {
    std::vector<std::string> names;
    const char* parts[] = {"src", "Docs", "alpha_report", "ReportTool", "r\xC3\xA9sum\xC3\xA9", "main", "a-b.c"};
    for (int i = 0; i < 3000; ++i) {
        // The running number at the end makes each name unique, so no two rows can be swapped
        // unnoticed. For i = 50 the name is "Docs/src11/Docs50.txt".
        names.push_back(fmt::format("{}/{}{}/{}{}.txt", parts[i % 7], parts[(i / 7) % 7], i % 13, parts[(i / 49) % 7], i));
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return quick_open_compare(a, b) < 0; });
    // Empty ranks mean that the list's own order already is the natural one; otherwise there is
    // one rank for each name.
    EXPECT_TRUE(quick_open_natural_ranks(sorted).empty()) << "a list in natural order needs no ranks";
    ASSERT_EQ(quick_open_natural_ranks(names).size(), names.size());

    const std::vector<std::string> typed = {"", "r", "re", "rep", "repo", "rep", "rept", "r\xC3\xA9s", "R\xC3\xA9SU",
                                            "a", "a b", "a b 1", "x", "xq", ""};
    for (const auto* list : {&names, &sorted}) {
        const std::vector<std::uint32_t> ranks = quick_open_natural_ranks(*list);
        // The narrowing carries the matches of one query over to the next, so it lives outside the
        // query loop, and each list starts with its own.
        QuickOpenNarrowing narrowing;
        for (const std::string& q : typed) {
            SCOPED_TRACE(q);
            const auto fresh = quick_open_rank(q, *list, 60);
            EXPECT_EQ(quick_open_rank(q, *list, 60, ranks, narrowing), fresh);
            // The matches are counted over the whole list, not over the 60 rows returned. The
            // empty query matches 3000 names; if the narrowing kept just the 60 shown, typing on
            // would lose names that rank further down.
            std::size_t matching = 0;
            for (const std::string& name : *list) matching += quick_open_score(normalise_quick_open_query(q), name) ? 1 : 0;
            EXPECT_EQ(narrowing.matched.size(), matching);
        }
    }
}

TEST(QuickOpenRankTest, NaturalOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Digits compare as whole numbers, so "v1.10" follows "v1.9". With equal values the one with
    // more leading zeros comes first. Case decides when nothing else differs: "abc" precedes "ABD"
    // by its third letter, while "Readme" precedes "readme" by case.
    const Case cases[] = {
        {"file2", "file10", -1}, {"a01", "a1", -1},  {"a1", "a01", 1},     {"Readme", "readme", -1},
        {"abc", "ABD", -1},      {"ab", "abc", -1},  {"x", "x", 0},        {"\xC3\x84pfel", "\xC3\xA4pfel", -1},
        {"v1.10", "v1.9", 1},    {"a", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = quick_open_compare(c.a, c.b);
        // Just the sign of the result is compared, so the function may return any size of number:
        // 5 becomes 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST(QuickOpenRankTest, LineSuffix) {
    struct Case {
        const char* text;
        const char* name;
        std::optional<std::uint64_t> line, column;
    };
    // At most two numbers are taken, from the end: "c:12:3:4" leaves "c:12" as the name. A colon
    // without digits after it stays part of the name.
    const Case cases[] = {
        {"main.cpp", "main.cpp", {}, {}},        {"main.cpp:42", "main.cpp", 42, {}},
        {"main.cpp:42:7", "main.cpp", 42, 7},    {"main.cpp:x", "main.cpp:x", {}, {}},
        {"c:12:3:4", "c:12", 3, 4},              {"main.cpp:", "main.cpp:", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FileLineSuffix s = parse_file_line_suffix(c.text);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.line, c.line);
        EXPECT_EQ(s.column, c.column);
    }
}

TEST(QuickOpenWindowTest, OpenAndRecentFilesAreTheCandidatesAndEnterOpensAtTheLine) {
    App app{RepaintNotifier{}};
    // The log is listed twice on purpose; it must become one candidate, at its first place.
    app.memory.recent_files = {"/data/logs/server.log", "/data/notes.txt", "/data/logs/server.log"};
    QuickOpenWindow& w = app.windows.find<QuickOpenWindow>();
    w.open();
    w.step(app, {});
    EXPECT_EQ(w.candidates(), (std::vector<std::string>{"/data/logs/server.log", "/data/notes.txt"}));
    // The ":3" is split off before matching, as the path holds no colon and would not be found
    // with it.
    w.set_query("notes:3");
    w.step(app, {});
    ASSERT_EQ(w.rows().size(), 1u);
    EXPECT_EQ(w.candidates()[w.rows()[0].index], "/data/notes.txt");
    // Three steps down in a list of one row leave the highlight on row 0.
    w.step(app, {.down = 3});
    EXPECT_EQ(w.selected(), 0u);
    w.set_query("zzz");
    w.step(app, {.enter = true});
    w.apply(app);
    EXPECT_TRUE(w.is_open()) << "Enter on an empty list does nothing";
    w.step(app, {.escape = true});
    w.apply(app);
    EXPECT_FALSE(w.is_open());
}

// The open and recent files change while the window is open, their number staying the same:
// the rows are ranked again over the new paths.
TEST(QuickOpenWindowTest, ChangedRecentFilesOfTheSameNumberAreRankedAgain) {
    App app{RepaintNotifier{}};
    app.memory.recent_files = {"/data/alpha.txt"};
    QuickOpenWindow& w = app.windows.find<QuickOpenWindow>();
    w.open();
    w.set_query("beta");
    w.step(app, {});
    EXPECT_TRUE(w.rows().empty());
    // The query is not set again, so the step itself has to notice the new paths. Comparing the
    // number of files, 1 both times, would keep the old empty rows.
    app.memory.recent_files = {"/data/beta.txt"};
    w.step(app, {});
    ASSERT_EQ(w.rows().size(), 1u);
    EXPECT_EQ(w.candidates()[w.rows()[0].index], "/data/beta.txt");
}

TEST(QuickOpenWindowTest, WithAFolderOpenItsFilesAreTheCandidatesAndEnterOpensOneUnderIt) {
    App app{RepaintNotifier{}};
    app.memory.recent_files = {"/data/notes.txt"};
    folder_side_bar(app).root = std::filesystem::path("/data/tree");
    FolderFiles& files = folder_tree(app).files;
    // The listing belongs to a different root than the side bar's, so it is not used, and the
    // recent file does not fill in for it either.
    files.root = std::filesystem::path("/data/other");
    files.files = {"x.log"};
    files.generation = 1;
    QuickOpenWindow& w = app.windows.find<QuickOpenWindow>();
    w.open();
    w.step(app, {});
    EXPECT_TRUE(w.candidates().empty()) << "the list of another folder";
    files.root = std::filesystem::path("/data/tree");
    files.files = {"a.log", "c.txt", "sub/b.log"};
    files.generation = 2;
    // The letters b, l, o, g occur in this order in "sub/b.log" alone, since the other two names
    // have no b. The query filters the rows, while the candidates remain the full listing.
    w.set_query("blog:1");
    w.step(app, {});
    EXPECT_EQ(w.candidates(), files.files);
    ASSERT_EQ(w.rows().size(), 1u);
    w.step(app, {.enter = true});
    w.apply(app);
    EXPECT_FALSE(w.is_open());
    const Document* doc = app.active_document();
    ASSERT_NE(doc, nullptr);
    // The listing holds paths relative to the root, so the opened path is the two joined, and the
    // typed line number is handed to the document.
    EXPECT_EQ(doc->path(), std::filesystem::path("/data/tree/sub/b.log"));
    EXPECT_EQ(doc->after_load_line, 1u);
}

}  // namespace
}  // namespace quorvel
