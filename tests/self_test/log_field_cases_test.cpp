// The log field cases' fixtures through the engines behind the cases, without a window: the
// count of a JSON field's values, logfmt lines and the access log as tables, and the web log
// report of the access log (three URLs with equal counts, the 502s per minute, the slow line);
// then the failure text of a report that does not match.
#include "self_test/cases_log_fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/logs/report/log_report_job.h"
#include "self_test/self_test_cases.h"
#include "app/tables/conversions_log_table.h"
#include "decompress/unpacked.h"
#include "index.h"
#include "log/timestamp.h"
#include "log/values.h"
#include "support/scratch_dir.h"
#include "support/text_kinds.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LogFieldFixtures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(write_log_field_fixtures(dir.path()), std::nullopt); }
    test::ScratchDir dir{"log-field-cases"};
};

TEST_F(LogFieldFixtures, EventsCountTheOneUserValue) {
    const auto counts = count_field_values(test::tree_of(dir / "events.jsonl"), "user", false, CancelFlag());
    ASSERT_TRUE(counts.has_value());
    std::string out;
    const ByteSink sink = [&](std::string_view bytes) -> IoStatus {
        out.append(bytes);
        return {};
    };
    ASSERT_TRUE(write_value_row(*counts, "user", sink).has_value());
    EXPECT_EQ(out, "user,lines,percent,first,last\nann,1,100.00,,\n");
}

TEST_F(LogFieldFixtures, LogsAsTables) {
    // The logfmt value "bad x" has a space but no comma, so it is not quoted, and the line
    // without a code gives an empty last cell; the access log keeps its own time form and the
    // request time's three decimals.
    const struct {
        std::string name;
        std::string head;
        std::uint64_t lines;
    } cases[] = {
        {"app.logfmt", "level,msg,code\ninfo,ok,\nerror,bad x,7\n", 3},
        {"access.log",
         "client,ident,user,time,method,url,protocol,status,bytes,referer,user_agent,request_time\n"
         "10.0.0.0,-,-,2024-05-01T10:00:00+05:00,GET,/,HTTP/1.1,200,100,-,curl/8.0,0.010\n",
         181},
    };
    for (const auto& c : cases) {
        const fs::path output = temp_output_path(c.name + ".csv");
        const TaskOutcome outcome =
            log_to_table_job(test::tree_of(dir / c.name), output, c.name + " (table)", CancelFlag(), ProgressPair::new_pair(0));
        ASSERT_TRUE(std::holds_alternative<TaskOutcome::OpenOutput>(outcome.value)) << c.name;
        const std::string text = read_file(output);
        EXPECT_TRUE(text.starts_with(c.head)) << c.name << "\n" << quoted_prefix(text, 300);
        EXPECT_EQ(text_line_count(text), c.lines) << c.name;
        remove_temp_copy(output);
    }
}

TEST_F(LogFieldFixtures, AccessLogReportHoldsWhatTheCaseChecks) {
    JobSlot<LogReportState> slot;
    const PieceTree text = test::tree_of(dir / "access.log");
    log_report_job(text, slot, CancelFlag(), ProgressPair::new_pair(text.len()), RepaintNotifier{});
    const LogReportState state = slot.get();
    ASSERT_TRUE(state.done);
    ASSERT_FALSE(state.error) << *state.error;
    ASSERT_TRUE(state.format && state.summary);
    const ReportCheck check = check_web_log_report(*state.format, *state.summary);
    EXPECT_TRUE(check.ok) << check.message;
}

TEST(LogFieldCases, ReportFailureTextShowsTheTables) {
    LogFormat format;
    format.kind = LogKind::Syslog;
    WebLogSummary summary;
    summary.requests = 2;
    summary.urls.push_back(UrlStats{.url = "/a \"b\"", .requests = 2});
    summary.minutes.push_back(MinuteStats{.minute = (kUnixEpochMs / 60'000) + 28'575'960, .requests = 2, .count_5xx = 1});
    const ReportCheck empty = check_web_log_report(format, summary);
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.message,
              "Syslog 2 requests, 0 5xx, urls [(\"/a \\\"b\\\"\", 2)], minutes [(\"2024-05-01 10:00\", 2, 1)], slowest None");
    summary.slowest.push_back(SlowRequest{.url = "/", .seconds = 4.25, .line = 100});
    EXPECT_TRUE(check_web_log_report(format, summary).message.ends_with("slowest Some((100, 4.25, \"/\"))"));
}

TEST(LogFieldCases, LineCountAndPrefix) {
    const std::pair<std::string_view, std::uint64_t> counts[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n\n", 2}};
    for (const auto& [text, lines] : counts) EXPECT_EQ(text_line_count(text), lines) << quoted_prefix(text, 10);
    EXPECT_EQ(quoted_prefix("abc\ndef", 4), "\"abc\\n\"");
    EXPECT_EQ(quoted_prefix("ab", 10), "\"ab\"");
}

}  // namespace
}  // namespace quorvel
