/*
 * Runs the two line filters over small, random and large documents and compares what they keep.
 * filter_panel_scan pushes the starts of kept lines into a FilterSink, which publishes them in
 * batches to a callback, while filtered_lines_scan copies the kept bytes through a
 * KeptBytesWriter. Both take a matcher, a scope (a table column or whole lines, a byte range,
 * context, invert) and a cancel flag, and answer with a SearchStatus. Results of the sink are read
 * after finish. The expected lines come from hand-made cases, a reference built in the test, and
 * Python's csv module.
 */
#include "table/filter_scans.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/filter_fixture.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

using test::encoded;
using test::plain;

// The kept lines a panel scan published, with their flags.
struct Published {
    // Starts and flags grow batch by batch and stay in step where flags are recorded at all; a
    // scan without context leaves flags empty.
    std::vector<std::uint64_t> starts;
    std::vector<std::uint8_t> flags;
    // A running total that the newest batch replaces, as it does the summary.
    std::uint64_t matches = 0;
    FilterSummary summary;
    int batches = 0;
};

// The callback keeps a reference to p, so p has to live as long as the sink that calls it.
FilterPublish collect(Published& p) {
    return [&p](const FilterBatch& b) {
        p.starts.insert(p.starts.end(), b.starts.begin(), b.starts.end());
        p.flags.insert(p.flags.end(), b.flags.begin(), b.flags.end());
        // Assigned, not added: the batch carries the count for the whole scan so far, and adding
        // would count earlier batches again.
        p.matches = b.matches;
        p.summary = b.summary;
        ++p.batches;
    };
}

// The start offsets of every line of an 8-bit or UTF-8 text with LF breaks.
std::vector<std::uint64_t> line_starts(const std::string& text, std::uint64_t from = 0) {
    // The first line is there even for an empty text. A break that ends the text starts no further
    // line.
    std::vector<std::uint64_t> out{from};
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == '\n' && i + 1 < text.size()) out.push_back(i + 1);
    return out;
}

// Lines are numbered from 1, and a number outside 1 to n for either match leaves it out. The words
// "hit " and "line " differ in length, so offsets have to be computed, not multiplied.
std::string numbered_lines(int n, int match_a, int match_b) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += (i == match_a || i == match_b ? "hit " : "line ") + std::to_string(i) + "\n";
    return text;
}

struct PanelRun {
    SearchStatus status;
    Published published;
    FilterScope scope;
};

// One complete panel scan: compile the pattern for the text's encoding, scan into a sink, finish
// it, and return what was published together with the scope.
PanelRun panel_run(const PieceTree& text, const std::string& pattern, FilterScope scope,
                   const FilterTools& tools = {}, const CancelFlag& cancel = CancelFlag(),
                   std::vector<LineCondition> terms = {}) {
    PanelRun r;
    const Matcher m = test::compile(plain(pattern), text.encoding());
    FilterSink sink(text, scope, nullptr, collect(r.published));
    r.status = filter_panel_scan(text, m, scope, terms, cancel, nullptr, sink, tools);
    sink.finish();
    // Taken after the scan because the scan may change the scope: it clears whole_entries when it
    // cannot apply it.
    r.scope = scope;
    return r;
}

