// The filter of a document against a real App: runs and their flags, narrowing by terms (and when
// a narrowing must scan the whole text again), the level filter, the kept-line save (plain and
// gzip, compared with GNU grep), the copy's limit, the deletion of kept lines, the refusals, the
// result row layout, the next-level search and the level bar's tooltip.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <fstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

#include "app/frame/frame_test_documents.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/filter/kept_lines_jobs.h"
#include "app/find/filter/level_bar.h"
#include "app/find/filter/result_row.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "app/logs/fields/id_tracing.h"
#include "textutil.h"
#include "support/app_drain.h"
#include "support/filter_wait.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/text_kinds.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// "line 1" … "line n", where the lines listed in `marked` say "hit" instead.
std::string numbered(int n, std::initializer_list<int> marked) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        const bool hit = std::find(marked.begin(), marked.end(), i) != marked.end();
        text += (hit ? "hit " : "line ") + std::to_string(i) + "\n";
    }
    return text;
}

// The 1-based line numbers of line starts in `text`.
std::vector<int> line_numbers(const std::string& text, const std::vector<std::uint64_t>& starts) {
    std::vector<int> out;
    for (const std::uint64_t s : starts) out.push_back(int(std::count(text.begin(), text.begin() + std::ptrdiff_t(s), '\n')) + 1);
    return out;
}

// Holds one App for a test. The helpers work on the active tab, in a fixed order: open a text, set
// the query in the search bar, start the filter, then wait with finished() before looking at the
// kept lines.
class FilterRunTest : public ::testing::Test {
protected:
    FilterRunTest() : app([] {}) {}

    // The new tab becomes the active one, so the next start_filter runs on it. Tabs opened earlier
    // stay open with their filters.
    Document& open(const std::string& text) {
        Document& doc = add_text_tab(app, text);
        return doc;
    }
    // Only fills the search bar; nothing runs until start_filter. The query is plain text, not a
    // regular expression, and case counts.
    void search_for(std::string pattern, bool invert = false) {
        search_bar_state(app).query = SearchQuery{std::move(pattern), false, true, false, false};
        search_bar_state(app).negate = invert;
    }
    // Waits for the active document's run to end and copies its state.
    FilterJobState finished() { return test::finished_filter(app); }

    App app;
};

