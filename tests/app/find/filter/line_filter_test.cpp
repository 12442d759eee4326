// The line test every line-by-line filter path shares: the main condition (a matcher, or a field
// query over JSON, logfmt or log columns), the invert option and the terms; the field-query
// filter started from the search bar; and the deletion of a filter's lines, in memory and by a
// rewrite on disk, which must drop the very same lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "app/frame/frame_test_documents.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/filter/kept_lines_jobs.h"
#include "app/find/filter/line_test.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "app/ui/error.h"
#include "jsonq/query.h"
#include "log/fields.h"
#include "log/formats.h"
#include "support/app_drain.h"
#include "support/filter_wait.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/typed_text.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Checks which lines a filter keeps, from a single line up to a file replaced on disk. The lowest
// tests build a LineTest by hand and ask for one verdict per line; the next layer walks a whole
// text with one thread and with several; the fixture and the last tests go through an App and its
// search bar. Expected results come from literal tables, from the one-thread walk, from grep, or
// from comparing two deletion paths. App tests depend on order: open the text, set the search bar
// state, call start_filter, then drain until the job ends before reading line starts or counts,
// because the work finishes asynchronously.
std::shared_ptr<const Matcher> plain(const std::string& pattern, const Encoding& enc = Encoding{}) {
    auto m = Matcher::compile(SearchQuery{pattern, false, true, false, false}, enc);
    EXPECT_TRUE(m) << pattern;
    return std::make_shared<const Matcher>(std::move(*m));
}

