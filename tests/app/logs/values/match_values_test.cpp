// Top values and saved matches: the group captions, the values table, and the two tasks run over
// a real Find All of an App (the group chooser for a pattern with groups, the count of one group,
// the save of an optional group, the compressed save).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/frame/frame_test_documents.h"
#include "app/logs/values/match_values.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/results_panel.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_panel.h"
#include "app/shell/file_dialog.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "search/query.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(GroupCaption, WholeMatchNamedAndUnnamedGroups) {
    // The list starts at group 1, so group n takes names[n - 1]. Group 0 takes none, and an empty
    // name leaves the bare number, as for group 2.
    const std::vector<std::string> names = {"rid", "", "host"};
    const struct {
        std::uint64_t group;
        const char* caption;
    } cases[] = {{0, "The whole match"}, {1, "Group 1 (rid)"}, {2, "Group 2"}, {3, "Group 3 (host)"}};
    for (const auto& c : cases) EXPECT_EQ(group_caption(c.group, names), c.caption) << c.group;
}

TEST(CaptureGroupNames, OnePerGroupInOrderEmptyForUnnamed) {
    const auto names = [](SearchQuery q) { return capture_group_names(Matcher::compile(q, Encoding{}).value()); };
    // The second field of SearchQuery selects a regular expression. With false the same
    // parentheses are ordinary characters, so the last case yields no names.
    EXPECT_EQ(names(SearchQuery{"a(b)(?P<x>c)", true}), (std::vector<std::string>{"", "x"}));
    EXPECT_TRUE(names(SearchQuery{"abc", true}).empty());
    EXPECT_TRUE(names(SearchQuery{"a(b)", false}).empty()) << "a plain-text pattern has no groups";
}

// Joins the pieces handed to the sink into one string. ASSERT_TRUE would not compile in a function
// that returns a value, so a failed write is only recorded and the text so far is returned.
std::string csv_of(const ValueCounts& counts) {
    std::string out;
    const ByteSink sink = [&](std::string_view bytes) -> IoStatus {
        out.append(bytes);
        return {};
    };
    EXPECT_TRUE(write_values_csv(counts, sink));
    return out;
}

TEST(ValuesCsv, QuotesOnlyWhatNeedsItAndPercentsAgainstTheTotal) {
    ValueCounts counts;
    // The counts add up to the total of 8, so 2 gives 25.00 and 3 gives 37.50. A comma, a quote or
    // a newline forces quotes, while a leading space does not. The rows keep the order given here:
    // "plain" has the highest count and still comes last.
    counts.entries = {{"a,b", 2}, {"say \"hi\"", 1}, {" lead", 1}, {"two\nlines", 1}, {"plain", 3}};
    counts.total = 8;
    EXPECT_EQ(csv_of(counts),
              "value,matches,percent\n"
              "\"a,b\",2,25.00\n"
              "\"say \"\"hi\"\"\",1,12.50\n"
              " lead,1,12.50\n"
              "\"two\nlines\",1,12.50\n"
              "plain,3,37.50\n");
    ValueCounts none;
    none.entries = {{"x", 1}};
    EXPECT_EQ(csv_of(none), "value,matches,percent\nx,1,0.00\n") << "a total of 0 gives 0.00";
}

TEST(ValuesCsv, StopsAtTheFirstWriteError) {
    ValueCounts counts;
    counts.entries = {{"a", 1}, {"b", 1}};
    counts.total = 2;
    int calls = 0;
    // Accepts the first piece and fails on the second. The final count of 2 shows that nothing
    // more is handed over after the error. The test relies on the writer using more than one call
    // for this table.
    const ByteSink failing = [&](std::string_view) -> IoStatus {
        if (++calls == 2) return std::unexpected(IoError{IoErrorKind::Other, "disk full", 0});
        return {};
    };
    auto wrote = write_values_csv(counts, failing);
    ASSERT_FALSE(wrote);
    EXPECT_EQ(wrote.error().message, "disk full");
    EXPECT_EQ(calls, 2);
}