TEST_F(FilterRunTest, ContextLinesAreKeptOnceWithTheirFlagsAndGapMarks) {
    struct Case {
        const char* name;
        std::uint32_t context;
        std::initializer_list<int> hits;
        std::vector<int> lines;
        // One entry for each kept line: 1 marks a context line, 2 a gap before the line, and 3 is
        // both. A match line is 0. Without context the list stays empty instead of being filled
        // with zeros.
        std::vector<std::uint8_t> flags;
        // Counts the lines that match, not the context lines kept with them.
        std::uint64_t matches;
    };
    const Case cases[] = {
        {"two lines around 10 and 12 overlap", 2, {10, 12}, {8, 9, 10, 11, 12, 13, 14}, {1, 1, 0, 1, 0, 1, 1}, 2},
        // A gap lies before line 19 but the first line has none to its left.
        {"one line around 5 and 20", 1, {5, 20}, {4, 5, 6, 19, 20, 21}, {1, 0, 1, 3, 0, 1}, 2},
        {"no context keeps no flags", 0, {5, 20}, {5, 20}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = numbered(30, c.hits);
        open(text);
        // Set before the start, because the run takes its options into its request then.
        app.settings.filter_context = c.context;
        search_for("hit");
        start_filter(app);
        const FilterJobState s = finished();
        EXPECT_EQ(line_numbers(text, s.line_starts), c.lines);
        EXPECT_EQ(s.line_flags, c.flags);
        EXPECT_EQ(s.matches, c.matches);
        EXPECT_EQ(s.outcome, FilterOutcome::Completed);
        // Starting a filter also opens the panel that lists its lines.
        EXPECT_TRUE(app.windows.find<FilterPanel>().switched_on());
    }
}

// A pattern that matches the empty string keeps a last line without a break once, and an empty
// tab has no line to keep.
TEST_F(FilterRunTest, EmptyMatchesKeepALastLineOnceAndAnEmptyTabNoLine) {
    struct Case {
        const char* text;
        const char* pattern;
        std::uint32_t context;
        std::vector<int> lines;
    };
    const Case cases[] = {
        {"ab", "x*", 0, {1}},
        {"a\nab", "x*", 0, {1, 2}},
        {"a\nab", "\\b", 1, {1, 2}},
        {"", "^", 0, {}},
        {"", "x*", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + ::testing::PrintToString(c.text));
        open(c.text);
        app.settings.filter_context = c.context;
        // Set by hand because search_for makes plain-text queries, and these patterns must be
        // regular expressions.
        search_bar_state(app).query = SearchQuery{c.pattern, true, true, false, false};
        search_bar_state(app).negate = false;
        start_filter(app);
        const FilterJobState s = finished();
        EXPECT_EQ(line_numbers(c.text, s.line_starts), c.lines);
        // Each line of these texts matches, so the count of matches and of kept lines is the same
        // even where context is on.
        EXPECT_EQ(s.matches, c.lines.size());
        EXPECT_EQ(s.outcome, FilterOutcome::Completed);
    }
}

TEST_F(FilterRunTest, ContextAboveTheLimitIsCutTo999AndInvertKeepsNoContext) {
    const std::string text = numbered(3000, {1500});
    open(text);
    app.settings.filter_context = 5000;
    search_for("hit");
    start_filter(app);
    FilterJobState s = finished();
    // 999 lines on each side and the hit itself make 1,999. The setting stays at 5000; the cut
    // shows in the request of the run.
    EXPECT_EQ(s.line_starts.size(), 999u * 2 + 1);
    EXPECT_EQ(filter_run(app, app.active_document()->id())->request.options.before, 999u);

    search_for("hit", true);
    start_filter(app);
    s = finished();
    // All 3,000 lines but the hit. The context setting is still 5000 here, and with it applied the
    // hit would come back as a neighbour of kept lines.
    EXPECT_EQ(s.line_starts.size(), 2999u);
    EXPECT_TRUE(s.line_flags.empty());
    EXPECT_EQ(filter_count_text(filter_run(app, app.active_document()->id())->request, s.matches),
              "2,999 lines without \xE2\x80\x9C" "hit\xE2\x80\x9D");
}

TEST_F(FilterRunTest, NarrowingAFinishedRunTestsItsMatchLinesAndAStaleOneScansAgain) {
    std::string text = "a one\nb two\na three\nc four\na five\n";
    Document& doc = open(text);
    app.settings.filter_context = 1;
    search_for("a ");
    start_filter(app);
    FilterJobState s = finished();
    EXPECT_EQ(line_numbers(text, s.line_starts), (std::vector<int>{1, 2, 3, 4, 5}));

    // A complete run: the candidates are its three match lines, and the context comes anew.
    add_filter_term(app, "three", false);
    // A scan of the whole text would have its 34 bytes as the total. The 3 shows that only the
    // match lines are tested, not the two context lines.
    EXPECT_EQ(filter_run(app, doc.id())->progress.total.get(), 3u) << "the candidate walk counts candidates";
    s = finished();
    EXPECT_EQ(line_numbers(text, s.line_starts), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(s.line_flags, (std::vector<std::uint8_t>{1, 0, 1}));
    ASSERT_EQ(filter_run(app, doc.id())->request.terms.size(), 1u);
    EXPECT_EQ(filter_term_chip_text(filter_run(app, doc.id())->request.terms[0]), "\xE2\x80\x9Cthree\xE2\x80\x9D \xC3\x97");

    // The text changed since: the whole text is scanned again (the total is its length).
    doc.set_caret(0);
    // The insertion at offset 0 moves the start of each line by 14 bytes, so the starts found by
    // the last run no longer fit the text.
    doc.type_text("a three again\n");
    // The local copy follows the document, since the total and the line numbers below are worked
    // out from it.
    text = "a three again\n" + text;
    add_filter_term(app, "again", false);
    // 34 bytes and the 14 new ones give 48.
    EXPECT_EQ(filter_run(app, doc.id())->progress.total.get(), text.size());
    s = finished();
    EXPECT_EQ(line_numbers(text, s.line_starts), (std::vector<int>{1, 2}));

    // Without a term the filter runs alone again; removing a term past the end removes none.
    remove_filter_term(app, 7);
    // Both terms are still there, as 7 lies past the end of a list of two.
    EXPECT_EQ(filter_run(app, doc.id())->request.terms.size(), 2u);
    // Terms are removed by their position, so "three" goes and "again" moves to position 0.
    remove_filter_term(app, 0);
    ASSERT_EQ(filter_run(app, doc.id())->request.terms.size(), 1u);
    EXPECT_EQ(filter_run(app, doc.id())->request.terms[0].query.pattern, "again");
    rerun_filter(app, std::vector<NarrowTerm>{});
    s = finished();
    EXPECT_EQ(s.matches, 4u);
}

TEST_F(FilterRunTest, ATermWithoutAndAReplacedRunThatNeverWritesIntoTheNewJob) {
    // The many lines without a hit give the first run something to scan when the term arrives and
    // replaces it.
    const std::string text = numbered(50'000, {});
    open(text + "hit 1\nhit 2 skip\n");
    search_for("hit");
    start_filter(app);
    // The job and the flag are taken before the term is added, because the lookup by document
    // afterwards gives the new run.
    const auto first_job = filter_run(app, app.active_document()->id())->job;
    const CancelFlag first_cancel = filter_run(app, app.active_document()->id())->cancel;
    // With true the term drops the lines that hold it, so "hit 2 skip" goes and one match is left.
    add_filter_term(app, "skip", true);
    EXPECT_TRUE(first_cancel.is_set()) << "a new start cancels the old run";
    const FilterJobState s = finished();
    EXPECT_EQ(s.matches, 1u);
    EXPECT_NE(first_job, filter_run(app, app.active_document()->id())->job);
}

TEST_F(FilterRunTest, ClosingATabStopsAndForgetsItsFilterAndLeavesTheOtherTabsFilter) {
    Document& other = open("hit\n");
    search_for("hit");
    start_filter(app);
    finished();
    // The long text gives this run work to do while its tab is closed. The search bar still holds
    // "hit", so the start below needs no new query.
    Document& closed = open(numbered(200'000, {7}));
    start_filter(app);
    const std::uint64_t closed_id = closed.id();
    // The shared pointer keeps the run alive after the app has dropped it, so its flag and its job
    // can still be looked at.
    const std::shared_ptr<FilterRun> run = filter_run(app, closed_id);
    ASSERT_TRUE(run);
    // Checked before the close, so that the flag found set afterwards can only come from closing
    // the tab.
    ASSERT_FALSE(run->cancel.is_set());
    app.close_tab(closed_id, true);
    EXPECT_TRUE(run->cancel.is_set()) << "the closed tab's run is stopped";
    EXPECT_FALSE(filter_run(app, closed_id)) << "and forgotten with its tab";
    EXPECT_TRUE(filter_run(app, other.id())) << "another tab keeps its filter";
    // Cancelling only asks the job to stop; it may go on for a moment. The test waits here until
    // it has ended.
    EXPECT_TRUE(drain_until(app, [&] { return !run->job->is_running(); }));
}

TEST_F(FilterRunTest, LevelFilterKeepsItsTermsAndAnEmptySetRemovesIt) {
    const std::string text = "x ERROR one\ny WARN two\nz INFO three\nw ERROR four disk\n";
    Document& doc = open(text);
    apply_level_filter(app, Levels::of({Level::Error}));
    FilterJobState s = finished();
    EXPECT_EQ(line_numbers(text, s.line_starts), (std::vector<int>{1, 4}));
    add_filter_term(app, "disk", false);
    finished();
    apply_level_filter(app, Levels::of({Level::Error, Level::Warn}));
    s = finished();
    EXPECT_EQ(line_numbers(text, s.line_starts), (std::vector<int>{4})) << "the term stays with the level filter";
    EXPECT_EQ(filter_count_text(filter_run(app, doc.id())->request, s.matches), "1 lines of level ERROR, WARN");
    EXPECT_EQ(filter_base_chip_text(filter_run(app, doc.id())->request), "ERROR, WARN");
    // While a level filter is on, moving from level to level uses the same set.
    EXPECT_EQ(navigation_levels(app), Levels::of({Level::Error, Level::Warn}));

    apply_level_filter(app, Levels{});
    EXPECT_FALSE(filter_run(app, doc.id()));
    // An empty set leaves a filter that the level bar did not make alone.
    search_for("two");
    start_filter(app);
    // The filter now comes from the search for "two". Clearing the levels must not remove it,
    // since it is not a level filter.
    apply_level_filter(app, Levels{});
    EXPECT_TRUE(filter_run(app, doc.id()));
}

TEST_F(FilterRunTest, EmptySearchTextOpensTheSearchBarAndABadPatternSaysWhy) {
    open("a\n");
    search_for("");
    start_filter(app);
    EXPECT_TRUE(app.windows.find<SearchPanel>().switched_on());
    EXPECT_FALSE(filter_run(app, app.active_document()->id()));
    // As for Find, a short selection becomes the pattern the next Filter uses; nothing runs yet.
    app.active_document()->set_selection(0, 1);
    // The bar is still empty, so the selected "a" is put into it. The user can look at it first
    // and starts the filter with another call.
    start_filter(app);
    EXPECT_EQ(search_bar_state(app).query.pattern, "a");
    EXPECT_FALSE(filter_run(app, app.active_document()->id()));
    // The open bracket is never closed, so the regular expression does not compile. The bar gets a
    // message and no run is made.
    search_bar_state(app).query = SearchQuery{"(", true, true, false, false};
    start_filter(app);
    EXPECT_FALSE(filter_run(app, app.active_document()->id()));
    EXPECT_FALSE(search_bar_message(app).empty());
    EXPECT_TRUE(search_bar_state(app).history.empty()) << "a filter that did not start records nothing";
}

// A search filter takes the bar's compiled query from the cache Find All and find next use: a
// filter after a Find All of the same query compiles nothing, and the other way round.
TEST_F(FilterRunTest, ASearchFilterSharesTheBarsCompiledQuery) {
    const Document& doc = open("hit 1\nline 2\n");
    search_for("hit");
    start_filter(app);
    ASSERT_TRUE(filter_run(app, doc.id()));
    const auto& cached = search_bar_state(app).compiled;
    ASSERT_TRUE(cached);
    EXPECT_EQ(filter_run(app, doc.id())->request.matcher, cached->matcher);
    EXPECT_EQ(line_numbers("hit 1\nline 2\n", finished().line_starts), (std::vector<int>{1}));
}

// A filter and each narrowing of it put their pattern, with its flags, into the search history.
TEST_F(FilterRunTest, AFilterAndItsNarrowingAreRemembered) {
    open("a one\nb two\na three\n");
    search_bar_state(app).query = SearchQuery{"^a", true, false, false, false};
    start_filter(app);
    finished();
    search_bar_state(app).query = SearchQuery{"three", false, true, true, false};
    // Takes the query now in the bar as a term for the filter that is already there. Of the lines
    // that start with "a" only the third has "three".
    filter_within_search(app);
    const FilterJobState s = finished();
    EXPECT_EQ(s.matches, 1u);
    // The newest query comes first, and each one keeps its own flags. The two differ in three
    // flags, so an entry with the wrong ones would show.
    EXPECT_EQ(search_bar_state(app).history,
              (std::vector<SearchQuery>{{"three", false, true, true, false}, {"^a", true, false, false, false}}));
}

// A filter by id runs again as that id's filter: no column, time range or context lines, and
// whole entries on, whatever the settings became meanwhile.
TEST_F(FilterRunTest, AnIdFilterRunsAgainWithoutTheAppsContextLines) {
    Document& doc = open("10:00:00 one id=k7\n10:00:01 two\n10:00:02 three\n10:00:03 four id=k7\n");
    filter_by_id(app, "k7");
    finished();
    // Both settings change after the first run and before the second. If the second run read them,
    // it would have one line of context and whole entries off.
    app.settings.filter_context = 1;
    app.settings.filter_whole_entries = false;
    rerun_filter(app, std::nullopt);
    finished();
    const FilterSpec& options = filter_run(app, doc.id())->request.options;
    EXPECT_EQ(options.before, 0u);
    EXPECT_EQ(options.after, 0u);
    EXPECT_TRUE(options.whole_entries);
    EXPECT_FALSE(options.column);
    EXPECT_FALSE(options.range);
    EXPECT_FALSE(options.invert);
    EXPECT_EQ(filter_run(app, doc.id())->request.id_label, "k7");
}

// Builds what the save, copy and deletion functions work on, without an App. The pattern must
// compile, because the matcher is moved out of the result.
KeptLinesScan request_for(const std::string& text, const SearchQuery& query, FilterSpec options,
                             std::vector<NarrowTerm> terms = {}) {
    auto doc = text_document(1, text);
    auto matcher = Matcher::compile(query, doc->tree.encoding());
    EXPECT_TRUE(matcher);
    // The request carries a snapshot of the text and its own matcher, so it stays usable after the
    // local document is gone.
    return KeptLinesScan{doc->tree.snapshot(), std::make_shared<const Matcher>(std::move(*matcher)), options,
                            std::move(terms)};
}

// Reads in binary, so line breaks and a byte order mark are compared as they are on disk. A file
// that cannot be opened reads as an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KeptLinesSave, WritesWhatGrepWritesPlainAndGzipAndLeavesNoTemporaryFile) {
    test::ScratchDir scratch("kept-save");
    std::string text;
    // Every seventh line from 0 on holds "/api": 0, 7, up to 19,999, which is 2,858 lines. This is
    // the number the message must show.
    for (int i = 0; i < 20'000; ++i) text += (i % 7 == 0 ? "GET /api " : "GET /static ") + std::to_string(i) + "\n";
    const fs::path source = scratch.path() / "access.log";
    std::ofstream(source) << text;
    const KeptLinesScan request = request_for(text, {"/api", false, true, false, false}, {});
    // "/api" has no special characters, so grep's pattern and the plain-text query mean the same.
    const std::string grep = test::run_tool({"grep", "/api", source.string()}).out;
    ASSERT_FALSE(grep.empty());
    for (const char* name : {"kept.txt", "kept.txt.gz"}) {
        SCOPED_TRACE(name);
        const fs::path target = scratch.path() / name;
        // The target exists already, so the save has to replace it. Old bytes left in it would
        // break the comparison with grep.
        std::ofstream(target) << "old content";
        const ProgressPair progress = ProgressPair::new_pair(0);
        const TaskOutcome outcome = save_kept_lines_to(request, target, CancelFlag{}, &progress);
        const auto* done = std::get_if<TaskOutcome::Done>(&outcome.value);
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->message.starts_with("Saved 2,858 lines (")) << done->message;
        // The ending of the target's name decides whether the save compresses. The gzip tool
        // unpacks the result, so the check does not rely on the program's own reader.
        const std::string written = fs::path(name).extension() == ".gz"
                                        ? test::run_tool({"gzip", "-dc", target.string()}).out
                                        : file_text(target);
        EXPECT_EQ(written, grep);
        // Works both ways: the compressed size must be named for the gzip file and must not appear
        // for the plain one.
        EXPECT_EQ(fs::path(name).extension() == ".gz", done->message.find("Compressed to ") != std::string::npos);
        // Progress is measured in bytes of the text that is read, not in kept lines or written
        // bytes.
        EXPECT_EQ(progress.total.get(), text.size());
    }
    // A cancelled save keeps the old target and leaves nothing beside it.
    const fs::path target = scratch.path() / "cancelled.txt";
    std::ofstream(target) << "old content";
    CancelFlag cancel;
    // The flag is set before the call, so the save meets it at its first check.
    cancel.set();
    const TaskOutcome outcome = save_kept_lines_to(request, target, cancel, nullptr);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(outcome.value));
    EXPECT_EQ(file_text(target), "old content");
    // Runs after all three saves, so it covers the plain, the gzip and the cancelled one.
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

TEST(KeptLinesSave, SeparatesGroupsOfContextAndKeepsTheByteOrderMark) {
    test::ScratchDir scratch("kept-groups");
    const std::string text = numbered(25, {5, 20});
    FilterSpec context;
    context.before = context.after = 1;
    const fs::path target = scratch.path() / "groups.txt";
    const TaskOutcome outcome = save_kept_lines_to(request_for(text, {"hit", false, true, false, false}, context),
                                                   target, CancelFlag{}, nullptr);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
    EXPECT_EQ(file_text(target), "line 4\nhit 5\nline 6\n--\nline 19\nhit 20\nline 21\n");

    const std::string with_mark = "\xEF\xBB\xBFone hit\ntwo\n";
    // The 3 is the length of the byte order mark in bytes.
    const test::TextKinds kinds(with_mark, Encoding{3, EncodingKind::Utf8, false});
    const PieceTree& marked = kinds.reference();
    // The word is not in the text, so no line is kept.
    auto matcher = Matcher::compile({"nothing", false, true, false, false}, marked.encoding());
    const KeptLinesScan none{marked.snapshot(), std::make_shared<const Matcher>(std::move(*matcher)), {}, {}};
    const TaskOutcome empty = save_kept_lines_to(none, target, CancelFlag{}, nullptr);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(empty.value));
    // The mark belongs to the file and not to a kept line, so it is written even when there are no
    // lines. Keeping nothing counts as a finished save, not as an error.
    EXPECT_EQ(file_text(target), "\xEF\xBB\xBF");
    EXPECT_TRUE(std::get<TaskOutcome::Done>(empty.value).message.starts_with("Saved 0 lines"));
}

// "Save lines…" into a FIFO writes into it, for a reader on its other end, and leaves it a FIFO.
TEST(KeptLinesSave, AFifoTargetReceivesTheLinesAndStaysAFifo) {
    test::ScratchDir scratch("kept-fifo");
    const fs::path fifo = scratch.path() / "lines.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing, so that the save's open never waits.
    const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    const TaskOutcome outcome = save_kept_lines_to(request_for(numbered(25, {5, 20}), {"hit", false, true, false, false}, {}),
                                                   fifo, CancelFlag{}, nullptr);
    char buffer[256];
    // The bytes wait in the pipe because `held` keeps it open after the save has closed its end.
    // With O_NONBLOCK, a save that wrote nothing makes this read fail at once instead of hanging
    // the test.
    const ssize_t n = ::read(held, buffer, sizeof buffer);
    ::close(held);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
    // A failed read gives -1, which would turn into a huge length; it is taken as an empty text.
    EXPECT_EQ(std::string(buffer, std::size_t(std::max<ssize_t>(n, 0))), "hit 5\nhit 20\n");
    struct stat info {};
    // lstat looks at the name itself, so a regular file or a link put in place of the FIFO would
    // be noticed.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"lines.fifo"});
}

// A save killed while it writes leaves the old target whole; the next save takes the killed
// one's temporary file away.
TEST(KeptLinesSave, AKilledSaveLeavesTheTargetWholeAndTheNextSaveNoTemporaryFile) {
    test::ScratchDir scratch("kept-kill");
    std::string block;
    // The block stops at the first line that reaches 1 MiB. 200 copies make more than 200 MiB, so
    // the save takes long enough to be killed in the middle.
    for (int i = 0; block.size() < (1u << 20); ++i) block += "GET /api " + std::to_string(i) + "\n";
    std::string text;
    for (int i = 0; i < 200; ++i) text += block;
    const KeptLinesScan request = request_for(text, {"/api", false, true, false, false}, {});
    const fs::path target = scratch.path() / "kept.txt";
    std::ofstream(target) << "old content";
    // Reads the folder again at each call, since files appear and go while the child runs.
    const auto temporaries = [&] {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(scratch.path()))
            if (e.path().filename().string().ends_with(".tmp")) out.push_back(e.path());
        return out;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has its own copy of the request and runs only the save. It leaves with _exit, so
    // it neither removes the scratch folder nor runs the rest of the tests.
    if (child == 0) {
        (void)save_kept_lines_to(request, target, CancelFlag{}, nullptr);
        ::_exit(0);
    }
    // The temporary file exists from before the first kept line is written.
    (void)test::wait_until([&] { return !temporaries().empty(); });
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it is gone and writes no more before the files are
    // looked at.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended before it was killed";
    // The lines go into a temporary file beside the target, and the target is replaced only at the
    // end. A kill before that point leaves the old content.
    EXPECT_EQ(file_text(target), "old content");
    // A process ended by SIGKILL cannot clean up. This proves that there is a left file for the
    // next save to remove.
    EXPECT_FALSE(temporaries().empty());

    const TaskOutcome again = save_kept_lines_to(request, target, CancelFlag{}, nullptr);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(again.value));
    // Each line holds "/api", so the saved file is as long as the text.
    EXPECT_EQ(fs::file_size(target), text.size());
    EXPECT_TRUE(temporaries().empty());
}

TEST(KeptLinesCopy, CopiesTheLinesAndRefusesAboveTheLimit) {
    const std::string text = numbered(10, {2, 3});
    const KeptLinesScan request = request_for(text, {"hit", false, true, false, false}, {});
    const CopiedLines copied = copy_kept_lines(request);
    EXPECT_FALSE(copied.is_error);
    EXPECT_EQ(copied.text, "hit 2\nhit 3\n");
    // The two lines take 12 bytes, over the limit of 8. No part of them is returned; the text
    // field then holds the message.
    const CopiedLines over = copy_kept_lines(request, 8);
    EXPECT_TRUE(over.is_error);
    EXPECT_EQ(over.text, "The lines are larger than 8 B. Use \xE2\x80\x9CSave lines\xE2\x80\xA6\xE2\x80\x9D instead.");
    EXPECT_EQ(format_size(kCopyLinesLimit), "100.00 MB");
}

// What the list shows is what "Delete these" removes and what "Keep only these" keeps, inverted
// or not, with a term or without.
TEST(KeptLinesDeletion, DeletesExactlyTheListedLinesOrEveryOtherLine) {
    // Lines with "a" are 1, 3 and 5, and lines with "x" are 1, 4 and 5. The search, its inverse
    // and the term thus give four different lists: 1, 3, 5; 1, 5; 2, 4, 6; and 4.
    const std::string text = "a x\nb\na\nb x\na x\nc\n";
    for (const bool invert : {false, true}) {
        for (const bool with_term : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "invert " << invert << " term " << with_term);
            FilterSpec options;
            // Only the search is inverted. The term still asks for "x", so the inverted run with
            // the term lists "b x" alone.
            options.invert = invert;
            std::vector<NarrowTerm> terms;
            if (with_term) {
                auto m = Matcher::compile({"x", false, true, false, false}, Encoding{});
                terms.push_back(NarrowTerm{{"x", false, true, false, false}, std::make_shared<const Matcher>(*m), false});
            }
            const KeptLinesScan request = request_for(text, {"a", false, true, false, false}, options, terms);
            std::string listed;
            std::uint64_t listed_lines = 0;
            (void)filter_lines(request.text, *request.matcher, options, term_conditions(terms), CancelFlag{}, nullptr,
                               [&](std::uint64_t s, std::uint64_t e, bool) {
                                   // The range from s to e includes the line break, so the joined
                                   // pieces can be compared with a whole document.
                                   listed += text.substr(s, e - s);
                                   ++listed_lines;
                                   // Returning true lets the walk go on to the next line.
                                   return true;
                               });
            for (const CollectMode mode : {CollectMode::DeleteKept, CollectMode::KeepOnly}) {
                const CollectResult r = collect_lines_to_delete(request, mode);
                ASSERT_TRUE(r.deletion);
                // Each mode gets a fresh document, because the edits are offsets into the
                // unchanged text.
                auto doc = text_document(1, text);
                doc->tree.apply_batch(doc->tree.build_batch(r.deletion->edits));
                const std::string after = text_of(*doc);
                if (mode == CollectMode::KeepOnly) {
                    EXPECT_EQ(after, listed);
                } else {
                    // Deleted and remaining bytes must add up to the whole text. The other mode
                    // checks the exact content.
                    EXPECT_EQ(after.size() + listed.size(), text.size());
                    EXPECT_EQ(r.deletion->lines, listed_lines);
                }
            }
        }
    }
    // More separate runs than one step may hold: nothing is prepared.
    const CollectResult many = collect_lines_to_delete(request_for(numbered(9, {1, 3, 5, 7}), {"hit", false, true, false, false}, {}),
                                                       CollectMode::DeleteKept, 3);
    EXPECT_TRUE(many.too_many_runs);
    EXPECT_FALSE(many.deletion);
}

TEST_F(FilterRunTest, DeletionIsRefusedWithTheReasonOfTheFirstRuleThatApplies) {
    Document& doc = open(numbered(10, {3}));
    search_for("hit");
    start_filter(app);
    finished();
    EXPECT_EQ(collect_lines_refusal(app), std::nullopt);
    // The request of the finished run is changed in place. The refusal is decided from what that
    // run was asked to do, not from the current settings.
    filter_run(app, doc.id())->request.options.before = 2;
    EXPECT_EQ(collect_lines_refusal(app), "Turn off the lines around matches, the column and the time range first.");
    filter_run(app, doc.id())->request.options.invert = true;
    EXPECT_EQ(collect_lines_refusal(app), std::nullopt) << "inverted, context lines do not block";
    // The range blocks even an inverted filter, while the 2 lines of context, still set, do not.
    filter_run(app, doc.id())->request.options.range = FilterRange{0, 5};
    EXPECT_EQ(collect_lines_refusal(app), "Turn off the lines around matches, the column and the time range first.");
    doc.type_text("z");
    // The range is still set as well, so the changed text is the rule that comes first.
    EXPECT_EQ(collect_lines_refusal(app), "The document changed since the filter ran. Run the filter again first.");
    doc.set_read_only(true);
    // All three reasons apply now. The order is read-only, then changed text, then the options.
    EXPECT_EQ(collect_lines_refusal(app), "The document is read-only");
}

TEST_F(FilterRunTest, KeepOnlyTheseLeavesTheKeptLinesAsOneUndoStepAndDropsTheFilter) {
    const std::string text = numbered(6, {2, 5});
    Document& doc = open(text);
    search_for("hit");
    start_filter(app);
    finished();
    collect_lines(app, CollectMode::KeepOnly);
    // The deletion is prepared in the background, so the test waits until the text has changed.
    ASSERT_TRUE(drain_until(app, [&] { return text_of(doc) != text; }));
    EXPECT_EQ(text_of(doc), "hit 2\nhit 5\n");
    EXPECT_FALSE(filter_run(app, doc.id()));
    // A single undo must bring back all four removed lines, although they lay in three separate
    // places.
    doc.undo();
    EXPECT_EQ(text_of(doc), text);
}

TEST(ResultRow, NumberTextMatchesAndTheCutOfLongLines) {
    // Lays out the row of the line at `start`, which must be the offset of a line start. The
    // pattern is plain text and case counts.
    const auto layout = [](const std::string& text, std::uint64_t start, const char* pattern, bool context = false) {
        auto doc = text_document(1, text);
        auto m = Matcher::compile({pattern, false, true, false, false}, doc->tree.encoding());
        return result_row_layout(doc->tree, start, &*m, context);
    };
    using F = RowFormat;
    std::string lines;
    for (int i = 0; i < 41; ++i) lines += "x\n";
    // The number is set to the right in 9 places with two spaces after it. The tab shows as a
    // space, the control byte as a middle dot, and the CR LF is left out.
    EXPECT_EQ(layout(lines + "a\tb\x01 hit\r\n", 82, "hit"),
              (std::vector<RowSection>{{"       42  ", F::Prefix}, {"a b\xC2\xB7 ", F::Body}, {"hit", F::Match}}));
    EXPECT_EQ(layout("first hit\n", 0, "hit", true),
              (std::vector<RowSection>{{"        1  ", F::Prefix}, {"first hit", F::Body}}))
        << "a context line marks no match";
    // The match begins at byte 300, too far right to be seen in a row that starts at the line's
    // start.
    const std::string late = std::string(300, 'a') + "hit" + std::string(10, 'b') + "\n";
    const auto row = layout(late, 0, "hit");
    // The five sections are the number, the mark for the cut, 60 bytes before the match, the
    // match, and the 10 bytes after it.
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[1], (RowSection{"\xE2\x80\xA6", F::Prefix}));
    EXPECT_EQ(row[2].text, std::string(60, 'a'));
    const std::string beyond = std::string(5000, 'a') + "hit\n";
    // The match begins at byte 5000, past what is read, so the row finds no match to move to and
    // shows the line from its start.
    EXPECT_EQ(layout(beyond, 0, "hit").back().text, std::string(4096, 'a')) << "the row reads 4,096 bytes only";
}