// Wraps a parsed query together with the columns it reads names from. Null columns leave the line
// to be read as JSON or logfmt, as the tables below show. The conditional in the message calls
// error() only when parsing failed.
std::shared_ptr<const FieldQuery> field_query(const std::string& text, std::shared_ptr<const LogColumns> columns = nullptr) {
    auto parsed = parse_field_query(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
    return std::make_shared<const FieldQuery>(make_query_matcher(std::move(*parsed), std::move(columns), false));
}

// Folds the three-way result into a bool. PatternFailed would come out as false, so it is also
// recorded as a test failure; otherwise a case that expects false could pass merely because
// matching broke.
bool passes(const LineTest& test, std::string_view line) {
    std::string error;
    const LineTestResult r = line_passes_filter(test, line, 0, &error);
    EXPECT_NE(r, LineTestResult::PatternFailed) << error;
    return r == LineTestResult::Passes;
}

// Binary mode keeps CR LF pairs and other bytes as they are, so the comparisons are byte for byte.
// A file that cannot be opened reads as an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LineFilterTest, TheMainConditionThenEveryTermTheMainOneInvertedByTheOption) {
    // With without set, a term holds when its pattern is absent: "error timeout" passes {"disk",
    // true} and fails {"disk", false}.
    struct Term {
        const char* pattern;
        bool without;
    };
    struct Case {
        const char* line;
        const char* main;
        bool invert;
        std::vector<Term> terms;
        bool expected;
    };
    // The rows pair up so that one input changes at a time. For "info all ok" with main "error"
    // inverted, the main condition holds, but the term "disk" is missing and the result is false;
    // if invert covered the whole test, that row would come out true.
    const Case cases[] = {
        {"error disk full", "error", false, {}, true},
        {"info started", "error", false, {}, false},
        {"error disk full", "error", true, {}, false},
        {"info started", "error", true, {}, true},
        {"error disk full", "error", false, {{"disk", false}}, true},
        {"error timeout", "error", false, {{"disk", false}}, false},
        {"error disk full", "error", false, {{"disk", true}}, false},
        {"error timeout", "error", false, {{"disk", true}}, true},
        // Invert turns the main condition only: the terms still have to hold.
        {"info disk ok", "error", true, {{"disk", false}}, true},
        {"info all ok", "error", true, {{"disk", false}}, false},
        {"error disk full", "error", true, {{"disk", false}}, false},
        // Terms are joined by "and", the first failing one decides.
        {"error disk full now", "error", false, {{"disk", false}, {"now", false}}, true},
        {"error disk full", "error", false, {{"disk", false}, {"now", false}}, false},
        // An empty line passes a "without" term and fails a normal one.
        {"", "x", true, {{"y", true}}, true},
        {"", "x", true, {{"y", false}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.line << "\" main " << c.main << " invert " << c.invert
                                          << " terms " << c.terms.size());
        LineTest test{plain(c.main), nullptr, c.invert, {}};
        for (const Term& t : c.terms) test.terms.push_back(LineCondition{plain(t.pattern), t.without});
        EXPECT_EQ(passes(test, c.line), c.expected);
    }
    // A failing main condition ends the test: a term that may not be reached holds no matcher,
    // so evaluating it would not return at all.
    const LineTest unreachable{plain("error"), nullptr, false, {LineCondition{nullptr, false}}};
    // "info started" already fails "error", so the null term is not touched.
    EXPECT_FALSE(passes(unreachable, "info started"));
    // Same idea one step later: "error timeout" passes the main condition and fails "disk", which
    // must end the test before the null second term is used.
    const LineTest stops_at_first{plain("error"), nullptr, false,
                                  {LineCondition{plain("disk"), false}, LineCondition{nullptr, false}}};
    EXPECT_FALSE(passes(stops_at_first, "error timeout"));
}

TEST(LineFilterTest, AFieldQueryReplacesTheMatcherOverJsonLogfmtAndLogColumns) {
    const std::string access =
        R"(203.0.113.7 - frank [10/Oct/2000:13:55:36 -0700] "GET /index.html HTTP/1.1" 200 2326 "-" "curl/8")";
    const std::string access_502 =
        R"(203.0.113.9 - - [10/Oct/2000:13:56:01 -0700] "POST /api/pay HTTP/1.1" 502 17 "-" "curl/8")";
    // The columns are built from a format detected in sample lines, not from a fixed one, so
    // detection has to succeed before any column case means anything; hence ASSERT here and for
    // syslog below.
    const std::optional<LogFormat> web = detect_log_format({access, access_502, access});
    ASSERT_TRUE(web);
    const auto web_columns = std::make_shared<const LogFormatColumns>(*web);
    const std::string sshd = "Jan  5 10:00:00 myhost sshd[42]: Accepted password for bob";
    const std::string cron = "Jan  5 10:00:07 myhost CRON[77]: (root) CMD (run-parts)";
    const std::optional<LogFormat> syslog = detect_log_format({sshd, cron, sshd});
    ASSERT_TRUE(syslog);
    const auto syslog_columns = std::make_shared<const LogFormatColumns>(*syslog);
    // A null columns pointer selects the JSON and logfmt reading of the line; a set one makes the
    // names in the query refer to that log format's columns.
    struct Case {
        const char* name;
        std::string query;
        std::shared_ptr<const LogColumns> columns;
        std::string line;
        bool expected;
    };
    // Lines that give no fields fail even a negated query: "not .level = error" is false for a
    // blank line, and the single word "level" has no value for "exists" to find. With columns set,
    // a JSON line is not read as JSON, so the last case is false although its level is error.
    const Case cases[] = {
        {"json", ".level = error", nullptr, R"({"level":"error","msg":"disk"})", true},
        {"json, other value", ".level = error", nullptr, R"({"level":"info","msg":"disk"})", false},
        {"json after blanks", ".level = error", nullptr, "   \t{\"level\": \"error\"}", true},
        {"json nested path and number", ".req.status >= 500", nullptr, R"({"req":{"status":503}})", true},
        {"json number below", ".req.status >= 500", nullptr, R"({"req":{"status":404}})", false},
        {"json field missing", ".user exists", nullptr, R"({"level":"error"})", false},
        {"logfmt", ".level = warn and .code > 5", nullptr, "time=10:00 level=warn code=7 msg=\"slow io\"", true},
        {"logfmt quoted value", ".msg contains io", nullptr, "level=warn msg=\"slow io\"", true},
        {"logfmt other value", ".level = warn", nullptr, "level=info code=7", false},
        {"one plain word", ".level exists", nullptr, "level", false},
        {"blank line", "not .level = error", nullptr, "   ", false},
        {"access log status", ".status >= 500", web_columns, access_502, true},
        {"access log status below", ".status >= 500", web_columns, access, false},
        {"access log, names in any case", ".METHOD = POST and .url contains /api", web_columns, access_502, true},
        {"access log user", ".user = frank", web_columns, access, true},
        {"access log other user", ".user = frank", web_columns, access_502, false},
        {"access log line it does not parse", ".status exists", web_columns, "starting up", false},
        {"syslog app", ".app = sshd", syslog_columns, sshd, true},
        {"syslog other app", ".app = sshd", syslog_columns, cron, false},
        {"syslog host and message", ".host = myhost and .message contains Accepted", syslog_columns, sshd, true},
        {"syslog json is not read as json", ".level = error", syslog_columns, R"({"level":"error"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No sample line contains "unused", so a test that fell back to the matcher would fail the
        // cases that expect true. The matcher is present but must be ignored once a field query is
        // set.
        const LineTest test{plain("unused"), field_query(c.query, c.columns), false, {}};
        EXPECT_EQ(passes(test, c.line), c.expected);
        // Invert flips the final verdict, not the query's inner logic, so a line without readable
        // fields passes here: the blank line fails "not .level = error" and is therefore kept when
        // inverted.
        const LineTest inverted{plain("unused"), field_query(c.query, c.columns), true, {}};
        EXPECT_EQ(passes(inverted, c.line), !c.expected) << "inverted";
    }
    // The terms still apply after a field query.
    const LineTest with_term{nullptr, field_query(".level = error"), false, {LineCondition{plain("disk"), false}}};
    EXPECT_TRUE(passes(with_term, R"({"level":"error","msg":"disk"})"));
    EXPECT_FALSE(passes(with_term, R"({"level":"error","msg":"cpu"})"));
}

// The field-query walk tests its lines on the search threads: for every query, the invert
// option and context, chunk seams anywhere (here every few bytes, through lines, CR LF pairs
// and JSON objects) keep the lines the one-thread walk keeps.
TEST(LineFilterTest, TheFieldQueryWalkOnWorkerThreadsKeepsTheLinesOfTheOneThreadWalk) {
    std::string web;
    std::string json;
    for (int i = 0; i < 40; ++i) {
        // The 503 rule is tested first and wins where both apply: i = 20 gives 20 % 9 == 2 and
        // also 20 % 5 == 0, so its status is 503, not 404.
        const int status = i % 9 == 2 ? 503 : (i % 5 == 0 ? 404 : 200);
        const char* method = i % 3 == 0 ? "POST" : "GET";
        web += fmt::format(R"(203.0.113.{} - {} [10/Oct/2000:13:55:{:02} -0700] "{} /api/{} HTTP/1.1" {} {} "-" "curl/8")",
                           i, i % 4 == 0 ? "frank" : "-", i % 60, method, i, status, 100 + i * 7);
        // Odd lines end in CR LF and even ones in LF, so small chunks can also split a pair of
        // break bytes.
        web += i % 2 ? "\r\n" : "\n";
        if (i % 13 == 6) web += "not a log line\n\n";
        json += fmt::format(R"({{"level":"{}","status":{},"msg":"req {}"}})", i % 4 == 1 ? "error" : "info", status, i);
        json += '\n';
        // Logfmt lines after i = 4, 21 and 38 mix a second field syntax into the JSON text.
        if (i % 17 == 4) json += "level=error status=500 msg=x\n";
    }
    // Only the first line serves as the sample. It belongs to i = 0, which ends in a bare LF, so
    // cutting at the line break leaves no CR behind.
    const std::optional<LogFormat> format = detect_log_format({web.substr(0, web.find('\n'))});
    ASSERT_TRUE(format);
    const auto columns = std::make_shared<const LogFormatColumns>(*format);
    struct Case {
        const char* query;
        bool on_web;
        bool invert;
        std::uint32_t context;
    };
    // The queries range from sparse to dense matches. POST needs i divisible by 3 and frank needs
    // i divisible by 4, so that pair keeps just 0, 12, 24 and 36, while /api/1 as a substring
    // matches 1 and 10 to 19. Context makes neighbouring chunks depend on each other, since a
    // match near a seam must pull in lines from the other side.
    const Case cases[] = {
        {".status >= 500", true, false, 0},
        {".status >= 500", true, true, 0},
        {".method = POST and .user = frank", true, false, 0},
        {".status >= 400 or .url contains /api/1", true, false, 1},
        {"not .status = 200", true, false, 0},
        {".url ~ ^/api/[13]", true, false, 0},
        {".level = error", false, false, 0},
        {".level = error and .status >= 500", false, true, 0},
        {".msg contains \"req 1\"", false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const PieceTree text = quorvel::test::typed(c.on_web ? web : json);
        const LineTest test{nullptr, field_query(c.query, c.on_web ? columns : nullptr), c.invert, {}};
        FilterSpec spec;
        spec.before = c.context;
        spec.after = c.context;
        // Records start, end and the context flag in the order the sink receives them. Comparing
        // whole vectors therefore catches lost, duplicated and reordered lines as well as a wrong
        // flag.
        const auto run = [&](const LineTestWalk& walk) {
            std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> kept;
            const KeptLineSink sink = [&](std::uint64_t s, std::uint64_t e, bool context) {
                kept.emplace_back(s, e, context);
                return true;
            };
            EXPECT_EQ(filter_lines_by_test(text, test, spec, CancelFlag{}, nullptr, sink, {}, nullptr, walk),
                      SearchStatus::Done);
            return kept;
        };
        LineTestWalk alone;
        alone.threads = 1;
        const auto expected = run(alone);
        // Two empty results would compare equal and prove nothing, so each query must keep at
        // least one line.
        EXPECT_FALSE(expected.empty());
        // A web line is around 90 bytes or more, so chunks of 3, 17 and 64 bytes put seams inside
        // lines, while 250 bytes span a few lines at once.
        for (const std::uint64_t chunk : {3u, 17u, 64u, 250u}) {
            LineTestWalk parallel;
            parallel.threads = 3;
            parallel.chunk = chunk;
            // The text is only a few kilobytes, so the minimum size for parallel work is set to
            // zero.
            parallel.parallel_min = 0;
            EXPECT_EQ(run(parallel), expected) << "chunk " << chunk;
        }
    }
}

// Fixture for filters started through the search bar. The search bar state belongs to the one app
// and stays set between filters, so a test that changes an option must reset it before a step that
// expects the default.
class FieldFilterTest : public ::testing::Test {
protected:
    FieldFilterTest() : app([] {}) {}

    // Returns only after the document is ready, so the caller can start a filter at once. The
    // opened file becomes the active document, which is the one start_filter then works on.
    Document& open_file(const std::string& name, const std::string& bytes) {
        const fs::path file = dir.write(name, bytes);
        app.open_path(file);
        Document& doc = *app.active_document();
        EXPECT_TRUE(drain_until(app, [&] { return doc.ready(); }));
        return doc;
    }
    FilterJobState finished() { return test::finished_filter(app); }
    // The kept lines' text.
    std::string kept(const Document& doc, const FilterJobState& state) {
        std::string out;
        const std::string text = text_of(doc);
        // The line starts are byte offsets into the document's text. Adding 1 takes the line break
        // along, which makes the result directly comparable with grep output and saved files.
        // Context lines listed in the state would be included too.
        for (const std::uint64_t s : state.line_starts) out += text.substr(s, text.find('\n', s) + 1 - s);
        return out;
    }

    // Declared before app, so the directory is created first and destroyed after the app that has
    // its files open.
    test::ScratchDir dir{"field-filter"};
    App app;
};

// Three of the six lines have level error, with ms 120, 900 and 5. One of them is indented and one
// line is not JSON, so the cases also cover leading blanks and lines without fields.
const char* const kJsonLines =
    "{\"level\":\"info\",\"msg\":\"started\",\"ms\":3}\n"
    "{\"level\":\"error\",\"msg\":\"disk full\",\"ms\":120}\n"
    "  {\"level\":\"error\",\"msg\":\"timeout\",\"ms\":900}\n"
    "plain text between\n"
    "{\"level\":\"warn\",\"msg\":\"disk slow\",\"ms\":450}\n"
    "{\"level\":\"error\",\"msg\":\"disk gone\",\"ms\":5}\n";

// Sets no field option at all: the JSON content alone turns the text into a query. The ms 5 line
// is an error too and drops out through the second condition, so both halves of the "and" matter.
TEST_F(FieldFilterTest, ASearchTextIsAFieldQueryWithTheOptionOrInAJsonDocument) {
    Document& doc = open_file("app.jsonl", kJsonLines);
    search_bar_state(app).query = SearchQuery{".level = error and .ms > 100"};
    start_filter(app);
    FilterJobState state = finished();
    EXPECT_EQ(kept(doc, state),
              "{\"level\":\"error\",\"msg\":\"disk full\",\"ms\":120}\n"
              "  {\"level\":\"error\",\"msg\":\"timeout\",\"ms\":900}\n")
        << "a JSON document takes a text that begins with a field as a query";
    ASSERT_TRUE(filter_run(app, doc.id())->request.field_query);
    EXPECT_EQ(filter_count_text(filter_run(app, doc.id())->request, state.matches), "2 lines where .level = error and .ms > 100");
    EXPECT_EQ(filter_run(app, doc.id())->request.matcher->query().pattern, "\"level\"") << "the list highlights the field";

    // Inverted, the lines the query does not accept (the blank-free plain line among them).
    search_bar_state(app).negate = true;
    start_filter(app);
    state = finished();
    // Six lines less the two accepted ones leaves four.
    EXPECT_EQ(state.matches, 4u);
    EXPECT_EQ(filter_count_text(filter_run(app, doc.id())->request, state.matches), "4 lines not where .level = error and .ms > 100");
    search_bar_state(app).negate = false;

    // Narrowing by a term and dropping it again keeps the field query.
    search_bar_state(app).query = SearchQuery{".level = error"};
    start_filter(app);
    EXPECT_EQ(finished().matches, 3u);
    // Adding or removing a term starts the filter again, so finished() has to be called before the
    // result is read. Of the three error lines, "disk" leaves "disk full" and "disk gone".
    add_filter_term(app, "disk", false);
    EXPECT_EQ(kept(doc, finished()),
              "{\"level\":\"error\",\"msg\":\"disk full\",\"ms\":120}\n{\"level\":\"error\",\"msg\":\"disk gone\",\"ms\":5}\n");
    remove_filter_term(app, 0);
    EXPECT_EQ(finished().matches, 3u);
    ASSERT_TRUE(filter_run(app, doc.id())->request.field_query) << "the rerun is still a field query";

    // With context lines the lines around the kept ones come along, marked as context.
    app.settings.filter_context = 1;
    search_bar_state(app).query = SearchQuery{".msg = timeout"};
    start_filter(app);
    state = finished();
    app.settings.filter_context = 0;
    // Matches count only the line that satisfied the query, while line_starts also holds its
    // neighbours: "disk full" before and the plain text line after, both flagged.
    EXPECT_EQ(state.matches, 1u);
    EXPECT_EQ(state.line_starts.size(), 3u);
    EXPECT_EQ(state.line_flags, (std::vector<std::uint8_t>{kContextLineFlag, 0, kContextLineFlag}));
}

TEST_F(FieldFilterTest, OutsideJsonOnlyTheOptionMakesAFieldQueryAndTheFirstLinesChooseTheColumns) {
    std::string log;
    for (int i = 0; i < 6; ++i) {
        // The status is 502 for i = 0 and 3 and 200 otherwise, so a correct query keeps two of the
        // six lines.
        log += "10.0.0." + std::to_string(i) + " - - [01/May/2024:10:00:0" + std::to_string(i) + " +0000] \"GET /p" +
               std::to_string(i) + " HTTP/1.1\" " + (i % 3 == 0 ? "502" : "200") + " 10 \"-\" \"curl\"\n";
    }
    Document& doc = open_file("access.log", log);
    search_bar_state(app).query = SearchQuery{".status = 502"};
    start_filter(app);
    EXPECT_EQ(finished().matches, 0u) << "without the option the text is searched as it is";
    EXPECT_FALSE(filter_run(app, doc.id())->request.field_query);
    search_bar_state(app).filter_by_fields = true;
    start_filter(app);
    const FilterJobState state = finished();
    // The quote in the grep pattern closes the request field, so 502 can only match in the status
    // position and grep picks lines by the same column as the query.
    EXPECT_EQ(kept(doc, state), test::run_tool({"grep", "\" 502 ", (dir / "access.log").string()}).out);
    EXPECT_EQ(filter_run(app, doc.id())->request.matcher->query().pattern, "502") << "a column's value is the highlighted text";

    // A document whose first non-blank byte is "{" is JSON even when a log format fits later lines.
    Document& mixed = open_file("mixed.log", "\n {\"status\":502}\n" + log);
    start_filter(app);
    EXPECT_EQ(kept(mixed, finished()), " {\"status\":502}\n");
}

// Covers the refusals. In both there must be no filter run for the document, and the reason must
// appear as the search bar message.
TEST_F(FieldFilterTest, AQueryThatDoesNotParseOrAUtf16DocumentStartsNoFilter) {
    search_bar_state(app).filter_by_fields = true;
    open_file("app.jsonl", kJsonLines);
    search_bar_state(app).query = SearchQuery{".level = error extra"};
    start_filter(app);
    EXPECT_FALSE(filter_run(app, app.active_document()->id()));
    // The literal is split after \x9C because a hex escape takes as many hex digits as follow: the
    // "a" of "and" would otherwise become part of the escape.
    EXPECT_TRUE(search_bar_message(app).starts_with("expected \xE2\x80\x9C" "and\xE2\x80\x9D or \xE2\x80\x9Cor\xE2\x80\x9D, not extra"))
        << search_bar_message(app);
    EXPECT_TRUE(app.windows.find<SearchPanel>().switched_on());
    // Corrected, the query runs and the hint about the old text goes.
    for (const char* bad : {"level = error", ".level = error extra"}) {
        search_bar_state(app).query = SearchQuery{bad};
        start_filter(app);
        ASSERT_FALSE(search_bar_message(app).empty()) << bad;
        search_bar_state(app).query = SearchQuery{".level = error"};
        start_filter(app);
        EXPECT_TRUE(filter_run(app, app.active_document()->id())) << bad;
        EXPECT_EQ(search_bar_message(app), "") << bad;
        // Without this the run of the corrected query would remain, and the next round's check for
        // a run could pass on the old one.
        remove_filter(app, *app.active_document());
    }

    // FF FE is the little-endian UTF-16 mark, and every ASCII character is followed by a zero
    // byte. The query itself is valid, so the refusal can only come from the encoding.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("{\"level\":\"error\"}\n")) utf16 += std::string{c, '\0'};
    Document& wide = open_file("wide.jsonl", utf16);
    ASSERT_TRUE(wide.tree.encoding().utf16());
    search_bar_state(app).query = SearchQuery{".level = error"};
    start_filter(app);
    EXPECT_FALSE(filter_run(app, wide.id()));
    EXPECT_EQ(search_bar_message(app), "Field queries need a UTF-8 file");
}

TEST_F(FieldFilterTest, TheKeptLinesOfAFieldQuerySaveAndCopyAsListed) {
    Document& doc = open_file("app.jsonl", kJsonLines);
    search_bar_state(app).query = SearchQuery{".level = error"};
    start_filter(app);
    const FilterJobState state = finished();
    const FilterRequest& r = filter_run(app, doc.id())->request;
    // Built from the request of the filter that ran, with its field query included; left out, copy
    // and save would select by the highlight matcher, which finds "level" in the info and warn
    // lines too.
    const KeptLinesScan request{doc.tree.snapshot(), r.matcher, r.options, r.terms, r.field_query};
    const CopiedLines copied = copy_kept_lines(request);
    ASSERT_FALSE(copied.is_error) << copied.text;
    EXPECT_EQ(copied.text, kept(doc, state));
    const fs::path target = dir / "kept.txt";
    const TaskOutcome saved = save_kept_lines_to(request, target, CancelFlag{}, nullptr);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(saved.value));
    EXPECT_EQ(file_text(target), kept(doc, state));
}

// The lines the in-memory deletion removes are the lines the rewrite on disk leaves out.
TEST(LinesDeletion, InMemoryAndOnDiskDropTheSameLines) {
    // Holds the awkward lines: an empty one, a logfmt one among JSON, and a last line without a
    // break, where deletion must treat the end of the text correctly.
    const std::string text =
        "{\"level\":\"error\",\"msg\":\"disk\"}\n"
        "a disk line\n"
        "\n"
        "{\"level\":\"info\",\"msg\":\"disk\"}\n"
        "level=error msg=cpu\n"
        "{\"level\":\"error\",\"msg\":\"cpu\"}\n"
        "last without a break disk";
    struct Case {
        const char* name;
        bool field;
        bool invert;
        const char* term;  // "" for none
        bool term_without;
    };
    // For "plain inverted with a without term", the lines lacking "disk" are the empty one and the
    // two with cpu; dropping those that contain "level" leaves only the empty line, so delete
    // removes just that one and keep only removes the rest.
    const Case cases[] = {
        {"plain", false, false, "", false},
        {"plain inverted", false, true, "", false},
        {"plain with a term", false, false, "msg", false},
        {"plain inverted with a without term", false, true, "level", true},
        {"field query", true, false, "", false},
        {"field query inverted", true, true, "", false},
        {"field query with a term", true, false, "cpu", false},
        {"field query inverted with a term", true, true, "disk", false},
    };
    for (const Case& c : cases) {
        for (const CollectMode mode : {CollectMode::DeleteKept, CollectMode::KeepOnly}) {
            SCOPED_TRACE(::testing::Message() << c.name << (mode == CollectMode::KeepOnly ? ", keep only" : ", delete"));
            auto doc = text_document(1, text);
            // In field cases the matcher is the highlight text, which also occurs in the info
            // line. A path that decided by the matcher would drop a different set and fail the
            // comparison.
            KeptLinesScan request{doc->tree.snapshot(), plain(c.field ? "\"level\"" : "disk"), FilterSpec{}, {}, nullptr};
            request.options.invert = c.invert;
            if (c.field) request.field_query = field_query(".level = error");
            if (*c.term) request.terms.push_back(NarrowTerm{{c.term}, plain(c.term), c.term_without});

            const CollectResult in_memory = collect_lines_to_delete(request, mode);
            ASSERT_TRUE(in_memory.deletion);
            doc->tree.apply_batch(doc->tree.build_batch(in_memory.deletion->edits));
            const std::string after = text_of(*doc);

            // The rewrite gets its line test from the same request, so a difference in output can
            // only come from how the two paths cut the text. The flag turns the selection round
            // for keep only.
            const EngineSave rewrite = delete_lines_save_op(std::make_shared<const LineTest>(scan_line_test(request)),
                                                            mode == CollectMode::KeepOnly);
            std::string on_disk;
            // Works on the snapshot taken before the edits were applied, so both paths start from
            // the same text. The writer appends to a string, and the empty status reports success.
            const SaveOpOutcome outcome = rewrite.run(request.text, [&](std::string_view b) -> IoStatus {
                on_disk.append(b);
                return {};
            }, CancelFlag{}, nullptr);
            ASSERT_FALSE(outcome.error) << outcome.error->message;
            EXPECT_EQ(on_disk, after);
            EXPECT_NE(after, text) << "the case deletes something";
        }
    }
}

// "line 1" … "line n", every second one a "hit", in a file.
std::string alternating(int n) {
    std::string text;
    // Odd numbers are hits, so no two hits are adjacent and each one forms a run of its own. With
    // n = 100,010 that makes 50,005 runs, just over the 50,000 limit.
    for (int i = 1; i <= n; ++i) text += (i % 2 ? "hit " : "line ") + std::to_string(i) + "\n";
    return text;
}

TEST(LinesDeletion, MoreThan50000RunsAreDeletedByARewriteOfTheFileAsGrepWouldLeaveIt) {
    struct Case {
        const char* name;
        bool invert;
        CollectMode mode;
        // With -v grep prints the lines without "hit"; -e merely introduces the pattern, so the
        // hits are printed. Deleting the kept lines of an inverted filter leaves the hits, hence
        // -e in the third case.
        const char* grep_flags;  // the lines that stay
    };
    const Case cases[] = {
        {"delete the kept lines", false, CollectMode::DeleteKept, "-v"},
        {"keep only the kept lines", false, CollectMode::KeepOnly, "-e"},
        {"delete the lines without", true, CollectMode::DeleteKept, "-e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir("delete-runs");
        const std::string original = alternating(100'010);
        const fs::path file = dir.write("runs.log", original);
        // A second copy for grep, which runs after the answer, when runs.log may already have been
        // replaced.
        const fs::path copy = dir.write("original.log", original);
        App app([] {});
        app.open_path(file);
        Document& doc = *app.active_document();
        ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
        search_bar_state(app).query = SearchQuery{"hit"};
        search_bar_state(app).negate = c.invert;
        start_filter(app);
        // The job is held on its own so that the wait below polls this very run.
        const auto job = filter_run(app, doc.id())->job;
        ASSERT_TRUE(drain_until(app, [&] { return !job->is_running(); }));
        collect_lines(app, c.mode);
        ASSERT_TRUE(drain_until(app, [&] { return pending_confirm(app).has_value(); }));
        EXPECT_EQ(pending_confirm(app)->title, "Delete lines on disk");
        EXPECT_EQ(pending_confirm(app)->message,
                  "More than 50,000 separate runs of lines. They will be left out of a new file that atomically "
                  "replaces \xE2\x80\x9Cruns.log\xE2\x80\x9D; undo will not be available.");
        EXPECT_EQ(confirm_button_text(pending_confirm(app)->action), "Delete on disk");
        EXPECT_EQ(pending_confirm(app)->checkbox, "Keep a backup (.bak)");
        EXPECT_TRUE(pending_confirm(app)->checked);
        EXPECT_EQ(text_of(doc), original) << "nothing changes before the answer";
        accept_pending_confirm(app);
        const std::string expected = test::run_tool({"grep", c.grep_flags, "hit", copy.string()}).out;
        // Both conditions are needed: the operation may not have begun at the first poll, when the
        // flag alone would look like completion, and changed contents alone would not show that
        // the operation has ended.
        ASSERT_TRUE(drain_until(app, [&] { return !doc.disk_op_running() && file_text(file) != original; }));
        EXPECT_EQ(file_text(file), expected);
        EXPECT_EQ(file_text(dir / "runs.log.bak"), original) << "the backup holds the old file";
        ASSERT_TRUE(drain_until(app, [&] {
            // Looks the active document up again at every poll and allows for none or one still
            // loading, since the tab has to take in the replaced file first.
            const Document* now = app.active_document();
            return now && now->ready() && text_of(*now) == expected;
        })) << "the tab shows the new file";
        std::size_t entries = 0;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            (void)e;
            ++entries;
        }
        // The three are runs.log, original.log and runs.log.bak.
        EXPECT_EQ(entries, 3u) << "no temporary file is left";
    }
}

// The same 50,005 runs, but in a tab with no file to rewrite. The outcome is an error message in
// place of the question, so the wait is for the error and no confirmation may be pending
// afterwards.
TEST(LinesDeletion, ADocumentWithoutAFileIsToldToBeSavedFirst) {
    App app([] {});
    Document& doc = add_text_tab(app, alternating(100'010));
    search_bar_state(app).query = SearchQuery{"hit"};
    start_filter(app);
    const auto job = filter_run(app, doc.id())->job;
    ASSERT_TRUE(drain_until(app, [&] { return !job->is_running(); }));
    collect_lines(app, CollectMode::DeleteKept);
    ASSERT_TRUE(drain_until(app, [&] { return error_shown(app); }));
    EXPECT_EQ(*error_text(app),
              "More than 50,000 separate runs of lines. Save the document to a file first; then they are deleted on disk.");
    EXPECT_FALSE(pending_confirm(app));
}

}  // namespace
}  // namespace quorvel