TEST(MatchValuesMessage, SaysWhenValuesWereLeftOut) {
    ValueCounts counts;
    counts.entries = {{"a", 3}, {"b", 2}};
    counts.total = 1'234'567;
    EXPECT_EQ(match_values_message(counts), "2 different values in 1,234,567 matches.");
    // dropped counts matches, not different values. The limit of 100,000 in the text does not come
    // from the entries, of which there are only two here.
    counts.dropped = 4'000;
    EXPECT_EQ(match_values_message(counts),
              "2 different values in 1,234,567 matches. Only the first 100,000 different values are listed; 4,000 "
              "matches have others.");
}

// An App whose file chooser is replaced by a stub, and a directory for the files the tests save.
// The usual order is searched() for a finished run, then a start function, then wait_tasks()
// before looking at the result.
class MatchValuesTest : public ::testing::Test {
protected:
    MatchValuesTest() : app(RepaintNotifier{}) {
        // The process id keeps test programs that run at the same time out of each other's
        // directory.
        dir = fs::path(::testing::TempDir()) / ("quorvel-values-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The stub reads answer when it is called, so a test can set the path after the fixture is
        // built. An empty answer stands for a cancelled dialog.
        file_dialogs(app).choose_files = [this](const FileDialogRequest& r) {
            asked.push_back(r);
            return answer ? FileDialogAnswer{{*answer}, std::nullopt} : FileDialogAnswer{};
        };
    }
    ~MatchValuesTest() override {
        // With an error_code remove_all reports a failure instead of throwing, and an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A tab of `text` with a finished Find All of `query`.
    Document& searched(const std::string& text, SearchQuery query) {
        Document& doc = add_text_tab(app, text);
        doc.name = "app.log";
        search_bar_state(app).query = std::move(query);
        find_all(app);
        const auto job = find_all_run(app, doc.id());
        // The lock is taken anew for each check and released in between, so the run can take it to
        // store its matches and set done.
        EXPECT_TRUE(drain_until(app, [&] {
            std::lock_guard lock(job->mutex);
            return job->state.done;
        }));
        return doc;
    }
    // A failed ASSERT returns only from this method; the calling test carries on.
    void wait_tasks() { ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); })); }
    static std::string file_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    App app;
    fs::path dir;
    // The path the stubbed chooser gives back; empty means cancelled.
    std::optional<fs::path> answer;
    std::vector<FileDialogRequest> asked;
};

TEST_F(MatchValuesTest, TopValuesOfANamedGroupAskForTheGroupAndOpenTheTable) {
    searched("request_id=r-2 a\nrequest_id=r-1 b\nrequest_id=r-2 c\nrequest_id=r-1 d\nrequest_id=r-2 e\n",
             SearchQuery{"request_id=(?P<rid>r-[0-9])", true});
    // The flag chooses between counting values (false) and saving matches (true). Because the
    // pattern has a group, this call only opens the chooser, set to group 1.
    start_match_values(app, false);
    EXPECT_TRUE(app.tasks.tasks.empty()) << "a pattern with groups asks first";
    MatchGroupWindow& chooser = app.windows.find<MatchGroupWindow>();
    ASSERT_TRUE(chooser.shown(app));
    EXPECT_FALSE(chooser.save());
    EXPECT_EQ(chooser.group(), 1u);

    // Starts the count of group 1 directly instead of going through the chooser. r-2 occurs 3
    // times in 5 matches, hence 60.00.
    start_save_matches(app, false, 1);
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks.front().label, "Counting values");
    wait_tasks();
    ASSERT_FALSE(error_shown(app)) << *error_text(app);
    Document* table = app.active_document();
    ASSERT_TRUE(table && table->path());
    EXPECT_EQ(table->path()->filename(), "values.csv");
    EXPECT_EQ(table->tab_name(), "Values of \xE2\x80\x9Crequest_id=(?P<rid>r-[0-9])\xE2\x80\x9D (app.log)");
    // The tab can be open before its text has been loaded, so the contents are compared only once
    // it is ready.
    ASSERT_TRUE(drain_until(app, [&] { return table->ready(); }));
    EXPECT_EQ(text_of(*table), "value,matches,percent\nr-2,3,60.00\nr-1,2,40.00\n");
    ASSERT_TRUE(app.status.message);
    EXPECT_EQ(app.status.message->text, "2 different values in 5 matches.");
    // The fixture's destructor removes only its own directory, so the table's file is removed
    // here.
    remove_temp_copy(*table->path());
}

