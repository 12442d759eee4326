/*
 * Tests the table checker in two ways. Random tables are built from raw field texts whose fields
 * and offsets are known by construction, and a plain in-memory reference works out the expected
 * report without parsing; the checker must agree on each path and window. Hand-made texts then pin
 * down exact offsets, messages and the order of rules, and a last test covers the problem limit,
 * publishing, cancelling and read failure.
 */
#include "table/checks.h"

#include <gtest/gtest.h>

#include <map>

#include "table/table_fixture.h"
#include "utf8.h"

namespace quorvel {

// gtest finds this by argument-dependent lookup, so it must stand in the type's own namespace and
// not in the unnamed one below.
void PrintTo(const ProblemRow& p, std::ostream* os) {
    *os << "{" << problem_text(p.problem) << " at " << p.row_start << ".." << p.row_end << "}";
}

namespace {

// A table written from raw field texts (before encoding), with each record's offsets.
struct RawTable {
    std::vector<std::vector<std::string>> rows;
    std::string bytes;
    // Byte offsets in the encoded text; the end leaves out the line break.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // (start, text end)
};

RawTable raw_table(std::mt19937_64& rng, const test::TableForm& form, std::size_t n) {
    // Put in unquoted and unescaped, so some break a rule and others only look odd, such as a
    // padded number or a doubled quote. None holds a comma or a line break, which would change the
    // field count known from the rows.
    static const char* odd[] = {"ab\"c", "\"x\"y", "\"ab\"c\"", "\x01z", "\"q\x02\"", "12a", " 7 ", "\"3\"", "12.5",
                                "\"a\"\"b\"", "\"t\tab\"", "", "-4"};
    RawTable t;
    // Whatever an empty text encodes to stands before the first record, so the first span need not
    // start at 0.
    t.bytes = test::encoded(form.enc, "");
    for (std::size_t r = 0; r < n; ++r) {
        std::vector<std::string> row;
        // About one row in nine gets 1 to 5 fields; the rest have 3, which keeps 3 the most
        // frequent count.
        const std::size_t cols = rng() % 9 == 0 ? 1 + rng() % 5 : 3;
        for (std::size_t c = 0; c < cols; ++c)
            row.push_back(rng() % 3 == 0 ? odd[rng() % std::size(odd)] : quote_field(test::random_cell(rng, form), Dialect{}));
        if (r == n / 2) row[0] = std::string(70'000, 'h');  // a row too long to check
        std::string text;
        for (std::size_t c = 0; c < row.size(); ++c) text += (c ? "," : "") + row[c];
        const std::uint64_t start = t.bytes.size();
        t.bytes += form.enc.encode(text);
        t.spans.emplace_back(start, t.bytes.size());
        t.bytes += form.enc.encode(form.brk);
        t.rows.push_back(std::move(row));
    }
    return t;
}

// The first broken rule wins, in the order quotes, control characters, number.
std::optional<RowProblem> reference_field(const std::string& f, std::size_t col, bool number, bool header_row) {
    if (!f.empty()) {
        if (f.front() == '"') {
            // Quotes inside a quoted field must come in pairs, tested here by an even count:
            // "a""b" has two inside and passes, "ab"c" has one and fails. A lone quote is too
            // short to be closed.
            const std::string inner = f.size() >= 2 ? f.substr(1, f.size() - 2) : "";
            if (f.size() < 2 || f.back() != '"' || std::count(inner.begin(), inner.end(), '"') % 2 != 0)
                return RowProblem{RowProblemKind::StrayQuote, 0, 0, col};
        } else if (f.find('"') != std::string::npos) {
            return RowProblem{RowProblemKind::StrayQuote, 0, 0, col};
        }
    }
    // The cast matters: bytes of 128 and above, as in UTF-8 text, would be negative in a signed
    // char and pass for control characters.
    for (const char c : f)
        if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r') return RowProblem{RowProblemKind::Control, 0, 0, col};
    if (number && !header_row) {
        std::string cell = f;
        if (f.front() == '"') {
            cell = f.substr(1, f.size() - 2);
            // Each pair becomes one quote. The search resumes after the quote that stays, so it is
            // not paired again: four quotes in a row become two, not one.
            for (std::size_t at = cell.find("\"\""); at != std::string::npos; at = cell.find("\"\"", at + 1)) cell.erase(at, 1);
        }
        // An empty or blank cell in a number column is no problem.
        if (!utf8::trim_white_space(cell).empty() && !parse_number_field(cell)) return RowProblem{RowProblemKind::NotNumber, 0, 0, col};
    }
    return std::nullopt;
}

// Mirrors the checker's rules on the known fields. A row gets at most one problem: too long first,
// then a wrong field count, then its first bad field.
TableCheckReport reference_check(const RawTable& t, const test::TableForm& form, const CheckOptions& o) {
    TableCheckReport rep;
    std::map<std::uint64_t, std::size_t> histogram;
    // With a header the first record alone sets the expected count; otherwise the first
    // kExpectedCountRecords records vote.
    for (std::size_t r = 0; r < t.rows.size() && r < (o.header ? 1 : kExpectedCountRecords); ++r) ++histogram[t.rows[r].size()];
    // The map runs from small counts to large, so >= gives a tie to the larger one. Without rows
    // nothing is expected.
    for (const auto& [n, times] : histogram)
        if (!rep.expected || times >= histogram[*rep.expected]) rep.expected = n;
    const std::uint64_t unit = form.enc.unit();
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        ++rep.records;
        std::optional<RowProblem> p;
        const auto [start, text_end] = t.spans[r];
        if (text_end - start > kCheckRowLimit) {
            p = RowProblem{RowProblemKind::Huge, 0, 0, 0};
        } else if (t.rows[r].size() != *rep.expected) {
            p = RowProblem{RowProblemKind::Fields, t.rows[r].size(), *rep.expected, 0};
        } else {
            for (std::size_t c = 0; c < t.rows[r].size() && !p; ++c) {
                const bool number = std::find(o.number_columns.begin(), o.number_columns.end(), c) != o.number_columns.end();
                p = reference_field(t.rows[r][c], c, number, o.header && r == 0);
            }
        }
        const std::uint64_t next = text_end + form.enc.encode(form.brk).size();
        // A bad row's range takes in its line break: a UTF-8 text ending at 100 before CR LF gives
        // a range ending at 102.
        if (p) rep.bad_rows.push_back({*p, start, std::max(text_end + unit, next)});
    }
    return rep;
}

TEST(TableChecks, RandomTablesAgreeWithTheInMemoryReference) {
    // The fixed seed makes the same tables on each run, so a failure can be repeated.
    std::mt19937_64 rng(113);
    for (const test::TableForm& form : test::table_forms()) {
        if (form.enc.cr_only) continue;  // the raw fields carry LF breaks of their own
        const RawTable t = raw_table(rng, form, 400);
        for (const bool header : {false, true}) {
            // Columns 0 and 2 must hold numbers; column 1 may hold anything.
            const CheckOptions options{Dialect{}, header, {0, 2}};
            const TableCheckReport want = reference_check(t, form, options);
            test::for_each_table_path(t.bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                SCOPED_TRACE(std::string(form.name) + (header ? " header" : ""));
                const auto got = validate_table(tree, options, CancelFlag(), nullptr, window);
                // A failed ASSERT leaves only this lambda, so the remaining paths and windows
                // still run.
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(got->expected, want.expected);
                EXPECT_EQ(got->records, want.records);
                EXPECT_EQ(got->bad_rows, want.bad_rows);
                EXPECT_FALSE(got->truncated);
            });
        }
    }
}

TEST(TableChecks, EdgeCases) {
    const auto check = [](const std::string& text, CheckOptions o = {Dialect{}, true, {}}) {
        test::Texts texts(text, test::kUtf8);
        return *validate_table(texts.all.front().second, o, CancelFlag());
    };
    // The header ends at 6, and the row of four fields runs from there to 14 with its break. The
    // empty line is a record with one field, 14 to 15.
    auto r = check("a,b,c\n1,2,3,4\n\n1,2,3\n");
    EXPECT_EQ(r.expected, 3u);
    EXPECT_EQ(r.records, 4u);
    EXPECT_EQ(r.bad_rows, (std::vector<ProblemRow>{{{RowProblemKind::Fields, 4, 3, 0}, 6, 14},
                                                   {{RowProblemKind::Fields, 1, 3, 0}, 14, 15}}));
    EXPECT_EQ(problem_text(r.bad_rows[0].problem), "4 fields instead of 3");
    // The last field opens a quote that runs to the end of the document.
    r = check("a,b\n1,\"open\n2,3");
    ASSERT_EQ(r.bad_rows.size(), 1u);
    // The open quote swallows the break and the last line, so two records remain, and the second
    // still has two fields. It ends at 15 with the document, which has no final break. Columns
    // count from 0 here and from 1 in the message.
    EXPECT_EQ(r.bad_rows[0], (ProblemRow{{RowProblemKind::Unclosed, 0, 0, 1}, 4, 15}));
    EXPECT_EQ(problem_text(r.bad_rows[0].problem), "column 2: a quote that is never closed");
    r = check("a,b\n\"ok\"\"\",\"x\"y\nq,w\"e\n\"\x01\",z\n\"l\nf\",\"t\tb\"\n");
    // The doubled quote in "ok""" is fine; the first bad row fails on the y after a closing quote.
    // The last row passes, since a break and a tab are allowed inside quotes.
    EXPECT_EQ(r.bad_rows, (std::vector<ProblemRow>{{{RowProblemKind::StrayQuote, 0, 0, 1}, 4, 16},
                                                   {{RowProblemKind::StrayQuote, 0, 0, 1}, 16, 22},
                                                   {{RowProblemKind::Control, 0, 0, 0}, 22, 28}}));
    r = check("n,m\n12.5,1\n 7 ,1\n\"3\",1\n,1\n12a,1\n", {Dialect{}, true, {0}});
    // Decimal, padded, quoted and empty cells all pass; only 12a, starting at 26, is reported.
    EXPECT_EQ(r.bad_rows, (std::vector<ProblemRow>{{{RowProblemKind::NotNumber, 0, 0, 0}, 26, 32}}));
    EXPECT_EQ(problem_text(r.bad_rows[0].problem), "column 1: not a number");
    // 65,536 bytes are checked, 65,537 are not.
    r = check("a\n" + std::string(65'536, 'x') + "\n" + std::string(65'537, 'y'));
    // The header and the longest allowed row with its break take 2 + 65,537 bytes, so the huge row
    // starts at 65,539.
    EXPECT_EQ(r.bad_rows, (std::vector<ProblemRow>{{{RowProblemKind::Huge, 0, 0, 0}, 65'539, 131'076}}));
    // One problem per row: the field count first, then the first bad field.
    r = check("a,b,c,d\nx\"\n1,2\"\",3,4\"\"\n");
    // The row x" also has a stray quote, but its count of 1 instead of 4 is reported. In the next
    // row columns 1 and 3 are both bad and only column 1 is named; doubled quotes do not help in
    // an unquoted field.
    EXPECT_EQ(r.bad_rows, (std::vector<ProblemRow>{{{RowProblemKind::Fields, 1, 4, 0}, 8, 11},
                                                   {{RowProblemKind::StrayQuote, 0, 0, 1}, 11, 23}}));
    EXPECT_EQ(check("").records, 0u);
    EXPECT_EQ(check("").expected, std::nullopt);
    // Without a header the most frequent count wins, ties to the larger.
    std::string fives;
    for (int i = 0; i < 10; ++i) fives += "1,2,3,4,5\n";
    EXPECT_EQ(check(fives + "1,2,3,4,5,6\n", {Dialect{}, false, {}}).expected, 5u);
    // With a header the first row alone would decide, and the answer would be 5.
    EXPECT_EQ(check("1,2,3,4,5\n1,2,3,4,5,6\n", {Dialect{}, false, {}}).expected, 6u);
}

TEST(TableChecks, TruncationPublishingCancelAndReadFailure) {
    std::string many = "a,b\n";
    for (std::size_t i = 0; i < kCheckProblemLimit + 5; ++i) many += "x\n";
    test::SourceKinds kinds(many);
    const PieceTree tree = test::tree_over(kinds.cases().front().source, test::kUtf8);
    TableCheckReport report;
    // The scan is called directly here, so the expected count is set by hand from the two header
    // fields.
    report.expected = 2;
    bool failed = false;
    CheckPublisher publisher;
    // With no interval, publishing is not held back by time, so even a quick scan must ask for a
    // repaint.
    publisher.interval = std::chrono::steady_clock::duration::zero();
    int repaints = 0;
    publisher.repaint = [&] { ++repaints; };
    EXPECT_EQ(table_problems_scan(tree, {Dialect{}, true, {}}, CancelFlag(), nullptr, report, failed, &publisher),
              WalkOutcome::Done);
    EXPECT_TRUE(report.truncated);
    EXPECT_EQ(report.bad_rows.size(), kCheckProblemLimit);
    // The list stops at the limit but counting goes on: limit + 5 bad rows and the header.
    EXPECT_EQ(report.records, kCheckProblemLimit + 6);
    EXPECT_EQ(publisher.slot.get().size(), kCheckProblemLimit);
    EXPECT_GT(repaints, 0);

    CancelFlag cancel;
    // Set before the check starts, so the result must be a cancellation and not a report.
    cancel.set();
    EXPECT_EQ(validate_table(tree, {Dialect{}, true, {}}, cancel).error().kind, CheckFailureKind::Cancelled);
    test::FailingText failing(many, test::kUtf8, 1'000'000);
    const auto bad = validate_table(failing.text, {Dialect{}, true, {}}, CancelFlag());
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "Could not read the document");
}

}  // namespace
}  // namespace quorvel