TEST(FilterPanelScan, ContextLinesAreFlaggedAndKeptOnce) {
    const auto starts = [](const std::string& text, std::initializer_list<int> lines) {
        const auto all = line_starts(text);
        std::vector<std::uint64_t> out;
        // Cases name lines from 1, the list of starts counts from 0.
        for (const int l : lines) out.push_back(all[static_cast<std::size_t>(l - 1)]);
        return out;
    };
    struct Case {
        const char* name;
        int a, b;
        FilterScope scope;
        std::initializer_list<int> kept;
        std::vector<std::uint8_t> flags;
        std::uint64_t matches;
    };
    const Case cases[] = {
        {"two lines of context around 10 and 12", 10, 12, {std::nullopt, std::nullopt, 2, 2, false, false},
         {8, 9, 10, 11, 12, 13, 14}, {1, 1, 0, 1, 0, 1, 1}, 2},
        {"a gap between groups", 3, 10, {std::nullopt, std::nullopt, 1, 1, false, false},
         {2, 3, 4, 9, 10, 11}, {1, 0, 1, 3, 0, 1}, 2},
        {"no context records no flags", 10, 12, {}, {10, 12}, {}, 2},
        {"inverted ignores context", 2, 3, {std::nullopt, std::nullopt, 1, 1, true, false}, {1, 4, 5}, {}, 3},
        {"a byte range", 2, 9, {std::nullopt, FilterRange{20, 60}, 3, 3, false, false}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text length hangs on the case's name: one that starts with i gets 5 lines, the
        // others 20. Renaming a case can change its text.
        const std::string text = numbered_lines(c.name[0] == 'i' ? 5 : 20, c.a, c.b);
        test::TextKinds texts(text, test::kUtf8);
        for (const auto& [name, tree] : texts.cases()) {
            SCOPED_TRACE(name);
            const PanelRun r = panel_run(tree, "hit", c.scope);
            EXPECT_EQ(r.status, SearchStatus::Done);
            if (c.scope.range) {
                // Every kept line starts inside the range and no context line lies outside it.
                for (const auto s : r.published.starts) {
                    EXPECT_GE(s, c.scope.range->start);
                    EXPECT_LT(s, c.scope.range->end);
                }
                // Without this an empty result would pass, since the loop above would check
                // nothing.
                EXPECT_FALSE(r.published.starts.empty());
                continue;
            }
            EXPECT_EQ(r.published.starts, starts(text, c.kept));
            EXPECT_EQ(r.published.flags, c.flags);
            EXPECT_EQ(r.published.matches, c.matches);
        }
    }
}

TEST(FilterPanelScan, WholeEntriesNeedATimestampInTheFirstLinesAndNoInvert) {
    FilterTools tools;
    tools.has_timestamp = test::digit_head;
    std::string untimed;
    // 200 lines of two bytes fill the stretch that is searched for a timestamp. The timed line
    // after them comes too late, so the hit at byte 400 + 7 is kept alone.
    for (int i = 0; i < 200; ++i) untimed += "x\n";
    struct Case {
        const char* name;
        std::string text;
        bool invert;
        bool whole_entries_after;
        std::vector<std::uint64_t> kept;
    };
    const std::string timed = "1 head\nhit\ncontinued\n2 next\n";
    // The lines start at 0, 7, 11 and 21. The hit at 7 belongs to the entry opened at 0, which
    // runs until the next timed line at 21, so 0, 7 and 11 are kept.
    const Case cases[] = {
        {"an entry head above the match", timed, false, true, {0, 7, 11}},
        {"inverted runs without entries", timed, true, false, {0, 11, 21}},
        {"no timestamp in the first 200 lines", untimed + "1 head\nhit\nmore\n", false, false, {407}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TextKinds texts(c.text, test::kUtf8);
        const PanelRun r = panel_run(texts.reference(), "hit", {std::nullopt, std::nullopt, 0, 0, c.invert, true}, tools);
        EXPECT_EQ(r.status, SearchStatus::Done);
        // The returned scope tells the caller whether whole entries were really used.
        EXPECT_EQ(r.scope.whole_entries, c.whole_entries_after);
        EXPECT_EQ(r.published.starts, c.kept);
    }
}

TEST(FilterPanelScan, LinesStartAfterTheByteOrderMark) {
    for (const Encoding& enc : {test::kUtf8Bom, test::kLe}) {
        test::TextKinds texts(encoded(enc, "a\nhit\nb\n"), enc);
        const std::uint64_t u = enc.unit();
        const PanelRun r = panel_run(texts.reference(), "hit", {std::nullopt, std::nullopt, 0, 0, true, false});
        EXPECT_EQ(r.status, SearchStatus::Done);
        // Inverted, lines a and b remain. "a\n" and "hit\n" take 2 + 4 code units, so b starts 6
        // units after the content begins, each unit counted in its bytes.
        EXPECT_EQ(r.published.starts, (std::vector<std::uint64_t>{enc.content_start, enc.content_start + 6 * u}));
    }
}

// A mapped document: a range one byte short of 64 MiB is searched on the caller's thread, one of
// 64 MiB in parallel (when two or more search threads are allowed); both keep the same lines.
TEST(FilterPanelScan, LargeRangesOnMappedFilesKeepTheSameLinesInParallel) {
    const std::uint64_t min = SearchLimits{}.parallel_min;
    std::string text;
    std::vector<std::uint64_t> hits;
    std::uint64_t lines = 0;
    // Runs past the threshold by at least 4096 bytes, so the full length is a third range end,
    // distinct from the two at the border.
    for (std::uint64_t i = 0; text.size() < min + 4096; ++i, ++lines) {
        // Noted before the row is appended, when the text's length is still the start of that row.
        if (i % 997 == 0) hits.push_back(text.size());
        text += (i % 997 == 0 ? "hit " : "row ") + std::to_string(i) + " of a table that fills the file\n";
    }
    test::ScratchDir dir("filter-scans-parallel");
    const auto path = dir.write("big.txt", text);
    // The bytes are on disk now, so the copy of more than 64 MiB is released before the file is
    // opened.
    text.clear();
    text.shrink_to_fit();
    auto source = open_source(path, false);
    ASSERT_TRUE(source.has_value());
    const PieceTree tree = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), test::kUtf8).snapshot();
    // Four threads are allowed in both calls, so the length of the range alone decides.
    EXPECT_FALSE(parallel_search_applies(tree, 0, min - 1, 4));
    EXPECT_TRUE(parallel_search_applies(tree, 0, min, 4));
    for (const std::uint64_t end : {min - 1, min, tree.len()}) {
        SCOPED_TRACE("range end " + std::to_string(end));
        std::vector<std::uint64_t> expected;
        for (const auto h : hits)
            if (h < end) expected.push_back(h);
        const PanelRun r = panel_run(tree, "hit", {std::nullopt, FilterRange{0, end}, 0, 0, false, false});
        EXPECT_EQ(r.status, SearchStatus::Done);
        // Compares order as well as content: pieces searched in parallel must come out in document
        // order, without losses or repeats where they meet.
        EXPECT_EQ(r.published.starts, expected);
    }
    const PanelRun inverted = panel_run(tree, "hit", {std::nullopt, std::nullopt, 0, 0, true, false});
    EXPECT_EQ(inverted.status, SearchStatus::Done);
    // A count is enough here: each generated row is one line and either holds the pattern or does
    // not.
    EXPECT_EQ(inverted.published.starts.size(), lines - hits.size());
}

