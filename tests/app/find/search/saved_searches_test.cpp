// Saved searches: storing a setup under a cleaned name (replacing one of the same name in place,
// refusing what the state file could not hold), the hover text, and running an entry as a
// filter with the search bar showing it.
#include "app/find/search/saved_searches.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/search_panel.h"
#include "support/app_drain.h"
#include "app/frame/frame_test_documents.h"

namespace quorvel {
namespace {

TEST(AddSavedSearch, CleansTheNameAndReplacesInPlace) {
    std::vector<SavedSearch> list;
    const SearchQuery first{"alpha"}, second{"beta", true};
    EXPECT_TRUE(add_saved_search(list, "  errors ", first, false, std::nullopt));
    EXPECT_TRUE(add_saved_search(list, "other", first, false, std::nullopt));
    EXPECT_TRUE(add_saved_search(list, "errors", second, true, 2));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (SavedSearch{"errors", second, true, 2})) << "the second save replaced the first at its place";
    EXPECT_EQ(list[1].name, "other");

    EXPECT_TRUE(add_saved_search(list, "a|b", first, false, std::nullopt));
    EXPECT_EQ(list.back().name, "a b");
    EXPECT_EQ(saved_search_text(list.back()).find('/'), std::string::npos);

    struct Refused {
        const char* name;
        std::string pattern;
    };
    const Refused refused[] = {
        {"|\n\r ", "x"},        // the name trims to nothing
        {"name", ""},           // no pattern
        {"name", "one\ntwo"},   // a pattern the state file could not hold
        {"name", "one\rtwo"},   // nor one with a carriage return alone
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(add_saved_search(list, r.name, SearchQuery{r.pattern}, false, std::nullopt)) << r.name;
    }
    EXPECT_EQ(list.size(), 3u);
}

TEST(SavedSearchTip, ShowsTheInvertMarkAndTheColumn) {
    EXPECT_EQ(saved_search_tip(SavedSearch{"n", SearchQuery{"a|b", true, true}, true, 2}), "! a|b  (in column 3)");
    EXPECT_EQ(saved_search_tip(SavedSearch{"n", SearchQuery{"plain"}, false, std::nullopt}), "plain");
}

TEST(RunSavedSearch, FiltersWithTheSavedSetupAndOpensTheBar) {
    App app{RepaintNotifier{}};
    run_saved_search(app, 0);  // nothing saved, no tab: nothing happens
    EXPECT_FALSE(app.windows.find<SearchPanel>().switched_on());
    Document& doc = add_text_tab(app, "keep\ndrop\nkeep too\n");
    app.memory.saved_searches = {SavedSearch{"first", SearchQuery{"zzz"}, false, std::nullopt},
                                 SavedSearch{"drops", SearchQuery{"DROP", false, false}, true, std::nullopt}};
    run_saved_search(app, 5);
    EXPECT_FALSE(filter_run(app, doc.id())) << "an index past the list does nothing";
    run_saved_search(app, 1);
    EXPECT_TRUE(app.windows.find<SearchPanel>().switched_on());
    EXPECT_EQ(search_bar_state(app).query.pattern, "DROP");
    EXPECT_TRUE(search_bar_state(app).negate);
    const std::shared_ptr<FilterRun> run = filter_run(app, doc.id());
    ASSERT_TRUE(run);
    ASSERT_TRUE(drain_until(app, [&] { return !run->job->is_running(); }));
    std::lock_guard lock(run->job->mutex);
    EXPECT_EQ(run->job->state.line_starts, (std::vector<std::uint64_t>{0, 10})) << "the lines without a match";
}

}  // namespace
}  // namespace quorvel