// A filter that looks in one column of a table marks the matches in that column only: the
// others did not keep the row (the search is not case-sensitive, so "de" is in "refunded" too).
TEST(ResultRow, AColumnFilterMarksMatchesInItsColumnOnly) {
    const std::string text = "id,status,note\n7,refunded,\"Delayed, de\"\n8,delivered,ok\n";
    auto doc = text_document(1, text);
    auto m = Matcher::compile({"de", false, false, false, false}, doc->tree.encoding());
    ASSERT_TRUE(m);
    using F = RowFormat;
    const std::uint64_t row = text.find("7,");
    // Columns count from 0, so 2 is the note. Its comma stands inside quotes and does not end the
    // column, which is why the "de" after it is marked too.
    const FilterColumn note{Dialect{',', '"', 0}, 2};
    EXPECT_EQ(result_row_layout(doc->tree, row, &*m, false, &note),
              (std::vector<RowSection>{{"        2  ", F::Prefix},
                                       {"7,refunded,\"", F::Body},
                                       {"De", F::Match},
                                       {"layed, ", F::Body},
                                       {"de", F::Match},
                                       {"\"", F::Body}}));
    const FilterColumn status{Dialect{',', '"', 0}, 1};
    // Only the "de" inside "refunded" is marked. Both matches in the note stay plain text.
    EXPECT_EQ(result_row_layout(doc->tree, row, &*m, false, &status),
              (std::vector<RowSection>{{"        2  ", F::Prefix},
                                       {"7,refun", F::Body},
                                       {"de", F::Match},
                                       {"d,\"Delayed, de\"", F::Body}}));
    const FilterColumn beyond{Dialect{',', '"', 0}, 5};
    // "delivered" holds "de", but the record has three columns and the filter looks in the sixth.
    EXPECT_EQ(result_row_layout(doc->tree, text.find("8,"), &*m, false, &beyond),
              (std::vector<RowSection>{{"        3  ", F::Prefix}, {"8,delivered,ok", F::Body}}))
        << "a record without the column marks nothing";
    // The number, three matches and the four pieces of text around them.
    EXPECT_EQ(result_row_layout(doc->tree, row, &*m, false).size(), 8u) << "without a column every match is marked";
}