TEST(FilterPanelScan, SinkHoldsFiveMillionLinesAndSummarises) {
    Published p;
    // An empty text will do, as lines are pushed by hand and there is no summary matcher to read
    // them.
    FilterSink sink(PieceTree(), FilterScope{}, nullptr, collect(p));
    std::uint64_t accepted = 0;
    while (sink.push_line(accepted, accepted + 1, false)) ++accepted;
    sink.finish();
    // The push that returns false is not counted, so the sink takes exactly the cap and refuses
    // the next line.
    EXPECT_EQ(accepted, kFilterSinkCap);
    EXPECT_TRUE(sink.capped());
    EXPECT_EQ(p.starts.size(), kFilterSinkCap);
    EXPECT_EQ(p.matches, kFilterSinkCap);
    // Lines have to be published along the way, not in one batch at the end.
    EXPECT_GE(p.batches, static_cast<int>(kFilterSinkCap / kFilterBatchRoom));

    // The summary: error lines of the summary matcher and the first and last timestamp.
    const std::string log =
        "2024-03-01 10:00:00 INFO start\nno time ERROR here\n2024-03-01 10:05:00 ERROR disk\n2024-03-01 11:00:00 INFO end\n";
    test::TextKinds texts(log, test::kUtf8);
    Published s;
    FilterScope scope;
    // Two matchers take part: the one given to the sink counts error lines for the summary, the
    // one given to the scan decides which lines are kept.
    FilterSink summary(texts.reference(), scope,
                       std::make_shared<const Matcher>(test::compile(plain("ERROR"), test::kUtf8)), collect(s));
    const Matcher all = test::compile(test::regex("."), test::kUtf8);
    EXPECT_EQ(filter_panel_scan(texts.reference(), all, scope, {}, CancelFlag(), nullptr, summary), SearchStatus::Done);
    summary.finish();
    EXPECT_EQ(s.starts.size(), 4u);
    // Both ERROR lines count, also the one without a timestamp.
    EXPECT_EQ(s.summary.error_lines, 2u);
    ASSERT_TRUE(s.summary.first_time.present());
    // From 10:00 to 11:00 is 3,600 seconds. The line without a time must neither stop nor reset
    // the search for the last one.
    EXPECT_EQ(s.summary.last_time.ms - s.summary.first_time.ms, 3'600'000);
}

