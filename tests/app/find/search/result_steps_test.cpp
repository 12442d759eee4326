// NextResult and PrevResult: where each list steps to from the caret, and which list the keys
// step through when several exist (Find All, the filter, find in files).
#include "app/find/search/result_steps.h"

#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/results_panel.h"
#include "support/app_drain.h"
#include "app/frame/frame_test_documents.h"

namespace quorvel {
namespace {

TEST(ResultMatchIndex, StepsFromTheCaretForwardAndFromTheSelectionStartBack) {
    const std::vector<MatchSpan> m{{10, 13}, {20, 23}, {30, 33}};
    struct Case {
        std::uint64_t caret, selection_start;
        bool next;
        std::size_t index;
    };
    const Case cases[] = {
        {0, 0, true, 0},
        {10, 10, true, 1},    // a match starting at the caret is not the next one
        {13, 10, true, 1},    // from a selected match to the one after it
        {40, 40, true, 0},    // after the last: wraps to the first
        {23, 20, false, 0},   // from a selected match back to the one before it, not itself
        {5, 5, false, 2},     // before the first: wraps to the last
        {30, 30, false, 1},
        {31, 31, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(result_match_index(m, c.caret, c.selection_start, c.next), c.index)
            << c.caret << " " << c.selection_start << " " << c.next;
    EXPECT_FALSE(result_match_index({}, 0, 0, true));
}

TEST(ResultLineIndex, SkipsContextLinesAndWraps) {
    // Lines at 0, 10, 20, 30, 40; 10 and 30 are context lines; 40 has no flag byte (a match).
    const std::vector<std::uint64_t> starts{0, 10, 20, 30, 40};
    const std::vector<std::uint8_t> flags{0, kContextLineFlag, kGapBeforeFlag, kContextLineFlag};
    struct Case {
        std::uint64_t from;
        bool next;
        std::size_t index;
    };
    const Case cases[] = {
        {0, true, 2},    // the context line at 10 is skipped
        {20, true, 4},   // past the context line at 30 to the unflagged last line
        {40, true, 0},   // wraps to the first
        {40, false, 2},
        {20, false, 0},
        {0, false, 4},   // wraps to the last
        {15, false, 0},  // from inside a context line back to the matching line before it
    };
    for (const Case& c : cases) EXPECT_EQ(result_line_index(starts, flags, c.from, c.next), c.index) << c.from << c.next;
    const std::vector<std::uint8_t> all_context{kContextLineFlag, kContextLineFlag};
    EXPECT_FALSE(result_line_index({0, 5}, all_context, 0, true)) << "only context lines: nowhere to go";
    EXPECT_FALSE(result_line_index({}, {}, 0, false));
}

TEST(ResultHitIndex, WrapsAroundTheSelectedHit) {
    EXPECT_EQ(result_hit_index(3, std::nullopt, true), 0u);
    EXPECT_EQ(result_hit_index(3, std::nullopt, false), 2u);
    EXPECT_EQ(result_hit_index(3, 2, true), 0u);
    EXPECT_EQ(result_hit_index(3, 0, false), 2u);
    EXPECT_EQ(result_hit_index(3, 1, true), 2u);
    EXPECT_EQ(result_hit_index(1, 0, true), 0u);
}

class ResultSteps : public ::testing::Test {
protected:
    ResultSteps() : app(RepaintNotifier{}) {}

    // A finished Find All list of the document's current version.
    void give_find_all(Document& doc, std::vector<MatchSpan> matches) {
        auto job = std::make_shared<FindAllJob>();
        job->version = doc.version();
        job->range_end = doc.text_length();
        job->state.matches = std::move(matches);
        job->state.done = true;
        app.windows.find<ResultsPanel>().put_run(doc.id(), job);
    }
    void give_filter(Document& doc, std::vector<std::uint64_t> starts, std::vector<std::uint8_t> flags = {}) {
        auto run = std::make_shared<FilterRun>();
        run->version = doc.version();
        run->job->state.line_starts = std::move(starts);
        run->job->state.line_flags = std::move(flags);
        run->job->state.done = true;
        app.windows.find<FilterPanel>().put_run(doc.id(), run);
    }
    std::string status() const { return app.status.message ? app.status.message->text : std::string(); }

    App app;
};

TEST_F(ResultSteps, FindAllMatchesAreSteppedWhileTheirPanelIsShown) {
    Document& doc = add_text_tab(app, "ab ab\nab\n");
    give_find_all(doc, {{0, 2}, {3, 5}, {6, 8}});
    app.windows.find<ResultsPanel>().set_switched_on(true);
    const std::uint64_t jumps = doc.jump_count;
    step_result_list(app, true);
    EXPECT_EQ(doc.anchor(), 3u) << "the caret at 0 is the start of the first match: the next is the second";
    EXPECT_EQ(doc.caret(), 5u);
    EXPECT_TRUE(doc.center_caret);
    EXPECT_EQ(doc.jump_count, jumps + 1);
    EXPECT_EQ(status(), "Match 2 of 3");
    step_result_list(app, false);
    EXPECT_EQ(status(), "Match 1 of 3");
    step_result_list(app, false);
    EXPECT_EQ(status(), "Match 3 of 3");
    EXPECT_EQ(doc.selection_start(), 6u);
}

TEST_F(ResultSteps, TheFirstListThatAppliesIsStepped) {
    // Lines "one", "two", "three", "four"; the filter keeps "two" and "four".
    Document& doc = add_text_tab(app, "one\ntwo\nthree\nfour\n");
    give_filter(doc, {4, 14});
    app.windows.find<FilterPanel>().set_switched_on(true);
    struct Case {
        const char* name;
        bool results_shown;
        bool stale;   // the Find All list was made before an edit
        bool empty;   // the Find All list has no match
    };
    const Case cases[] = {
        {"results panel hidden", false, false, false},
        {"list of an older version", true, true, false},
        {"empty list", true, false, true},
    };
    for (const Case& c : cases) {
        give_find_all(doc, c.empty ? std::vector<MatchSpan>{} : std::vector<MatchSpan>{{8, 13}});
        if (c.stale) find_all_run(app, doc.id())->version = doc.version() + 1;
        app.windows.find<ResultsPanel>().set_switched_on(c.results_shown);
        app.status.message.reset();
        doc.set_caret(5);  // inside "two": its line start is the reference
        step_result_list(app, true);
        EXPECT_EQ(doc.caret(), 14u) << c.name << ": the filter's next kept line";
        EXPECT_FALSE(doc.has_selection()) << c.name;
        EXPECT_FALSE(app.status.message) << c.name << ": the filter step says nothing";
        step_result_list(app, true);
        EXPECT_EQ(doc.caret(), 4u) << c.name << ": wraps to the first kept line";
        step_result_list(app, false);
        EXPECT_EQ(doc.caret(), 14u) << c.name;
    }
    // Without the filter panel the filter is passed over too; nothing else to step: no move.
    app.windows.find<ResultsPanel>().set_switched_on(false);
    app.windows.find<FilterPanel>().set_switched_on(false);
    doc.set_caret(2);
    step_result_list(app, true);
    EXPECT_EQ(doc.caret(), 2u);
}

TEST_F(ResultSteps, FindInFilesHitsAreSteppedLastAndOpenTheirFile) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("result_steps_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path a = dir / "a.log", b = dir / "b.log";
    for (const auto& [path, text] : {std::pair{a, std::string("x hit\n")}, std::pair{b, std::string("hit y hit\n")}}) {
        std::ofstream(path, std::ios::binary) << text;
    }
    Document& other = add_text_tab(app, "nothing here\n");
    FilesPanel& files = app.windows.find<FilesPanel>();
    files.run().emplace();
    {
        FindInFilesResults& r = files.run()->results->results;
        r.files = {a, b};
        r.hits = {{0, "x hit", 1, 2, 5, 2, 5}, {1, "hit y hit", 1, 0, 3, 0, 3}, {1, "hit y hit", 1, 6, 9, 6, 9}};
        r.done = true;
    }
    const auto selection_in = [&](const std::filesystem::path& path) {
        Document* doc = app.active_document();
        EXPECT_TRUE(drain_until(app, [&] {
            files.apply(app);
            return doc->ready() && doc->has_selection();
        }));
        EXPECT_EQ(doc->path(), path);
        return std::pair{doc->selection_start(), doc->selection_end()};
    };
    step_result_list(app, false);
    EXPECT_EQ(selection_in(b), (std::pair<std::uint64_t, std::uint64_t>{6, 9})) << "no hit selected: back to the last";
    EXPECT_EQ(files.selected_hit(), 2u);
    step_result_list(app, true);
    EXPECT_EQ(selection_in(a), (std::pair<std::uint64_t, std::uint64_t>{2, 5})) << "wraps to the first";
    EXPECT_NE(app.active_document(), &other);
    files.run().reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvel
