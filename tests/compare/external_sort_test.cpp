#include "compare/external_sort.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "compare_fixture.h"
#include "document_fixture.h"
#include "support/run_tool.h"

namespace quorvel {
namespace {

using test::document_of;

struct Sorted {
    IoResult<SortOutcome> result;
    std::string output;
};

Sorted sort_text(const PieceTree& doc, const SortOptions& options, const SortTuning& tuning = {},
                 std::string_view line_break = "\n", const CancelFlag& cancel = {}) {
    std::string out;
    auto r = sort_lines(doc, options, line_break, [&](std::string_view b) -> IoStatus {
        out.append(b);
        return {};
    }, cancel, nullptr, tuning);
    return {std::move(r), std::move(out)};
}

// A sort that gave `want`. A failed sort (a spill disk that filled up, say) shows its error
// instead of passing for a sort that wrote the wrong lines.
testing::AssertionResult sorted_as(const Sorted& s, const std::string& want) {
    if (!s.result) return testing::AssertionFailure() << "the sort failed: " << system_error_text(s.result.error());
    if (s.result->kind != SortOutcome::Kind::Completed) return testing::AssertionFailure() << "the sort was cancelled";
    if (s.output != want) {
        const auto at = std::mismatch(s.output.begin(), s.output.end(), want.begin(), want.end()).first - s.output.begin();
        return testing::AssertionFailure() << "the output (" << s.output.size() << " bytes) differs from the "
                                           << want.size() << " bytes wanted at byte " << at;
    }
    return testing::AssertionSuccess();
}

// Every case must give the same output in memory, with runs, and with several merge passes.
std::vector<std::pair<std::string, SortTuning>> tunings() {
    SortTuning runs, passes;
    runs.budget = 200;
    passes.budget = 60;
    passes.fan_in = 2;
    return {{"in memory", SortTuning{}}, {"runs", runs}, {"merge passes", passes}};
}

SortOptions opts(SortMode mode, bool reverse = false, bool numeric = false, bool ignore_case = false, bool csv = false) {
    return SortOptions{reverse, numeric, ignore_case, csv, mode};
}

TEST(ExternalSort, Table) {
    struct Case {
        const char* name;
        PieceTree doc;
        SortOptions options;
        std::string expected;
        std::uint64_t written;
    } cases[] = {
        {"empty", document_of(""), opts(SortMode::All), "", 0},
        {"empty with csv", document_of(""), opts(SortMode::Count, false, false, false, true), "count,line\n", 0},
        {"byte-order mark only", document_of("\xEF\xBB\xBF", Encoding{3, EncodingKind::Utf8, false}), opts(SortMode::All),
         "\xEF\xBB\xBF", 0},
        {"no final break", document_of("b\na"), opts(SortMode::All), "a\nb\n", 2},
        {"empty lines first", document_of("b\n\na\n"), opts(SortMode::All), "\na\nb\n", 3},
        {"reverse", document_of("a\nc\nb\n"), opts(SortMode::All, true), "c\nb\na\n", 3},
        {"numeric: empty lines after numbers", document_of("\n2\n10\n"), opts(SortMode::All, false, true), "2\n10\n\n", 3},
        {"numeric reverse keeps numbers first", document_of("a\n9\nb\n10\n"), opts(SortMode::All, true, true),
         "10\n9\nb\na\n", 4},
        {"numeric -0 before 0", document_of("0\n-0\n"), opts(SortMode::All, false, true), "-0\n0\n", 2},
        {"numeric equal values by text", document_of("1.0\n1\n"), opts(SortMode::All, false, true), "1\n1.0\n", 2},
        {"numeric forms", document_of("x\n.5\n7.\n12abc\n -3.5\n1.2.3\n+\n"), opts(SortMode::All, false, true),
         " -3.5\n.5\n7.\n12abc\n+\n1.2.3\nx\n", 7},
        {"ignore case keeps input order of equals", document_of("b\nB\na\n"), opts(SortMode::All, false, false, true),
         "a\nb\nB\n", 3},
        {"unique", document_of("b\na\nb\na\n"), opts(SortMode::Unique), "a\nb\n", 2},
        {"unique compares bytes, not the order", document_of("a\nA\na\n"), opts(SortMode::Unique, false, false, true),
         "a\nA\na\n", 3},
        {"count", document_of("apple\npear\napple\nfig\napple\npear\n"), opts(SortMode::Count),
         "3\tapple\n2\tpear\n1\tfig\n", 3},
        {"count as csv", document_of("apple\npear\napple\nfig\napple\npear\n"), opts(SortMode::Count, false, false, false, true),
         "count,line\n3,apple\n2,pear\n1,fig\n", 3},
        {"csv quotes what needs it", document_of("a,b\n x\n"), opts(SortMode::Count, false, false, false, true),
         "count,line\n1,\" x\"\n1,\"a,b\"\n", 2},
        {"count of one distinct line", document_of("z\nz\nz\n"), opts(SortMode::Count), "3\tz\n", 1},
        {"count groups identical lines when ignoring case", document_of("a\nA\na\n"),
         opts(SortMode::Count, false, false, true), "2\ta\n1\tA\n", 2},
        {"UTF-16 by decoded text, written raw", document_of(test::to_utf16le("b\na\n"), test::utf16le()),
         opts(SortMode::All), std::string("\xFF\xFE", 2) + test::to_utf16le("a", false) + "\n" +
                                   test::to_utf16le("b", false) + "\n", 2},
        {"UTF-16 count", document_of(test::to_utf16le("q\nq\n"), test::utf16le()), opts(SortMode::Count),
         std::string("\xFF\xFE", 2) + test::to_utf16le("2\tq", false) + "\n", 1},
    };
    for (const auto& c : cases) {
        for (const auto& [label, tuning] : tunings()) {
            test::SpillPlace place;
            const Sorted s = sort_text(c.doc, c.options, tuning);
            ASSERT_TRUE(s.result.has_value()) << c.name << ", " << label << ": " << s.result.error().message;
            EXPECT_EQ(s.result->kind, SortOutcome::Kind::Completed) << c.name;
            EXPECT_EQ(s.output, c.expected) << c.name << ", " << label;
            EXPECT_EQ(s.result->written, c.written) << c.name << ", " << label;
            EXPECT_TRUE(place.leftovers().empty()) << c.name << ", " << label;
            if (label == "in memory") {
                EXPECT_FALSE(place.touched()) << c.name;
            }
        }
    }
}

TEST(ExternalSort, ManyRunsGoThroughIntermediateMerges) {
    std::string text;
    for (int k = 0; k < 3'000; ++k) text += std::to_string((k * 7'919) % 1'000) + "\n";
    const PieceTree doc = document_of(text);
    for (const SortMode mode : {SortMode::All, SortMode::Unique, SortMode::Count}) {
        test::SpillPlace place;
        const Sorted memory = sort_text(doc, opts(mode));
        SortTuning many;
        many.budget = 256;  // several hundred runs
        const Sorted spilled = sort_text(doc, opts(mode), many);
        ASSERT_TRUE(spilled.result.has_value());
        EXPECT_EQ(spilled.output, memory.output);
        EXPECT_TRUE(place.leftovers().empty());
    }
}

// Runs whose lines share a long start (log times) and differ only past 16 bytes, a line that is
// only the shared start, one shorter, NUL bytes at the end and lines repeated across runs: the
// merge must order and count them exactly as sorting all lines in memory does.
TEST(ExternalSort, RunsOfLinesWithALongSharedStartMergeInByteOrder) {
    std::vector<std::string> lines;
    for (int k = 0; k < 600; ++k) {
        lines.push_back(fmt::format("2026-12-19T10:00:{:02}.{:03}Z worker-{}", (k * 37) % 60, (k * 101) % 7, k % 5));
    }
    const std::string with_nul = "2026-12-19T10:00:07.003Z worker-1" + std::string(1, '\0');
    for (const std::string& odd : {std::string("2026-12-19T10:00:"), std::string("2026-12-19T10:00"),
                                   std::string("2026-12-19T10:00:"), with_nul, with_nul + '\0'}) {
        lines.insert(lines.begin() + static_cast<long>(lines.size() / 3), odd);
    }
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    const PieceTree doc = document_of(text);

    std::vector<std::string> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end());
    std::map<std::string, std::uint64_t> counts;
    for (const auto& l : sorted) ++counts[l];
    std::vector<std::pair<std::string, std::uint64_t>> by_count(counts.begin(), counts.end());
    std::stable_sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string want_all, want_reverse, want_counts;
    for (const auto& l : sorted) want_all += l + "\n";
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) want_reverse += *it + "\n";
    for (const auto& [l, n] : by_count) want_counts += fmt::format("{}\t{}\n", n, l);