// Table-column mode against a reference over random tables: a record is kept when its raw field
// (quotes included) holds the pattern, differently from invert; all its lines are kept.
TEST(FilteredLinesScan, TableColumnAgreesWithAReferenceOverRandomTables) {
    // A fixed seed repeats the same engine output on each run, so the form and round in the trace
    // are enough to find a failing table again.
    std::mt19937_64 rng(123);
    for (const test::TableForm& form : test::table_forms()) {
        const std::string form_name = form.name;
        if (form_name == "cr-only") continue;  // the reference splits lines at LF
        for (int round = 0; round < 8; ++round) {
            const Dialect d;
            const test::Cells rows = test::random_table(rng, form, 1 + rng() % 30, 4);
            const bool final_break = rng() % 2;
            const std::string bytes = test::table_bytes(form, d, rows, final_break);
            const std::uint64_t column = rng() % 3;
            const bool invert = rng() % 2;
            std::string expected;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // A row too short for the column counts as not holding the pattern, so it is kept
                // just when the filter is inverted.
                const bool has = column < rows[r].size() && quote_field(rows[r][column], d).find('a') != std::string::npos;
                if (has == invert) continue;
                std::string record;
                // Rebuilds the record from its quoted fields, because the filter copies raw bytes
                // and does not quote anew.
                for (std::size_t c = 0; c < rows[r].size(); ++c) {
                    if (c > 0) record += ',';
                    record += quote_field(rows[r][c], d);
                }
                // The last record has a break only if the table ended with one; the filter must
                // not add one.
                if (r + 1 < rows.size() || final_break) record += form.brk;
                expected += record;
            }
            SCOPED_TRACE(form_name + " round " + std::to_string(round));
            test::TextKinds texts(bytes, form.enc);
            for (const auto& [name, tree] : texts.cases()) {
                SCOPED_TRACE(name);
                std::string kept;
                // The last argument is the most the copy may hold, 1 MiB here, far above these
                // small tables.
                KeptBytesWriter out(tree, KeptLineOptions{0, 0, invert, false}, kept, 1 << 20);
                FilterScope scope{FilterColumn{d, column}, std::nullopt, 0, 0, invert, false};
                FilterTools tools;
                // A block this small puts block borders inside tables of up to 30 rows, where a
                // record could be lost or taken twice.
                tools.record_block = 5;
                const Matcher m = test::compile(plain("a"), form.enc);
                EXPECT_EQ(filtered_lines_scan(tree, m, scope, {}, CancelFlag(), nullptr, out, tools), SearchStatus::Done);
                // The expected text is built as UTF-8 and encoded here, since the kept bytes stay
                // in the document's own encoding.
                EXPECT_EQ(kept, form.enc.encode(expected));
            }
        }
    }
}

