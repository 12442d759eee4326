// The log tools' self-test fixtures against a real App without a window: the bytes the writer
// puts down and what the engines find in them (gaps in file order, the time since the previous
// line, the message templates, a journal known by its content), the level filter of the level
// log with context lines, a time range and an empty level set, and the filter of an id through
// whole entries while terms are added and removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame/frame_test_documents.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/tab_filter.h"
#include "app/logs/fields/id_trace_summary.h"
#include "app/logs/fields/id_tracing.h"
#include "app/logs/report/caret_time_gap.h"
#include "app/logs/values/time_range.h"
#include "self_test/self_test_cases.h"
#include "log/gaps.h"
#include "log/templates.h"
#include "support/app_drain.h"
#include "support/filter_wait.h"
#include "support/scratch_dir.h"
#include "view/highlight/language.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The zero-based line numbers of line starts in `text`.
std::vector<int> line_numbers(const std::string& text, const std::vector<std::uint64_t>& starts) {
    std::vector<int> out;
    for (const std::uint64_t s : starts) out.push_back(int(std::count(text.begin(), text.begin() + std::ptrdiff_t(s), '\n')));
    return out;
}

class LogToolFixtures : public ::testing::Test {
protected:
    LogToolFixtures() : dir("log-tool-fixtures"), app([] {}) {
        const auto error = write_log_tool_fixtures(dir.path());
        EXPECT_FALSE(error) << error.value_or("");
    }

    std::string fixture(const std::string& name) const { return file_text(dir / name); }

    // The active document's finished run.
    FilterJobState finished() { return test::finished_filter(app); }
    // Waits until the active document has a filter (a time range is found first), then for its end.
    FilterJobState finished_once_started() {
        EXPECT_TRUE(drain_until(app, [&] { return filter_run(app, app.active_document()->id()) != nullptr; }));
        return finished();
    }

    test::ScratchDir dir;
    App app;
};

TEST_F(LogToolFixtures, FixturesHoldWhatTheCasesCount) {
    const std::string levels = fixture("levels.log"), requests = fixture("requests.log");
    EXPECT_EQ(levels.size(), 219u);
    EXPECT_EQ(requests.size(), 290u);
    EXPECT_EQ(fixture("journal"), "Jan  1 00:00:01 host app[1]: started\nJan  1 00:00:02 host app[1]: ERROR boom\n");
    EXPECT_EQ(sniff_content_language(fixture("journal")).tag, LanguageTag::Log) << "known by its syslog times";
    EXPECT_EQ(language_from_file_name(dir / "journal").tag, LanguageTag::Plain) << "the name says nothing";

    // The gaps come in file order (the panel sorts them); the line after the first one is 55 s on.
    const std::string times = fixture("time.log");
    auto time_doc = text_document(1, times);
    const auto gaps = find_time_gaps(time_doc->tree, 30'000, CancelFlag{});
    ASSERT_TRUE(gaps);
    std::vector<std::int64_t> lengths;
    for (const TimeGap& g : gaps->entries) lengths.push_back(g.to_time - g.from_time);
    EXPECT_EQ(lengths, (std::vector<std::int64_t>{55'000, 3'540'000}));
    ASSERT_FALSE(gaps->entries.empty());
    EXPECT_EQ(caret_time_gap(time_doc->tree, gaps->entries.front().to_offset), 55'000)
        << "over the continuation line to the previous timestamp";

    auto request_doc = text_document(2, requests);
    const auto mined = mine_patterns(request_doc->tree, nullptr, CancelFlag{});
    ASSERT_TRUE(mined);
    EXPECT_EQ(mined->lines_seen, 7u);
    ASSERT_EQ(mined->patterns.size(), 6u);
    EXPECT_EQ(mined->patterns.front().template_text, "INFO request_id=r-<n> done");
    EXPECT_EQ(mined->patterns.front().lines, 2u);
}

TEST_F(LogToolFixtures, LevelFilterWithContextATimeRangeAndAnEmptySet) {
    const std::string text = fixture("levels.log");
    Document& doc = add_text_tab(app, text);
    struct Case {
        const char* name;
        std::uint32_t context;
        const char* from;
        const char* to;
        std::vector<int> lines;
        std::vector<std::uint8_t> context_flags;
        std::uint64_t hits;
    };
    const Case cases[] = {
        {"bare ERROR and a bracketed lower-case one, not the word in a message", 0, "", "", {3, 5}, {0, 0}, 2},
        {"one context line around each hit", 1, "", "", {2, 3, 4, 5}, {1, 0, 1, 0}, 2},
        {"a time range leaves out the error after it", 0, "10:00:02", "10:00:04", {3}, {0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.settings.filter_context = c.context;
        set_time_range(app, c.from, c.to);
        apply_level_filter(app, Levels::of({Level::Error}));
        const FilterJobState s = finished_once_started();
        EXPECT_EQ(line_numbers(text, s.line_starts), c.lines);
        std::vector<std::uint8_t> flags;
        for (std::size_t i = 0; i < s.line_starts.size(); ++i)
            flags.push_back(i < s.line_flags.size() ? s.line_flags[i] & kContextLineFlag : 0);
        EXPECT_EQ(flags, c.context_flags);
        EXPECT_EQ(s.matches, c.hits);
        apply_level_filter(app, Levels{});
        EXPECT_FALSE(filter_run(app, doc.id())) << "an empty level set removes the filter rather than keeping no lines";
    }
    set_time_range(app, "", "");
    EXPECT_FALSE(app.windows.find<TimeRangeWindow>().range());
}

TEST_F(LogToolFixtures, AnIdFilterKeepsWholeEntriesAndItsIdWhileTermsComeAndGo) {
    const std::string text = fixture("requests.log");
    Document& doc = add_text_tab(app, text);
    filter_by_id(app, "r-2");
    FilterJobState s = finished();
    EXPECT_EQ(line_numbers(text, s.line_starts), (std::vector<int>{1, 3, 4, 5, 6})) << "with the error's stack trace";
    EXPECT_EQ(s.matches, 3u);
    ASSERT_TRUE(s.id_trace);
    EXPECT_EQ(s.id_trace->errors, 1u);
    const std::string summary = id_trace_summary(*s.id_trace);
    EXPECT_NE(summary.find("10:00:01"), std::string::npos) << summary;
    EXPECT_NE(summary.find("10:00:05"), std::string::npos) << summary;

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<int> lines;
        std::size_t terms;
    };
    const Step steps[] = {
        {"+ failed", [&] { add_filter_term(app, "failed", false); }, {3, 4, 5}, 1},
        {"the term removed", [&] { remove_filter_term(app, 0); }, {1, 3, 4, 5, 6}, 0},
        {"without done", [&] { add_filter_term(app, "done", true); }, {1, 3, 4, 5}, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        s = finished();
        EXPECT_EQ(line_numbers(text, s.line_starts), step.lines);
        ASSERT_TRUE(filter_run(app, doc.id()));
        EXPECT_EQ(filter_run(app, doc.id())->request.terms.size(), step.terms);
        EXPECT_EQ(filter_run(app, doc.id())->request.id_label, std::optional<std::string>("r-2")) << "still the id's filter";
        EXPECT_TRUE(s.id_trace.has_value());
    }
}

}  // namespace
}  // namespace quorvel