TEST_F(MatchValuesTest, APlainPatternCountsTheWholeMatchAtOnce) {
    // The third field set to false makes the search ignore case, yet the count keeps the spellings
    // apart. Equal counts stay in order of first appearance: sorting by bytes would put Error
    // before error.
    searched("ERROR x\nerror y\nError z\n", SearchQuery{"error", false, false});
    start_match_values(app, false);
    EXPECT_FALSE(app.windows.find<MatchGroupWindow>().shown(app));
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    wait_tasks();
    Document* table = app.active_document();
    ASSERT_TRUE(table && table->path());
    ASSERT_TRUE(drain_until(app, [&] { return table->ready(); }));
    EXPECT_EQ(text_of(*table), "value,matches,percent\nERROR,1,33.33\nerror,1,33.33\nError,1,33.33\n");
    remove_temp_copy(*table->path());
}

TEST_F(MatchValuesTest, SaveMatchesOfAnOptionalGroupSkipsTheMatchesWithoutIt) {
    // Group 2 includes the space before "v", which is why the saved lines begin with one. "k=2"
    // matches without the group, so three matches give two lines, and the message counts the lines
    // written.
    searched("k=1 v=a\nk=2\nk=3 v=c\n", SearchQuery{"k=([0-9])( v=[a-z])?", true});
    // Must be set before the start call, which asks for the file before it returns.
    answer = dir / "out.txt";
    start_save_matches(app, true, 2);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save matches");
    EXPECT_EQ(asked[0].proposed_name, "app.log.matches.txt");
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks.front().label, "Saving matches");
    wait_tasks();
    ASSERT_FALSE(error_shown(app)) << *error_text(app);
    EXPECT_EQ(file_text(*answer), " v=a\n v=c\n");
    ASSERT_TRUE(app.status.message);
    EXPECT_EQ(app.status.message->text, "Saved 2 matches to " + answer->string() + ".");
}

TEST_F(MatchValuesTest, SaveMatchesToAGzNameWritesGzipAndSaysItsSize) {
    searched("alpha beta alpha\n", SearchQuery{"alpha", false});
    answer = dir / "out.txt.gz";
    start_match_values(app, true);
    wait_tasks();
    ASSERT_FALSE(error_shown(app)) << *error_text(app);
    const std::string bytes = file_text(*answer);
    ASSERT_GE(bytes.size(), 2u);
    // A gzip stream begins with the bytes 1f 8b, so this tells compressed output from plain text
    // under a .gz name.
    EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
    ASSERT_TRUE(app.status.message);
    // Only the beginning is compared, because the size that follows depends on the compressor.
    EXPECT_TRUE(app.status.message->text.starts_with("Saved 2 matches to " + answer->string() + ". Compressed to "))
        << app.status.message->text;
}

TEST_F(MatchValuesTest, ACancelledDialogOrNoRunStartsNothing) {
    start_match_values(app, true);
    EXPECT_TRUE(app.tasks.tasks.empty()) << "no tab";
    searched("a a\n", SearchQuery{"a", false});
    answer.reset();
    start_match_values(app, true);
    // One request in all: the call without a tab returned before asking, and the cancelled one
    // asked but started no task.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(app.tasks.tasks.empty());
}

}  // namespace
}  // namespace quorvel