TEST(NextLevel, FindsTheNextAndPreviousLineAndWrapsAtTheEnds) {
    const std::string text = "ERROR one\ninfo\nERROR two\ninfo ERROR\n";
    auto doc = text_document(1, text);
    // The pattern for a level is a regular expression, so the first flag is on.
    auto m = Matcher::compile({*level_regex(Levels::of({Level::Error})), true, true, false, false}, doc->tree.encoding());
    struct Case {
        std::uint64_t caret;
        bool next;
        std::uint64_t start;
        bool wrapped;
    };
    // The lines start at 0, 10, 15 and 25. A result is the offset of the level word and not of its
    // line: the last line starts at 25, but its word is at 30. Going back from 2 passes over the
    // word at 0, as it is on the caret's line, and wraps to 30.
    const Case cases[] = {
        {0, true, 15, false},   // a level word later on the caret's own line is not next
        {30, true, 0, true},    // the last line wraps to the first
        {15, false, 0, false},
        {2, false, 30, true},   // before the first: the last one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caret);
        const msg::NextLevelResult r = find_next_level(doc->tree, *m, c.caret, c.next, CancelFlag{});
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.wrapped, c.wrapped);
    }
}

TEST(LevelSpan, TheFirstAndLastLineOfEachLevelAreLineStarts) {
    const std::string text = "10:00:00 INFO start\n"
                             "10:00:01 boot [error] x\n"  // any case in brackets
                             "10:00:02 WARN slow\n"
                             "10:00:03 ok ERROR late\n"  // a level word late in the line
                             "10:00:04 INFO end\n";
    auto doc = text_document(1, text);
    // Each time stands once in the text, at the start of its line, so finding it gives the line's
    // offset.
    const auto at = [&](const char* line) { return std::uint64_t(text.find(line)); };
    struct Case {
        Level level;
        std::optional<LevelSpan> span;
    };
    // For ERROR the first line is the one with "[error]" and the last the one with the late word.
    // Both are given by their line start, not by where the word stands.
    const Case cases[] = {
        {Level::Error, LevelSpan{at("10:00:01"), at("10:00:03")}},
        {Level::Warn, LevelSpan{at("10:00:02"), at("10:00:02")}},  // one line: first and last are the same
        {Level::Info, LevelSpan{0, at("10:00:04")}},
        {Level::Debug, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(level_name(c.level));
        auto m = Matcher::compile({*level_regex(Levels::of({c.level})), true, true, false, false}, doc->tree.encoding());
        ASSERT_TRUE(m);
        EXPECT_EQ(find_level_span(doc->tree, *m, CancelFlag{}), c.span);
    }
    CancelFlag cancelled;
    cancelled.set();
    auto m = Matcher::compile({*level_regex(Levels::of({Level::Error})), true, true, false, false}, doc->tree.encoding());
    // A cancelled search gives no span even though the text has ERROR lines, so an empty result
    // alone does not mean that the level is absent.
    EXPECT_EQ(find_level_span(doc->tree, *m, cancelled), std::nullopt);
}

TEST(LevelSpan, TheTooltipShowsTheFirstLineAndTheTimesOfTheFirstAndLastLine) {
    const std::string dated = "2026-12-19 10:00:00 INFO start\r\n"
                              "2026-12-19 10:00:01 ERROR disk full\r\n"
                              "  at write()\r\n"
                              "2026-12-19 10:05:09 ERROR again\r\n";
    const std::uint64_t first_error = dated.find("2026-12-19 10:00:01");
    const std::uint64_t last_error = dated.find("2026-12-19 10:05:09");
    // This line stands in for a last line that has no time of its own.
    const std::uint64_t untimed = dated.find("  at write");
    // 5,000 letters before the level word put the line over the 4,096 bytes that the tooltip
    // takes.
    const std::string long_line = std::string(5000, 'x') + " ERROR\n";
    const std::string hint_off = "Show only the lines of this level (click more levels to add them)";
    struct Case {
        const char* name;
        std::string text;
        std::optional<LevelSpan> span;
        bool selected;
        LevelTooltip tip;
    };
    // The parts of a tooltip are independent: the line, the times and the hint. The times appear
    // only when both lines have one; a missing one drops the whole row and not just its half. In
    // the case with times of day, 17 is the length of the first line with its break, so it is the
    // start of the second.
    const Case cases[] = {
        {"the first line without its break, the two times with their dates", dated, LevelSpan{first_error, last_error},
         false,
         {"2026-12-19 10:00:01 ERROR disk full", "first 2026-12-19 10:00:01 \u00b7 last 2026-12-19 10:05:09", hint_off}},
        {"a chosen level: the click takes it out", dated, LevelSpan{first_error, last_error}, true,
         {"2026-12-19 10:00:01 ERROR disk full", "first 2026-12-19 10:00:01 \u00b7 last 2026-12-19 10:05:09",
          "Click to stop showing these lines"}},
        {"a last line without a time leaves the times out", dated, LevelSpan{first_error, untimed}, false,
         {"2026-12-19 10:00:01 ERROR disk full", std::nullopt, hint_off}},
        {"times of day only", "10:00:00 ERROR a\n10:00:07 ERROR b\n", LevelSpan{0, 17}, false,
         {"10:00:00 ERROR a", "first 10:00:00 \u00b7 last 10:00:07", hint_off}},
        {"a first line longer than 4,096 bytes is not shown", long_line, LevelSpan{0, 0}, false,
         {std::nullopt, std::nullopt, hint_off}},
        {"no span yet, or no line of the level: the hint alone", dated, std::nullopt, false,
         {std::nullopt, std::nullopt, hint_off}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = text_document(1, c.text);
        // The whole tooltip is compared, so a part that should be absent is checked as well.
        EXPECT_EQ(level_bar_tooltip(*doc, c.span, c.selected), c.tip);
    }
}

TEST(LevelSpan, TheTooltipLineSkipsTheByteOrderMarkAndIsDecoded) {
    // UTF-16 LE with its mark: the first line starts at offset 0, its text after the mark.
    const std::string bytes("\xFF\xFE" "E\0R\0R\0O\0R\0 \0\xE9\0\n\0", 18);
    auto doc = Document::new_untitled(1, 1);
    // The tree starts empty with its encoding already set to UTF-16 and a mark of 2 bytes; the
    // bytes are then put in as they are.
    doc->tree = PieceTree::open(ByteSource::empty(), LineIndex::from_blocks(0, {0}), Encoding{2, EncodingKind::Utf16Le, false});
    doc->tree.replace(0, 0, bytes);
    const LevelTooltip tip = level_bar_tooltip(*doc, LevelSpan{0, 0}, false);
    // The mark is gone, the line break too, and the accented letter has become its two UTF-8
    // bytes.
    EXPECT_EQ(tip.line, "ERROR \xC3\xA9");
}

}  // namespace
}  // namespace quorvel