    for (const auto& [label, tuning] : tunings()) {
        test::SpillPlace place;
        EXPECT_EQ(sort_text(doc, opts(SortMode::All), tuning).output, want_all) << label;
        EXPECT_EQ(sort_text(doc, opts(SortMode::All, true), tuning).output, want_reverse) << label;
        EXPECT_EQ(sort_text(doc, opts(SortMode::Count), tuning).output, want_counts) << label;
        EXPECT_TRUE(place.leftovers().empty()) << label;
    }
}

// What sorting the lines as strings gives: every line, each once, and the count rows.
struct Expected {
    std::string all;
    std::string unique;
    std::string counts;
};

Expected expected_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    Expected e;
    std::vector<std::pair<std::string, std::uint64_t>> groups;
    for (const auto& l : lines) {
        e.all += l + "\n";
        if (groups.empty() || groups.back().first != l) {
            e.unique += l + "\n";
            groups.emplace_back(l, 0);
        }
        ++groups.back().second;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [l, n] : groups) e.counts += fmt::format("{}\t{}\n", n, l);
    return e;
}

// Log lines over 18 MiB, so that the lines lie in several parts of the mapped file, some of them
// repeated: the same output whether the lines are read where they lie in the file, copied from
// edits among them (a part that spans an edit is not the file's), or spilled in runs.
TEST(ExternalSort, LinesOfTheFileAndOfEditsSortAlike) {
    std::string text;
    std::uint64_t x = 88;
    for (int k = 0; text.size() < (18u << 20); ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::uint64_t r = x >> 20;
        if (r % 7 == 0) {
            text += fmt::format("2026-12-19 10:{:02}:00.000 INFO repeated {}\n", r % 3, r % 11);
        } else {
            text += fmt::format("2026-12-19 10:{:02}:{:02}.{:03} {} [exec-{}] request {} served\n", (r >> 4) % 60,
                                (r >> 10) % 60, k % 1000, (r >> 16) % 2 ? "INFO " : "DEBUG", (r >> 17) % 40, r % 100'000);
        }
    }
    PieceTree edited = document_of(text);
    std::string edited_text = text;
    // A line joined across an edit, lines inserted, and a cut of two lines' worth.
    for (const std::uint64_t at : {std::uint64_t{5u << 20}, std::uint64_t{11u << 20}, std::uint64_t{16u << 20}}) {
        const std::string inserted = "inserted line\n2026-12-19 11:00:00.000 INFO repeated 3\nhalf ";
        edited.replace(at, at + 100, inserted);
        edited_text.replace(static_cast<std::size_t>(at), 100, inserted);
    }
    ASSERT_EQ(edited.len(), edited_text.size());
    SortTuning runs;
    runs.budget = 4u << 20;
    const struct {
        const char* name;
        PieceTree doc;
        std::string text;
    } docs[] = {{"file", document_of(text), text}, {"edited", edited, edited_text}};
    for (const auto& d : docs) {
        const Expected want = expected_of(d.text);
        for (const auto& [label, tuning] : {std::pair<const char*, SortTuning>{"in memory", SortTuning{}}, {"runs", runs}}) {
            test::SpillPlace place;
            const Sorted all = sort_text(d.doc, opts(SortMode::All), tuning);
            ASSERT_TRUE(all.result.has_value()) << d.name << ", " << label;
            EXPECT_TRUE(all.output == want.all) << d.name << ", " << label;
            EXPECT_TRUE(sorted_as(sort_text(d.doc, opts(SortMode::Unique), tuning), want.unique)) << d.name << ", " << label;
            EXPECT_TRUE(sorted_as(sort_text(d.doc, opts(SortMode::Count), tuning), want.counts)) << d.name << ", " << label;
            EXPECT_TRUE(place.leftovers().empty()) << d.name << ", " << label;
        }
    }
}

// The last merge of a count is cut into key ranges, each merged and counted on a thread of its
// own, at bounds sampled from the runs. However the bounds fall (on a line repeated in every run,
// in an input of one line repeated, with more ranges wanted than there are distinct lines),
// whatever the runs hold (references into the file, copied bytes, the output of merge passes)
// and however little memory each range has for its groups, the rows are the same as counting
// every line as strings, and for the other orders the same as counting in memory.
TEST(ExternalSort, CountsCutIntoKeyRangesAgreeWithCountingAsStrings) {
    std::string repeated;  // the bounds are lines that come in every run
    for (int k = 0; k < 6'000; ++k) repeated += fmt::format("key {:03}\n", (k * 7'919) % 37);
    std::string one_line;
    for (int k = 0; k < 4'000; ++k) one_line += "the same line\n";
    std::string two_lines = one_line;
    for (int k = 0; k < 500; ++k) two_lines += "Another line\n";
    std::string log;  // mostly lines seen once, some repeated, an empty one, in time order
    std::uint64_t x = 5;
    for (int k = 0; log.size() < (80u << 10); ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::uint64_t r = x >> 20;
        if (r % 5 == 0) {
            log += fmt::format("2026-12-19 10:00:{:02}.000 INFO repeated {}\n", r % 3, r % 11);
        } else if (r % 97 == 0) {
            log += "\n";
        } else {
            log += fmt::format("2026-12-19 10:{:02}:{:02}.{:03} {} request {}\n", k / 6'000 % 60, k / 100 % 60, k % 1000,
                               r % 2 ? "INFO " : "debug", r % 100'000);
        }
    }
    std::string long_lines;  // lines too long to be taken as bounds among short ones
    for (int k = 0; k < 1'500; ++k) {
        long_lines += k % 3 ? fmt::format("{:04} {}\n", (k * 31) % 400, std::string(300 + k % 7, 'x')) : fmt::format("{:04}\n", k % 50);
    }
    const struct {
        const char* name;
        std::string text;
    } texts[] = {{"bounds on repeated lines", repeated},
                 {"long lines", long_lines},
                 {"one line repeated", one_line},
                 {"two distinct lines", two_lines},
                 {"log", log},
                 {"no final line break", log + "2026-12-19 10:00:00.000 INFO repeated 1"}};
    const auto tuned = [](std::uint64_t budget, std::size_t fan_in, std::size_t ranges) {
        SortTuning t;
        t.budget = budget;
        t.fan_in = fan_in;
        t.merge_ranges = ranges;
        return t;
    };
    // The other orders (runs of copied bytes among them) under two of the tunings.
    const struct {
        const char* name;
        SortTuning tuning;
        bool other_orders;
    } tunings[] = {{"runs, 2 ranges", tuned(16u << 10, 256, 2), false},
                   {"runs, 5 ranges", tuned(16u << 10, 256, 5), true},
                   {"many runs, 8 ranges", tuned(3u << 10, 256, 8), false},
                   {"merge passes, 3 ranges", tuned(3u << 10, 4, 3), true},
                   {"larger runs, 7 ranges", tuned(24u << 10, 256, 7), false}};
    const SortOptions orders[] = {opts(SortMode::Count, true), opts(SortMode::Count, false, false, true),
                                  opts(SortMode::Count, false, true), opts(SortMode::Count, false, false, false, true)};
    for (const auto& t : texts) {
        const PieceTree doc = document_of(t.text);
        // The in-memory rows of the other orders (one run, never cut).
        std::vector<std::string> in_memory;
        for (const SortOptions& order : orders) in_memory.push_back(sort_text(doc, order).output);
        const std::string want = expected_of(t.text).counts;
        for (const auto& tuning : tunings) {
            test::SpillPlace place;
            const Sorted counted = sort_text(doc, opts(SortMode::Count), tuning.tuning);
            ASSERT_TRUE(counted.result.has_value()) << t.name << ", " << tuning.name;
            EXPECT_TRUE(counted.output == want) << t.name << ", " << tuning.name;
            for (std::size_t k = 0; tuning.other_orders && k < std::size(orders); ++k) {
                EXPECT_TRUE(sort_text(doc, orders[k], tuning.tuning).output == in_memory[k])
                    << t.name << ", " << tuning.name << ", order " << k;
            }
            EXPECT_TRUE(place.touched()) << t.name << ", " << tuning.name;
            EXPECT_TRUE(place.leftovers().empty()) << t.name << ", " << tuning.name;
        }
    }
}

// A time-ordered log (lines of one millisecond in any order, the shared start of a run's lines
// narrowing late in the run as the minutes and hours turn, lines that share more than 4 KiB, a
// line that is only a shared start) and random lines, both in the mapped file and spilled under a small memory bound, in
// one merge and in several passes: the same bytes as `LC_ALL=C sort`, `sort -u` and
// `sort | uniq -c`.
TEST(ExternalSort, SpilledRunsOfTheMappedFileAgreeWithSort) {
    for (const char* tool : {"sort", "uniq", "env"}) {
        if (!test::tool_available(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    test::ScratchDir dir("sort-spilled");
    std::uint64_t x = 2026;
    const auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 17;
    };
    std::string log;
    const std::string long_start(5'000, 'x');
    for (std::uint64_t ms = 0; log.size() < (3u << 20); ms += 1 + next() % 3) {
        // The hour turns every 2000 lines or so, inside runs and at their edges.
        const std::uint64_t t = ms * 1800;
        const auto stamp = fmt::format("2026-12-19 {:02}:{:02}:{:02}.{:03}", 8 + t / 3'600'000 % 16, t / 60'000 % 60,
                                       t / 1000 % 60, ms % 1000);
        for (std::uint64_t k = 0, n = 1 + next() % 5; k < n; ++k) {
            const std::uint64_t r = next();
            if (r % 89 == 0) {
                log += stamp + "\n";
            } else {
                log += fmt::format("{} {} [exec-{}] request {} served\n", stamp, r % 3 ? "INFO " : "DEBUG", r % 40,
                                   r % (r % 2 ? 10 : 1'000'000));
            }
        }
    }
    // Lines alike in their first 5000 bytes, in runs of their own.
    for (int k = 0; k < 1'500; ++k) log += long_start + fmt::format("{}\n", next() % 50);
    log += long_start + "\n";
    std::string random;
    while (random.size() < (1u << 20)) {
        const std::uint64_t r = next();
        std::string line(r % 90, ' ');
        for (char& c : line) c = static_cast<char>('!' + next() % 3);
        random += line + "\n";
    }
    SortTuning one_merge, passes;
    one_merge.budget = 16u << 10;
    passes.budget = 16u << 10;
    passes.fan_in = 4;
    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"log", log}, {"random", random}}) {
        const auto path = dir.write(name, text);
        const auto sorted = test::run_tool({"env", "LC_ALL=C", "sort", path.string()});
        const auto unique = test::run_tool({"env", "LC_ALL=C", "sort", "-u", path.string()});
        ASSERT_EQ(sorted.exit_code, 0);
        ASSERT_EQ(unique.exit_code, 0);
        const auto sorted_path = dir.write(std::string(name) + ".sorted", sorted.out);
        const auto counted = test::run_tool({"env", "LC_ALL=C", "uniq", "-c", sorted_path.string()});
        ASSERT_EQ(counted.exit_code, 0);
        // uniq -c's "   count line" rows, most frequent first, equal counts in line order.
        std::vector<std::pair<std::uint64_t, std::string>> rows;
        std::istringstream in(counted.out);
        for (std::string row; std::getline(in, row);) {
            const std::size_t digits = row.find_first_not_of(' ');
            const std::size_t space = row.find(' ', digits);
            rows.emplace_back(std::stoull(row.substr(digits, space - digits)), row.substr(space + 1));
        }
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string want_counts;
        for (const auto& [n, line] : rows) want_counts += fmt::format("{}\t{}\n", n, line);

        const PieceTree doc = document_of(text);
        for (const auto& [label, tuning] : {std::pair<const char*, SortTuning>{"one merge", one_merge}, {"passes", passes}}) {
            test::SpillPlace place;
            EXPECT_TRUE(sorted_as(sort_text(doc, opts(SortMode::All), tuning), sorted.out)) << name << ", " << label;
            EXPECT_TRUE(sorted_as(sort_text(doc, opts(SortMode::Unique), tuning), unique.out)) << name << ", " << label;
            EXPECT_TRUE(sorted_as(sort_text(doc, opts(SortMode::Count), tuning), want_counts)) << name << ", " << label;
            EXPECT_TRUE(place.touched()) << name << ", " << label;
            EXPECT_TRUE(place.leftovers().empty()) << name << ", " << label;
        }
    }
}

// Runs of references long enough to be sorted in several parts, whose references are then made
// in key ranges on several threads and written one range after the other: lines repeated
// thousands of times (cuts between ranges fall among them), empty lines, lines that are a shared
// start of others, and runs whose lines are all the same. The same bytes as sorting the lines as
// strings, forward and reversed, each distinct line once, and counted (also in memory).
TEST(ExternalSort, RunsOfReferencesMadeInKeyRangesAgreeWithSortingAsStrings) {
    std::uint64_t x = 4242;
    const auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 17;
    };
    std::string mixed;
    while (mixed.size() < (7u << 20)) {
        const std::uint64_t r = next();
        switch (r % 6) {
        case 0: mixed += "same line\n"; break;
        case 1: mixed += fmt::format("dup {}\n", r % 7); break;
        case 2: mixed += r % 5 ? "2026-12-19 10:00\n" : "\n"; break;
        default: mixed += fmt::format("2026-12-19 10:00:{:02}.{:03} id {}\n", (r >> 8) % 60, (r >> 14) % 1000, r % 100'000);
        }
    }
    std::string alike;
    for (int k = 0; k < 400'000; ++k) alike += "one and the same line\n";
    SortTuning long_runs;
    long_runs.budget = 4u << 20;  // runs of some 87,000 lines and more: several sorted parts each
    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"mixed", mixed}, {"alike", alike}}) {
        const PieceTree doc = document_of(text);
        const Expected want = expected_of(text);
        // In memory, the sorted parts are cut into key ranges counted at once: a group of
        // identical lines parted by a cut would be counted in two rows.
        EXPECT_TRUE(sort_text(doc, opts(SortMode::Count)).output == want.counts) << name << ", in memory";
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < want.all.size();) {
            const std::size_t end = want.all.find('\n', at);
            lines.push_back(want.all.substr(at, end + 1 - at));
            at = end + 1;
        }
        std::string reversed;
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) reversed += *it;
        test::SpillPlace place;
        const Sorted all = sort_text(doc, opts(SortMode::All), long_runs);
        ASSERT_TRUE(all.result.has_value()) << name << ": " << all.result.error().message;
        EXPECT_TRUE(all.output == want.all) << name;
        EXPECT_TRUE(sorted_as(sort_text(doc, opts(SortMode::All, true), long_runs), reversed)) << name;
        EXPECT_TRUE(sorted_as(sort_text(doc, opts(SortMode::Unique), long_runs), want.unique)) << name;
        const Sorted counted = sort_text(doc, opts(SortMode::Count), long_runs);
        EXPECT_TRUE(counted.output == want.counts) << name << ": " << counted.output.substr(0, 200);
        EXPECT_TRUE(place.touched()) << name;
        EXPECT_TRUE(place.leftovers().empty()) << name;
    }
}

