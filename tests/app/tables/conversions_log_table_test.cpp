// "Open log as table" without a window: a logfmt log, an access log and every other known
// format as CSV, the lines left out, the quoting rules of each, and what a log in no format and
// a cancel leave behind.
#include "app/tables/conversions_log_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "decompress/unpacked.h"
#include "index.h"
#include "log/log_samples.h"
#include "support/scratch_dir.h"
#include "support/text_kinds.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TaskOutcome convert(const test::ScratchDir& dir, const std::string& name, const std::string& text, fs::path& output,
                    const CancelFlag& cancel = CancelFlag()) {
    output = temp_output_path(name + ".csv");
    return log_to_table_job(test::tree_of(dir.write(name, text)), output, name + " (table)", cancel, ProgressPair::new_pair(0));
}

TEST(LogTable, LogfmtLinesBecomeOneColumnPerKey) {
    test::ScratchDir dir("log-table-logfmt");
    fs::path output;
    const TaskOutcome outcome = convert(dir, "app.logfmt",
                                        "level=info msg=ok\n\na=1\nlevel=error msg=\"bad x\" code=7\nmsg=\"\ttab\" level=x\n",
                                        output);
    const auto* done = std::get_if<TaskOutcome::OpenOutput>(&outcome.value);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->name, "app.logfmt (table)");
    EXPECT_EQ(done->text, "3 rows, 4 columns. 1 lines without key=value pairs were left out.");
    // The single pair's line is left out (its key still names a column), the blank line counts
    // nowhere, a value with a leading tab is quoted.
    EXPECT_EQ(test::read_file(output), "level,msg,a,code\ninfo,ok,,\nerror,bad x,,7\nx,\"\ttab\",,\n");
    remove_temp_copy(output);
}

TEST(LogTable, AccessLogRowsAndLinesInAnotherFormat) {
    test::ScratchDir dir("log-table-access");
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "10.0.0." + std::to_string(i) +
                " - - [01/May/2024:10:00:00 +0500] \"GET /a?x=1,2 HTTP/1.1\" 200 512 \"-\" \"agent one\"\n";
    text += "not an access line at all\n";
    fs::path output;
    const TaskOutcome outcome = convert(dir, "access.log", text, output);
    const auto* done = std::get_if<TaskOutcome::OpenOutput>(&outcome.value);
    ASSERT_TRUE(done);
    EXPECT_NE(done->text.find("nginx / Apache access log: 20 rows, "), std::string::npos) << done->text;
    EXPECT_NE(done->text.find(" 1 lines in another format were left out."), std::string::npos) << done->text;
    const std::string csv = test::read_file(output);
    EXPECT_EQ(csv.substr(0, csv.find('\n')).substr(0, 22), "client,ident,user,time");
    EXPECT_NE(csv.find("2024-05-01T10:00:00+05:00"), std::string::npos) << csv.substr(0, 400);
    EXPECT_NE(csv.find("\"/a?x=1,2\""), std::string::npos) << csv.substr(0, 400);
    remove_temp_copy(output);
}

// Every other known format goes through the same job: its name in the summary, one row per line
// of that format (IIS directive lines skipped, not counted), one cell per column of the header.
TEST(LogTable, EachKnownFormatGivesOneRowPerLine) {
    struct Case {
        const char* name;
        std::string header;  // written once before the lines (IIS's directives)
        std::string line;
        const char* format;
    };
    const Case cases[] = {
        {"alb", "", test::kAlbLine, "AWS Application Load Balancer log"},
        {"elb", "", test::kElbLine, "AWS Classic Load Balancer log"},
        {"iis", test::kIisHeader + "\n", test::kIisLine, "IIS log (W3C)"},
        {"syslog", "", test::kSyslogLine, "syslog"},
        {"rfc5424", "", test::kRfc5424Line, "syslog (RFC 5424)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir(std::string("log-table-") + c.name);
        std::string text = c.header;
        for (int i = 0; i < 12; ++i) text += c.line + "\n";
        fs::path output;
        const TaskOutcome outcome = convert(dir, std::string(c.name) + ".log", text, output);
        const auto* done = std::get_if<TaskOutcome::OpenOutput>(&outcome.value);
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->text.starts_with(std::string(c.format) + ": 12 rows, ")) << done->text;
        const std::string csv = test::read_file(output);
        std::vector<std::string> rows;
        for (std::size_t at = 0; at < csv.size();) {
            const std::size_t end = csv.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "every row ends with a line feed";
            rows.push_back(csv.substr(at, end - at));
            at = end + 1;
        }
        ASSERT_EQ(rows.size(), 13u) << csv.substr(0, 400);
        // Cells are separated by commas outside quotes: every row has as many as the header.
        const auto cells = [](const std::string& row) {
            std::size_t n = 1;
            bool quoted = false;
            for (char ch : row) {
                if (ch == '"') quoted = !quoted;
                if (ch == ',' && !quoted) ++n;
            }
            return n;
        };
        EXPECT_GT(cells(rows[0]), 3u) << rows[0];
        for (const std::string& row : rows) EXPECT_EQ(cells(row), cells(rows[0])) << row;
        remove_temp_copy(output);
    }
}

TEST(LogTable, NoFormatAndACancelLeaveNoFile) {
    test::ScratchDir dir("log-table-none");
    fs::path output;
    const TaskOutcome none = convert(dir, "notes.txt", "just words\nmore words\n", output);
    const auto* failed = std::get_if<TaskOutcome::Failed>(&none.value);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text,
              "This log is in none of the known formats: nginx / Apache, AWS load balancer, IIS, syslog or logfmt (key=value).");
    EXPECT_FALSE(fs::exists(output));
    std::string many;
    for (int i = 0; i < 10'000; ++i) many += "a=" + std::to_string(i) + " b=2\n";
    CancelFlag cancel;
    cancel.set();
    const TaskOutcome cancelled = convert(dir, "big.logfmt", many, output, cancel);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(cancelled.value));
    EXPECT_FALSE(fs::exists(output));
}

TEST(LogTable, RowCellsTakeTheFirstPairOfEachKey) {
    const std::vector<RecordField> pairs = {{"b", "2", ""}, {"a", " one", ""}, {"b", "3", ""}};
    EXPECT_EQ(logfmt_row_cells({"a", "b", "c"}, pairs), (std::vector<std::string>{"\" one\"", "2", ""}));
    EXPECT_EQ(quote_header_cells({"x,y", "plain", "t\t"}), (std::vector<std::string>{"\"x,y\"", "plain", "\"t\t\""}));
}

}  // namespace
}  // namespace quorvel