// Python's csv module as the outside reader: the rows it reads from our kept lines are the rows it
// keeps itself from the whole table.
TEST(FilteredLinesScan, TableColumnAgreesWithPythonCsv) {
    if (!test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    // Per group of arguments (table, kept lines, column, invert): the rows Python keeps from the
    // table, then the rows it reads from our kept lines, each as one JSON line.
    const std::string script =
        "import csv, json, sys\n"
        "def rows(path):\n"
        "    with open(path, newline='', encoding='utf-8') as f:\n"
        "        return [r for r in csv.reader(f)]\n"
        "a = sys.argv[1:]\n"
        "for i in range(0, len(a), 4):\n"
        "    col, inv = int(a[i + 2]), a[i + 3] == '1'\n"
        "    kept = [r for r in rows(a[i]) if (col < len(r) and 'a' in r[col]) != inv]\n"
        "    print(json.dumps([r for r in kept if r]))\n"
        "    print(json.dumps([r for r in rows(a[i + 1]) if r]))\n";
    test::ScratchDir dir("filter-scans-python");
    std::mt19937_64 rng(7);
    std::vector<std::string> argv = {"python3", "-c", script};
    int runs = 0;
    for (const test::TableForm& form : test::table_forms()) {
        const std::string form_name = form.name;
        // The script opens its files as UTF-8, and the test confines itself to these two forms.
        if (form_name != "lf" && form_name != "crlf") continue;
        for (int round = 0; round < 10; ++round) {
            const test::Cells rows = test::random_table(rng, form, 5 + rng() % 40, 5);
            const std::string bytes = test::table_bytes(form, Dialect{}, rows, rng() % 2);
            const std::uint64_t column = rng() % 4;
            const bool invert = rng() % 2;
            test::TextKinds texts(bytes, form.enc);
            std::string kept;
            KeptBytesWriter out(texts.reference(), KeptLineOptions{0, 0, invert, false}, kept, 1 << 20);
            FilterScope scope{FilterColumn{Dialect{}, column}, std::nullopt, 0, 0, invert, false};
            const Matcher m = test::compile(plain("a"), form.enc);
            // No tools are passed, so unlike the reference test above this one runs with the
            // default block size.
            ASSERT_EQ(filtered_lines_scan(texts.reference(), m, scope, {}, CancelFlag(), nullptr, out),
                      SearchStatus::Done);
            const std::string name = std::to_string(runs++);
            // These four arguments must stay in the order in which the script steps through them:
            // table, kept lines, column, invert.
            argv.push_back(dir.write(name + ".csv", bytes).string());
            argv.push_back(dir.write(name + ".kept.csv", kept).string());
            argv.push_back(std::to_string(column));
            argv.push_back(invert ? "1" : "0");
        }
    }
    // One start of Python handles all tables; hence the arguments are gathered first.
    const test::ToolRun python = test::run_tool(argv);
    ASSERT_EQ(python.exit_code, 0);
    std::vector<std::string> lines;
    for (std::size_t p = 0; p < python.out.size();) {
        // If the last line had no break, find gives npos: substr then takes the rest and the next
        // step ends the loop.
        const std::size_t lf = python.out.find('\n', p);
        lines.push_back(python.out.substr(p, lf - p));
        p = lf == std::string::npos ? python.out.size() : lf + 1;
    }
    // Two lines per table, checked first because the loop below indexes by table number.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * runs));
    // The even line holds the rows Python chose from the table, the odd one the rows it read from
    // the kept lines. Empty rows are left out of both.
    for (int r = 0; r < runs; ++r) EXPECT_EQ(lines[2 * r + 1], lines[2 * r]) << "table " << r;
}

TEST(FilteredLinesScan, TableColumnCases) {
    const Dialect d;
    struct Case {
        const char* name;
        std::string table;
        std::uint64_t column;
        bool invert;
        std::string expected;
    };
    // In the first case the pattern stands on the record's second line, yet all three lines are
    // kept, because the unit is the record and not the line. Row b has no column 1 and so passes
    // the inverted filter.
    const Case cases[] = {
        {"multi-line quoted record keeps all its lines", "k,v\n1,\"x\nhit\ny\"\n2,no\n", 1, false, "1,\"x\nhit\ny\"\n"},
        {"invert keeps rows without the column", "a,hit\nb\nc,d\n", 1, true, "b\nc,d\n"},
        {"the match must lie in the column", "hit,a\nb,hit\n", 1, false, "b,hit\n"},
        {"crlf records", "x,hit\r\ny,z\r\n", 1, false, "x,hit\r\n"},
        {"the sep= line is before the data", "sep=,\nhit,1\n", 0, false, "hit,1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialect dialect = d;
        // "sep=,\n" is six bytes, so the data begins at offset 6 and the hint line is never tested
        // or copied.
        if (c.table.starts_with("sep=")) dialect.start = 6;
        test::TextKinds texts(c.table, test::kUtf8);
        for (const auto& [name, tree] : texts.cases()) {
            SCOPED_TRACE(name);
            std::string kept;
            KeptBytesWriter out(tree, KeptLineOptions{0, 0, c.invert, false}, kept, 1 << 20);
            FilterScope scope{FilterColumn{dialect, c.column}, std::nullopt, 0, 0, c.invert, false};
            const Matcher m = test::compile(plain("hit"), test::kUtf8);
            EXPECT_EQ(filtered_lines_scan(tree, m, scope, {}, CancelFlag(), nullptr, out), SearchStatus::Done);
            EXPECT_EQ(kept, c.expected);
        }
    }
}

TEST(FilteredLinesScan, FailuresGiveTheirStatus) {
    std::string text;
    // About 38,000 bytes, so the failure placed at byte 20,000 falls inside the text, after many
    // rows have matched.
    for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i) + ",hit\n";
    const Matcher m = test::compile(plain("hit"), test::kUtf8);
    // Whole lines and a table column both have to report each failure in the same way; column 1 is
    // the one that holds "hit".
    for (const bool column : {false, true}) {
        SCOPED_TRACE(column ? "table column" : "lines");
        const std::optional<FilterColumn> target =
            column ? std::optional<FilterColumn>(FilterColumn{Dialect{}, 1}) : std::nullopt;
        {
            test::FailingText failing(text, test::kUtf8, 20'000);
            std::string kept;
            // The limit is larger than the whole text, so the read failure is what ends the scan,
            // not a full buffer.
            KeptBytesWriter out(failing.text, {}, kept, 1 << 24);
            FilterScope scope{target, std::nullopt, 0, 0, false, false};
            EXPECT_EQ(filtered_lines_scan(failing.text, m, scope, {}, CancelFlag(), nullptr, out),
                      SearchStatus::ReadFailed);
        }
        test::TextKinds texts(text, test::kUtf8);
        {
            CancelFlag cancel;
            // Set before the scan starts, so the outcome does not depend on timing.
            cancel.set();
            std::string kept;
            KeptBytesWriter out(texts.reference(), {}, kept, 1 << 24);
            FilterScope scope{target, std::nullopt, 0, 0, false, false};
            EXPECT_EQ(filtered_lines_scan(texts.reference(), m, scope, {}, cancel, nullptr, out),
                      SearchStatus::Cancelled);
        }
        {
            // A writer that fails stops the scan with its error kept.
            KeptBytesWriter out(texts.reference(), {},
                                [](std::string_view) -> IoStatus { return io_fail(IoError::from_errno(ENOSPC)); });
            FilterScope scope{target, std::nullopt, 0, 0, false, false};
            // The status says just that the output ended the scan; the reason has to be read from
            // out.error.
            EXPECT_EQ(filtered_lines_scan(texts.reference(), m, scope, {}, CancelFlag(), nullptr, out),
                      SearchStatus::Stopped);
            ASSERT_TRUE(out.error.has_value());
            EXPECT_EQ(out.error->os_code, ENOSPC);
        }
        {
            // So does a copy that outgrows its buffer.
            std::string kept;
            // 100 bytes are far less than the matching rows, as every row holds "hit".
            KeptBytesWriter out(texts.reference(), {}, kept, 100);
            FilterScope scope{target, std::nullopt, 0, 0, false, false};
            EXPECT_EQ(filtered_lines_scan(texts.reference(), m, scope, {}, CancelFlag(), nullptr, out),
                      SearchStatus::Stopped);
            ASSERT_TRUE(out.error.has_value());
            EXPECT_TRUE(is_collect_limit_error(*out.error));
            // Stopping must not leave more than the limit in the buffer.
            EXPECT_LE(kept.size(), 100u);
        }
        {
            // Terms narrow the kept lines.
            Published p;
            FilterScope scope{target, std::nullopt, 0, 0, false, false};
            FilterSink sink(texts.reference(), scope, nullptr, collect(p));
            // "hit" is in every row, so the term alone decides the count. It is tested on the
            // whole line and not on the filtered column: "row 29" stands in column 0 while the
            // column filter looks at column 1.
            EXPECT_EQ(filter_panel_scan(texts.reference(), m, scope, {test::condition(plain("row 29"), test::kUtf8)},
                                        CancelFlag(), nullptr, sink),
                      SearchStatus::Done);
            sink.finish();
            EXPECT_EQ(p.starts.size(), 111u);  // row 29 and rows 290 to 299 and 2900 to 2999
        }
    }
}

}  // namespace
}  // namespace quorvel