// A file cut short while it is sorted, once its lines were read: the sort fails or writes the
// lines it read; it never reports success over the zeros that stand in for the lost pages.
TEST(ExternalSort, AFileCutShortWhileSortedFailsTheSort) {
    test::ScratchDir dir("sort-cut");
    std::string text;
    for (std::uint64_t k = 0; text.size() < (6u << 20); ++k) text += fmt::format("line {:07} of the file\n", (k * 7'919) % 1'000'003);
    const Expected want = expected_of(text);
    SortTuning runs;
    runs.budget = 1u << 20;
    for (const SortMode mode : {SortMode::All, SortMode::Count}) {
        for (const auto& [label, tuning] : {std::pair<const char*, SortTuning>{"in memory", SortTuning{}}, {"runs", runs}}) {
            const auto path = dir.write("cut.txt", text);
            auto source = open_source(path, false);
            ASSERT_TRUE(source.has_value());
            const PieceTree doc = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {}), Encoding{});
            test::SpillPlace place;
            std::string out;
            bool cut = false;
            auto r = sort_lines(doc, opts(mode), "\n", [&](std::string_view b) -> IoStatus {
                if (!cut) {
                    cut = true;
                    std::filesystem::resize_file(path, 0);
                }
                out.append(b);
                return {};
            }, CancelFlag{}, nullptr, tuning);
            ASSERT_TRUE(cut) << label;
            if (r.has_value()) {
                EXPECT_TRUE(out == (mode == SortMode::All ? want.all : want.counts)) << label;
            }
            EXPECT_TRUE(place.leftovers().empty()) << label;
        }
    }
}

TEST(ExternalSort, CancelAndFullDiskLeaveNoSpillFolder) {
    std::string text;
    for (int k = 0; k < 5'000; ++k) text += std::to_string(k % 777) + "\n";
    const PieceTree doc = document_of(text);
    SortTuning small;
    small.budget = 1'000;
    {
        test::SpillPlace place;
        CancelFlag cancel;
        cancel.set();
        const Sorted s = sort_text(doc, opts(SortMode::All), small, "\n", cancel);
        ASSERT_TRUE(s.result.has_value());
        EXPECT_EQ(s.result->kind, SortOutcome::Kind::Cancelled);
        EXPECT_TRUE(place.leftovers().empty());
    }
    for (const SortMode mode : {SortMode::All, SortMode::Count}) {
        test::SpillPlace place;
        SortTuning full = small;
        full.spill_write_limit = 5'000;
        const Sorted s = sort_text(doc, opts(mode), full);
        ASSERT_FALSE(s.result.has_value());
        EXPECT_EQ(s.result.error().kind, IoErrorKind::StorageFull);
        EXPECT_TRUE(s.output.empty()) << "nothing is written before the runs are merged";
        EXPECT_TRUE(place.leftovers().empty());
    }
    {
        // The count records themselves spill when they exceed the budget.
        test::SpillPlace place;
        std::string distinct;
        for (int k = 0; k < 2'000; ++k) distinct += "line " + std::to_string(k) + "\n";
        const PieceTree d = document_of(distinct + distinct.substr(0, 600));
        const Sorted memory = sort_text(d, opts(SortMode::Count));
        const Sorted spilled = sort_text(d, opts(SortMode::Count), small);
        ASSERT_TRUE(spilled.result.has_value());
        EXPECT_EQ(spilled.output, memory.output);
        EXPECT_TRUE(place.leftovers().empty());
    }
}

TEST(ExternalSort, WriteErrorsEndTheSort) {
    // Enough lines for the output to be written in several pieces; nothing is written after the
    // failed one.
    std::string text;
    for (std::uint64_t k = 0; k < 600'000; ++k) text += std::to_string((k * 7'919) % 600'000) + " of the lines\n";
    const PieceTree doc = document_of(text);
    for (const SortMode mode : {SortMode::All, SortMode::Count}) {
        int writes = 0;
        auto r = sort_lines(doc, opts(mode), "\n", [&](std::string_view) -> IoStatus {
            if (++writes == 2) return io_fail(IoError::from_errno(EPIPE));
            return {};
        }, CancelFlag{}, nullptr);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, IoErrorKind::BrokenPipe);
        EXPECT_EQ(writes, 2);
    }
    auto cli = run_sort_cli(doc, opts(SortMode::All), "\n", [](std::string_view) -> IoStatus {
        return io_fail(IoError::from_errno(EPIPE));
    });
    ASSERT_FALSE(cli.has_value());
    // Command mode shows the system's text with its number.
    EXPECT_EQ(cli.error(), "Broken pipe (os error 32)");
}

// Outside oracles: `LC_ALL=C sort`, `sort -u` and `uniq -c` over random texts, batched into one
// run of each tool by prefixing every line with its text's number (the prefix is the same within
// a text, so the order inside each group is the order of its lines).
TEST(ExternalSort, AgreesWithSortAndUniqOverRandomTexts) {
    for (const char* tool : {"sort", "uniq", "env"}) {
        if (!test::tool_available(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    test::ScratchDir dir("sort-oracle");
    test::SpillPlace place;
    test::PairMaker maker(777);
    constexpr int kTexts = 1'000;
    std::vector<std::string> texts;
    std::string all;
    for (int k = 0; k < kTexts; ++k) {
        std::string t = maker.edit(maker.text(30));
        std::erase(t, '\r');
        texts.push_back(t);
        std::istringstream in(t);
        for (std::string line; std::getline(in, line);) all += fmt::format("{:04}\t{}\n", k, line);
    }
    dir.write("all", all);
    const auto sorted = test::run_tool({"env", "LC_ALL=C", "sort", (dir / "all").string()});
    const auto unique = test::run_tool({"env", "LC_ALL=C", "sort", "-u", (dir / "all").string()});
    ASSERT_EQ(sorted.exit_code, 0);
    ASSERT_EQ(unique.exit_code, 0);
    dir.write("sorted", sorted.out);
    const auto counted = test::run_tool({"env", "LC_ALL=C", "uniq", "-c", (dir / "sorted").string()});
    ASSERT_EQ(counted.exit_code, 0);

    // Expected outputs per text, from the tools' lines.
    std::vector<std::string> want_all(kTexts), want_unique(kTexts);
    std::vector<std::vector<std::pair<std::uint64_t, std::string>>> want_counts(kTexts);
    const auto split = [](const std::string& line) {
        return std::pair<std::size_t, std::string>{std::stoul(line.substr(0, 4)), line.substr(5)};
    };
    std::istringstream s_all(sorted.out), s_unique(unique.out), s_counted(counted.out);
    for (std::string line; std::getline(s_all, line);) {
        auto [k, text] = split(line);
        want_all[k] += text + "\n";
    }
    for (std::string line; std::getline(s_unique, line);) {
        auto [k, text] = split(line);
        want_unique[k] += text + "\n";
    }
    for (std::string line; std::getline(s_counted, line);) {
        const std::size_t digits = line.find_first_not_of(' ');
        const std::size_t space = line.find(' ', digits);
        auto [k, text] = split(line.substr(space + 1));
        want_counts[k].emplace_back(std::stoull(line.substr(digits, space - digits)), text);
    }
    SortTuning spill;
    spill.budget = 150;
    spill.fan_in = 3;
    for (int k = 0; k < kTexts; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        const PieceTree doc = document_of(texts[idx]);
        const SortTuning tuning = k % 10 == 0 ? spill : SortTuning{};
        EXPECT_EQ(sort_text(doc, opts(SortMode::All), tuning).output, want_all[idx]) << "text " << k;
        EXPECT_EQ(sort_text(doc, opts(SortMode::Unique), tuning).output, want_unique[idx]) << "text " << k;
        auto counts = want_counts[idx];
        std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string want_rows;
        for (const auto& [n, text] : counts) want_rows += std::to_string(n) + "\t" + text + "\n";
        ASSERT_EQ(sort_text(doc, opts(SortMode::Count), tuning).output, want_rows) << "text " << k;
    }
    EXPECT_TRUE(place.leftovers().empty());
}

}  // namespace
}  // namespace quorvel
