#include "log/merge.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/log_docs.h"
#include "log/timestamp.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using test::log_encodings;
using test::LogDoc;

// Inputs over real files; the documents stay alive with the inputs.
struct Inputs {
    std::vector<std::unique_ptr<LogDoc>> docs;
    std::vector<MergeInput> inputs;

    void add(const std::string& label, const std::string& text, const test::LogEncoding& e = log_encodings()[0]) {
        docs.push_back(std::make_unique<LogDoc>(text, e));
        inputs.push_back({label, docs.back()->first()});
    }
};

struct Merged {
    MergeOutcome outcome;
    std::string text;
};

Merged run(const Inputs& in, const CancelFlag& cancel = CancelFlag()) {
    Merged m;
    ByteSink sink = [&](std::string_view bytes) -> IoStatus {
        m.text.append(bytes);
        return {};
    };
    m.outcome = merge_logs(in.inputs, sink, cancel);
    return m;
}

// The text parts of the merged lines, without the prefixes.
std::vector<std::string> bodies(const std::string& merged) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < merged.size()) {
        std::size_t end = merged.find('\n', pos);
        std::string line = merged.substr(pos, end - pos);
        std::size_t bar = line.find(" \u2502 ");
        out.push_back(line.substr(bar + 5));
        pos = end + 1;
    }
    return out;
}

TEST(MergeLogs, TwoLogsWithAStackTrace) {
    Inputs in;
    in.add("merge-a.log", "2024-05-01 10:00:00 a1\n2024-05-01 10:00:02 a2\n  at x()\n");
    in.add("merge-b.log", "2024-05-01 10:00:01 b1\n2024-05-01 10:00:03 b2\n");
    Merged m = run(in);
    ASSERT_EQ(m.outcome.kind, MergeOutcome::Kind::Done);
    EXPECT_EQ(m.text,
              "merge-a.log \u2502 2024-05-01 10:00:00 a1\n"
              "merge-b.log \u2502 2024-05-01 10:00:01 b1\n"
              "merge-a.log \u2502 2024-05-01 10:00:02 a2\n"
              "merge-a.log \u2502   at x()\n"
              "merge-b.log \u2502 2024-05-01 10:00:03 b2\n");
    EXPECT_EQ(m.outcome.done.lines, 5u);
    EXPECT_EQ(m.outcome.done.bytes, 181u);
    EXPECT_EQ(m.text.size(), 181u);
    EXPECT_EQ(m.outcome.done.untimed_files, 0u);
}

TEST(MergeLogs, OrderingRules) {
    struct Case {
        const char* name;
        std::vector<std::string> logs;
        std::vector<std::string> order;
        std::uint64_t untimed = 0;
    };
    const Case cases[] = {
        {"equal keys: first input first", {"10:00:00 a\n", "10:00:00 b\n"}, {"10:00:00 a", "10:00:00 b"}},
        {"untimed inputs first, in input order",
         {"10:00:00 t\n", "x1\nx2\n", "y1\n"},
         {"x1", "x2", "y1", "10:00:00 t"},
         2},
        {"untimed first line then timed lines",
         {"10:00:01 t\n", "banner\n  more\n10:00:00 u\n10:00:02 v\n"},
         {"banner", "  more", "10:00:00 u", "10:00:01 t", "10:00:02 v"}},
        {"time-only log past midnight",
         {"23:59:58 x\n00:00:01 y\n", "23:59:59 z\n"},
         {"23:59:58 x", "23:59:59 z", "00:00:01 y"}},
        {"exactly twelve hours back stays on the day",
         {"20:00:00.000 a\n08:00:00.000 b\n", "21:00:00.000 d\n"},
         {"20:00:00.000 a", "08:00:00.000 b", "21:00:00.000 d"}},
        {"one more millisecond is the next day",
         {"20:00:00.000 a\n07:59:59.999 b\n", "21:00:00.000 d\n"},
         {"20:00:00.000 a", "21:00:00.000 d", "07:59:59.999 b"}},
        {"a time-only log makes dates ignored",
         {"2024-01-02 09:00:00 a\n2024-01-01 11:00:00 a2\n", "10:00:00 b\n"},
         {"2024-01-02 09:00:00 a", "10:00:00 b", "2024-01-01 11:00:00 a2"}},
        {"dated logs use the dates",
         {"2024-01-02 09:00:00 a\n", "2024-01-01 23:00:00 b\n"},
         {"2024-01-01 23:00:00 b", "2024-01-02 09:00:00 a"}},
        {"zones make equal keys",
         {"2024-05-01 10:00:00+02:00 a\n", "2024-05-01 08:00:00Z b\n"},
         {"2024-05-01 10:00:00+02:00 a", "2024-05-01 08:00:00Z b"}},
        {"zones compared in UTC",
         {"2024-05-01 10:00:00+02:00 a\n", "2024-05-01 08:30:00Z b\n"},
         {"2024-05-01 10:00:00+02:00 a", "2024-05-01 08:30:00Z b"}},
        {"one unzoned first line: wall clocks",
         {"2024-05-01 10:00:00+02:00 a\n", "2024-05-01 08:30:00 b\n"},
         {"2024-05-01 08:30:00 b", "2024-05-01 10:00:00+02:00 a"}},
        {"an empty input", {"", "10:00:00 a\n"}, {"10:00:00 a"}, 1},
        {"no break after the last lines",
         {"2024-05-01 10:00:00 a\n2024-05-01 10:00:02 a2", "2024-05-01 10:00:01 b"},
         {"2024-05-01 10:00:00 a", "2024-05-01 10:00:01 b", "2024-05-01 10:00:02 a2"}},
        {"CR LF breaks, the last line without one",
         {"2024-05-01T10:00:00Z a\r\n  more\r\n2024-05-01T10:00:02Z a2\r\n", "2024-05-01T10:00:01Z b\r\n2024-05-01T10:00:03Z b2"},
         {"2024-05-01T10:00:00Z a", "  more", "2024-05-01T10:00:01Z b", "2024-05-01T10:00:02Z a2", "2024-05-01T10:00:03Z b2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in;
        for (std::size_t i = 0; i < c.logs.size(); ++i) in.add(fmt::format("log{}", i), c.logs[i]);
        Merged m = run(in);
        ASSERT_EQ(m.outcome.kind, MergeOutcome::Kind::Done);
        EXPECT_EQ(bodies(m.text), c.order);
        EXPECT_EQ(m.outcome.done.untimed_files, c.untimed);
        EXPECT_EQ(m.outcome.done.lines, c.order.size());
    }
}

// The merge finds the times of common line starts its own way; whatever the line, the time it
// finds must be the scanner's, or the merged order drifts from the one every other tool shows.
TEST(MergeLogs, LineTimesAgreeWithTheScanner) {
    const std::vector<std::string> lines = {
        "2026-12-19 08:00:01.700 INFO  [exec-11] org.hibernate.SQL - select",
        "2026-12-19T00:00:00.007Z WARN cache miss ratio high entries=4096 id=1",
        "2026-12-20 00:00:00 next day",
        "2026-12-19 23:59:60.5 leap second",
        "2026-12-19 08:00:01,250 comma fraction",
        "2026-12-19 08:00:01.123456789 long fraction",
        "2026-12-19 08:00:01. no fraction digits",
        "2026-12-19 08:00:01",
        "2026-12-19 08:00:01Z",
        "2026-12-19 08:00:01Zulu",
        "2026-12-19 08:00:01Z9",
        "2026-12-19 08:00:01+02:00 offset",
        "2026-12-19 08:00:01 -0500 offset after a space",
        "2026-12-19 08:00:01-07 short offset",
        "2026-12-19 08:00:01 PM afternoon",
        "2026-12-19 11:00:01am morning",
        "2026-12-19 08:00:01 APPLICATION started",
        "2026-12-19 08:00:01 Pmodule",
        "2026-12-19 24:00:00 hour out of range",
        "2026-12-19 08:60:00 minute out of range",
        "2026-12-19 08:00:61 second out of range",
        "2026-13-19 08:00:00 month out of range",
        "2026-12-32 08:00:00 day out of range",
        "2026-00-19 08:00:00 month zero",
        "0000-12-19 08:00:00 year zero",
        "2026-12-19 08:00:001 extra digit",
        "2026-12-19 08:00:00 ts=1700000000 epoch key",
        "2026-12-19 08:00:00 time=1700000000123 epoch key",
        "2026-12-19 08:00:00 timestamp=1700000000 epoch key",
        "2026-12-19 08:00:00 rets=1700000000 key as a suffix",
        "2026-12-19 08:00:00 {\"ts\": 1700000000}",
        "2026-12-19 08:00:00 \"quoted\" text",
        "2026-12-19 08:00:00 user=alice path=/api id=7",
        "2026-12-19 08:00:00 caf\u00e9 non-ASCII",
        "2026-12-19 08:00:00 " + std::string(200, 'x') + " ts=1700000000",
        "2026-12-19 08:00:00 " + std::string(120, 'x') + " ts=1700000000",
        "2026-12-19 08:00:00 " + std::string(150, 'x') + "\u00e9 ts=1700000000",
        "2026/12/19 08:00:00 slashes",
        "12/19/2026 08:00:00 US date",
        "2026-12-1908:00:00 no separator",
        "2026-12-19  08:00:00 two spaces",
        "[2026-12-19 08:00:00] bracketed",
        " 2026-12-19 08:00:00 indented",
        "1700000000 epoch seconds",
        "08:00:00.123 time of day",
        "23:59:59 time of day",
        "8:00:00 one hour digit",
        "08:00:00Z",
        "08:00:00 PM",
        "08:00:00+01:00",
        "24:00:00 out of range",
        "08:00:001",
        "08:00:00 ts=1700000000",
        "Dec 19 08:00:00 host syslog",
        "19/Dec/2026:08:00:00 +0000 web",
        "  at frame 9",
        "",
        "2026-12-19",
        "2026-12-19 08:00",
    };
    // Keys and near-keys at every place of the scanner's window, its 16-byte steps and its end
    // included, behind a time the fast path reads.
    std::vector<std::string> placed = lines;
    for (const char* key : {"ts=1700000000", "time=1700000000123", "timestamp=1700000000", "rets=1700000000",
                            "name=1700000000", "\"ts\": 1700000000", "\"date\":1700000000", "\"t\":1700000000",
                            "\"type\": 1700000000"}) {
        for (std::size_t at = 20; at <= kAsciiWindowChars + 2; ++at) {
            std::string line = "2026-12-19 08:00:00 " + std::string(at - 20, 'x') + key;
            placed.push_back(line);
            placed.push_back(line + " tail");
            placed.push_back(line.substr(0, kAsciiWindowChars - 1) + "\u00e9");
        }
    }
    LineTimeCache cache;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& line : placed) {
            SCOPED_TRACE(line);
            EXPECT_EQ(merge_line_time(line, cache), scan_timestamp_in_text(line));
        }
    }
}

// One document given twice is read by two readers at once; each copy of a line comes out, the
// first input's first.
TEST(MergeLogs, TheSameFileTwice) {
    Inputs in;
    std::string log;
    for (int i = 0; i < 30'000; ++i) log += fmt::format("2024-05-01 10:{:02}:{:02}.{:03} line {}\n", i / 60000 % 60, i / 1000 % 60, i % 1000, i);
    in.add("x", log);
    in.inputs.push_back({"x (2)", in.docs[0]->first()});
    Merged m = run(in);
    ASSERT_EQ(m.outcome.kind, MergeOutcome::Kind::Done);
    std::string expected;
    std::size_t pos = 0;
    while (pos < log.size()) {
        const std::size_t end = log.find('\n', pos) + 1;
        expected += "x     \u2502 " + log.substr(pos, end - pos) + "x (2) \u2502 " + log.substr(pos, end - pos);
        pos = end;
    }
    EXPECT_TRUE(m.text == expected);
    EXPECT_EQ(m.outcome.done.lines, 60'000u);
}

TEST(MergeLogs, LabelsAndPrefixes) {
    Inputs in;
    in.add("\u00e9.log", "10:00:00 a\n");
    in.add("ab.log", "10:00:01 b\n");
    auto prefixes = merge_label_prefixes(in.inputs, 6);
    EXPECT_EQ(prefixes[0], "\u00e9.log  \u2502 ");
    EXPECT_EQ(prefixes[1], "ab.log \u2502 ");
    EXPECT_EQ(run(in).text, "\u00e9.log  \u2502 10:00:00 a\nab.log \u2502 10:00:01 b\n");
    const std::pair<std::vector<std::string>, std::vector<std::string>> labels[] = {
        {{"a.log", "b.log", "a.log", "a.log"}, {"a.log", "b.log", "a.log (2)", "a.log (3)"}},
        {{"x (2)", "x", "x"}, {"x (2)", "x", "x (3)"}},   // a candidate taken by a file's own name
        {{"x", "x", "x (2)"}, {"x", "x (2)", "x (2) (2)"}},  // and the other way round
    };
    for (const auto& [names, expected] : labels) EXPECT_EQ(unique_merge_labels(names), expected);
}

TEST(MergeLogs, EncodingsComeOutAsUtf8WithLf) {
    const std::string text = "10:00:00 \u00fcber\r\n  cont\r\n10:00:02 end\r\n";
    for (const auto& e : log_encodings()) {
        SCOPED_TRACE(e.name);
        Inputs in;
        in.add("x", e.encoding.cr_only ? "10:00:00 \u00fcber\n  cont\n10:00:02 end\n" : text, e);
        in.add("y", "10:00:01 mid\n");
        Merged m = run(in);
        ASSERT_EQ(m.outcome.kind, MergeOutcome::Kind::Done);
        EXPECT_EQ(m.text, "x \u2502 10:00:00 \u00fcber\nx \u2502   cont\ny \u2502 10:00:01 mid\nx \u2502 10:00:02 end\n");
    }
}

std::string big_log(int lines, int phase) {
    std::string t;
    for (int i = 0; i < lines; ++i) t += format_timestamp((i * 2 + phase) * 1000LL, false, true) + " line\n";
    return t;
}

TEST(MergeLogs, CancelledFailedAndToFile) {
    Inputs in;
    in.add("a", big_log(20'000, 0));
    in.add("b", big_log(20'000, 1));
    CancelFlag cancel;
    std::string got;
    ByteSink stopping = [&](std::string_view bytes) -> IoStatus {
        got.append(bytes);
        cancel.set();
        return {};
    };
    MergeOutcome c = merge_logs(in.inputs, stopping, cancel);
    EXPECT_EQ(c.kind, MergeOutcome::Kind::Cancelled);
    EXPECT_FALSE(got.empty());
    EXPECT_LT(got.size(), 40'000u * 17);

    ByteSink broken = [](std::string_view) -> IoStatus { return io_fail(IoError::other("disk full")); };
    MergeOutcome f = merge_logs(in.inputs, broken, CancelFlag());
    EXPECT_EQ(f.kind, MergeOutcome::Kind::Failed);
    EXPECT_EQ(f.error.message, "disk full");

    std::vector<MergeInput> unreadable = {{"bad", test::failing_tree("10:00:00 a\n", {})}};
    MergeOutcome r = merge_logs(unreadable, broken, CancelFlag());
    EXPECT_EQ(r.kind, MergeOutcome::Kind::Failed);
    EXPECT_EQ(r.error.message, "could not read the file");

    test::ScratchDir dir("merge");
    auto path = dir / "merged.log";
    ProgressPair progress = ProgressPair::new_pair(0);
    MergeOutcome done = merge_logs_to_file(in.inputs, path, 8 << 20, CancelFlag(), &progress);
    ASSERT_EQ(done.kind, MergeOutcome::Kind::Done);
    EXPECT_EQ(done.done.lines, 40'000u);
    EXPECT_EQ(test::read_file(path).size(), done.done.bytes);
    EXPECT_EQ(progress.done.get(), progress.total.get());
    // A second merge does not overwrite an existing file.
    EXPECT_EQ(merge_logs_to_file(in.inputs, path, 1 << 20, CancelFlag()).kind, MergeOutcome::Kind::Failed);

    auto partial = dir / "partial.log";
    CancelFlag set;
    set.set();
    EXPECT_EQ(merge_logs_to_file(in.inputs, partial, 1 << 20, set).kind, MergeOutcome::Kind::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(partial));
}

// Inputs long enough to be read ahead in several batches, with continuation lines, equal times
// across inputs, CR LF breaks and a line longer than a batch, merged over every encoding and
// source kind, through a sink and into a file, with reading threads (few inputs) and without
// (many): every path gives the stable merge by time computed here.
TEST(MergeLogs, ReadAheadAgreesWithTheStableMergeByTime) {
    struct Line {
        std::int64_t ms;
        std::size_t input;
        std::size_t index;
        std::string text;  // with its continuation lines, each ending in LF
    };
    auto make_logs = [](std::size_t count, int lines, bool crlf, bool long_line, bool dated) {
        std::vector<std::string> logs(count);
        std::vector<Line> entries;
        for (std::size_t k = 0; k < count; ++k) {
            // Times of day start at 18:00, so that every input's times turn to the next day past
            // its first batch of lines.
            std::int64_t ms = days_from_civil(2024, 5, 1) * kMsPerDay + (dated ? 0 : 64'800'000);
            for (int i = 0; i < lines; ++i) {
                // Steps of 0 to 2 seconds (4 for times of day, which then run for most of a day):
                // equal times within and across inputs.
                ms += ((i * 7 + static_cast<int>(k) * 3) % 3) * (dated ? 1000 : 2000);
                std::string body = fmt::format("{}.{:03} in{} line {} \u00fcber", format_timestamp(dated ? ms : time_of_day_ms(ms), dated, true),
                                               ms % 1000, k, i);
                std::string merged = body + "\n";
                std::string written = body + (crlf && i % 5 == 0 ? "\r\n" : "\n");
                if (i % 9 == 0) {
                    const std::string cont = fmt::format("  at frame {}", i);
                    merged += cont + "\n";
                    written += cont + "\n";
                }
                if (long_line && k == 0 && i == lines / 2) {
                    const std::string cont(1'200'000, 'x');
                    merged += cont + "\n";
                    written += cont + "\n";
                }
                logs[k] += written;
                entries.push_back({ms, k, static_cast<std::size_t>(i), merged});
            }
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Line& a, const Line& b) {
            if (a.ms != b.ms) return a.ms < b.ms;
            if (a.input != b.input) return a.input < b.input;
            return a.index < b.index;
        });
        return std::pair{logs, entries};
    };
    struct Shape {
        const char* name;
        std::size_t inputs;
        int lines;
        bool long_line;
        bool dated = true;
    };
    const Shape shapes[] = {
        {"three inputs read on threads", 3, 18'000, false},
        {"ten inputs read in turn", 10, 2'000, false},
        {"a line longer than a batch", 2, 3'000, true},
        {"times of day past midnight, read on threads", 2, 40'000, false, false},
    };
    test::ScratchDir dir("merge-ahead");
    int run_number = 0;
    for (const Shape& shape : shapes) {
        for (const auto& e : log_encodings()) {
            if (shape.long_line && e.encoding.kind != EncodingKind::Utf8) continue;
            auto [logs, entries] = make_logs(shape.inputs, shape.lines, !e.encoding.cr_only, shape.long_line, shape.dated);
            std::string expected;
            for (const Line& l : entries) {
                std::size_t pos = 0;
                while (pos < l.text.size()) {
                    const std::size_t end = l.text.find('\n', pos);
                    expected += fmt::format("in{} \u2502 ", l.input) + l.text.substr(pos, end + 1 - pos);
                    pos = end + 1;
                }
            }
            std::vector<std::unique_ptr<LogDoc>> docs;
            for (const auto& log : logs) docs.push_back(std::make_unique<LogDoc>(log, e));
            // Every source kind for UTF-8; the first for the other encodings.
            const std::size_t kinds = e.encoding.kind == EncodingKind::Utf8 && !e.bom && !e.encoding.cr_only
                                          ? docs[0]->cases().size()
                                          : 1;
            for (std::size_t kind = 0; kind < kinds; ++kind) {
                SCOPED_TRACE(fmt::format("{}, {}, {}", shape.name, e.name, docs[0]->cases()[kind].name));
                std::vector<MergeInput> inputs;
                for (std::size_t k = 0; k < docs.size(); ++k) inputs.push_back({fmt::format("in{}", k), docs[k]->cases()[kind].tree});
                std::string got;
                ByteSink sink = [&](std::string_view bytes) -> IoStatus {
                    got.append(bytes);
                    return {};
                };
                MergeOutcome m = merge_logs(inputs, sink, CancelFlag());
                ASSERT_EQ(m.kind, MergeOutcome::Kind::Done);
                EXPECT_EQ(m.done.bytes, expected.size());
                ASSERT_EQ(got.size(), expected.size());
                EXPECT_TRUE(got == expected);
                const auto path = dir / fmt::format("merged-{}.log", run_number++);
                ProgressPair progress = ProgressPair::new_pair(0);
                MergeOutcome f = merge_logs_to_file(inputs, path, 1 << 16, CancelFlag(), &progress);
                ASSERT_EQ(f.kind, MergeOutcome::Kind::Done);
                EXPECT_EQ(f.done.lines, m.done.lines);
                EXPECT_TRUE(test::read_file(path) == expected);
                std::uint64_t marks = 0;
                for (const auto& in : inputs) marks += in.snapshot.encoding().content_start;
                EXPECT_EQ(progress.done.get() + marks, progress.total.get());
                std::filesystem::remove(path);
            }
        }
    }
}

// A line longer than the line reader hands out at once comes out in its pieces, each a line of
// its own below the line before it, as the reader hands them out; the read-ahead stops and
// resumes between pieces.
TEST(MergeLogs, PiecesOfAVeryLongLine) {
    const std::size_t piece = LineWalkSizes{}.max_line;
    const std::string long_line(piece + 1'000'000, 'x');
    Inputs in;
    in.add("a", "10:00:00 a1\n" + long_line + "\n10:00:02 a2\n");
    in.add("b", "10:00:01 b1\n");
    Merged m = run(in);
    ASSERT_EQ(m.outcome.kind, MergeOutcome::Kind::Done);
    const std::string expected = "a \u2502 10:00:00 a1\na \u2502 " + long_line.substr(0, piece) + "\na \u2502 " +
                                 long_line.substr(piece) + "\nb \u2502 10:00:01 b1\na \u2502 10:00:02 a2\n";
    EXPECT_EQ(m.outcome.done.lines, 5u);
    ASSERT_EQ(m.text.size(), expected.size());
    EXPECT_TRUE(m.text == expected);
}

// A worker that dies while it reads or scans a batch ends the merge as failed, on the reading
// threads, the scanning threads and the merge's own thread (beyond the inputs that get a
// reading thread), instead of leaving the merge waiting for that batch for ever.
std::atomic<MergeStep> dying_step{MergeStep::Read};
std::atomic<int> steps_until_death{0};

void die_at_step(MergeStep step) {
    if (step == dying_step.load() && steps_until_death.fetch_sub(1) == 1) throw std::runtime_error("worker died");
}

TEST(MergeLogs, AWorkerThatDiesEndsTheMergeAsFailed) {
    // Every other line has no time of its own, so every batch is scanned on a worker.
    std::string text;
    for (int i = 0; i < 60'000; ++i) text += fmt::format("2024-05-01 10:{:02}:{:02} line {}\n  at x()\n", i / 60 % 60, i % 60, i);
    struct Case {
        const char* name;
        MergeStep step;
        int nth;
        int inputs;
    };
    const Case cases[] = {
        {"first read", MergeStep::Read, 1, 2},     {"a later read", MergeStep::Read, 4, 2},
        {"first scan", MergeStep::Scan, 1, 2},     {"a later scan", MergeStep::Scan, 5, 2},
        {"read on demand", MergeStep::Read, 12, 10}, {"scan on demand", MergeStep::Scan, 12, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = std::make_shared<Inputs>();
        for (int k = 0; k < c.inputs; ++k) in->add(fmt::format("merge-{}.log", k), text);
        dying_step = c.step;
        steps_until_death = c.nth;
        set_merge_step_hook(die_at_step);
        // The merge runs on a thread of its own, so that a merge that hangs fails the case
        // instead of stopping the run; the bound is generous for a loaded machine.
        struct Shared {
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
            MergeOutcome outcome;
        };
        auto shared = std::make_shared<Shared>();
        std::thread([shared, in] {
            ByteSink sink = [](std::string_view) -> IoStatus { return {}; };
            MergeOutcome outcome = merge_logs(in->inputs, sink, CancelFlag());
            std::lock_guard lock(shared->mutex);
            shared->outcome = std::move(outcome);
            shared->done = true;
            shared->ended.notify_all();
        }).detach();
        std::unique_lock lock(shared->mutex);
        const bool ended = shared->ended.wait_for(lock, std::chrono::seconds(120), [&] { return shared->done; });
        set_merge_step_hook(nullptr);
        ASSERT_TRUE(ended) << "the merge never ended";
        EXPECT_LE(steps_until_death.load(), 0) << "the step to fail was never reached";
        EXPECT_EQ(shared->outcome.kind, MergeOutcome::Kind::Failed);
        EXPECT_EQ(shared->outcome.error.message, kWalkWorkerFailed);
    }
}

// A merge by the rules in merge.h, written plainly over the general scanner's times and the
// inputs' bytes split at LF (the CR of a CR LF dropped): what the merge's batches, read-ahead
// and fast time shapes must reproduce byte for byte.
std::string reference_merge(const std::vector<std::string>& labels, const std::vector<std::string>& logs) {
    struct Entry {
        std::int64_t key = 0;
        std::vector<std::string> lines;  // the timed line (or the untimed first one) and those below it
    };
    std::vector<std::vector<std::string>> lines(logs.size());
    for (std::size_t k = 0; k < logs.size(); ++k) {
        for (std::size_t pos = 0; pos < logs[k].size();) {
            std::size_t end = logs[k].find('\n', pos);
            if (end == std::string::npos) {
                lines[k].push_back(logs[k].substr(pos));
                break;
            }
            std::string line = logs[k].substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines[k].push_back(std::move(line));
            pos = end + 1;
        }
    }
    // The inputs' first lines say how times compare.
    bool all_dated = true;
    bool all_zoned = true;
    for (const auto& l : lines) {
        if (l.empty()) continue;
        if (auto t = scan_timestamp_in_text(l[0])) {
            all_dated = all_dated && t->has_date;
            all_zoned = all_zoned && t->zone == ZoneKind::Known;
        }
    }
    std::vector<std::vector<Entry>> entries(logs.size());
    for (std::size_t k = 0; k < logs.size(); ++k) {
        bool has_prev = false;
        std::int64_t prev = 0;
        std::int64_t day = 0;
        for (std::size_t i = 0; i < lines[k].size(); ++i) {
            const auto t = scan_timestamp_in_text(lines[k][i]);
            if (!t && i > 0) {
                entries[k].back().lines.push_back(lines[k][i]);
                continue;
            }
            Entry e{std::numeric_limits<std::int64_t>::min(), {lines[k][i]}};
            if (t) {
                std::int64_t v = t->ms;
                if (t->zone == ZoneKind::Known && all_zoned) v -= t->offset_minutes * 60'000LL;
                if (t->has_date && all_dated) {
                    day = day_of_ms(v);
                    e.key = v;
                } else {
                    const std::int64_t tod = time_of_day_ms(v);
                    if (has_prev && tod + kMsPerDay / 2 < time_of_day_ms(prev)) ++day;
                    e.key = day * kMsPerDay + tod;
                }
                has_prev = true;
                prev = e.key;
            }
            entries[k].push_back(std::move(e));
        }
    }
    std::size_t width = 0;
    for (const auto& l : labels) width = std::max(width, l.size());
    std::string out;
    std::vector<std::size_t> next(logs.size(), 0);
    for (;;) {
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < logs.size(); ++k) {
            if (next[k] == entries[k].size()) continue;
            if (!best || entries[k][next[k]].key < entries[*best][next[*best]].key) best = k;
        }
        if (!best) return out;
        for (const auto& line : entries[*best][next[*best]].lines) {
            out += labels[*best] + std::string(width - labels[*best].size(), ' ') + " \u2502 " + line + "\n";
        }
        ++next[*best];
    }
}

// Random logs: each writes its times in a shape of its own (dated, zoned, offsets, times of day,
// web, syslog, epoch keys, AM/PM, commas) with now and then a line of another shape, times that
// repeat, step back a little or jump past half a day, continuation and empty lines, CR LF
// breaks, quotes, key=value pairs that look like epoch keys, and non-ASCII text.
class RandomLogs {
public:
    explicit RandomLogs(std::uint64_t seed) : rng_(seed) {}

    struct Options {
        int shape = 0;               // the shape of most of its times
        bool continuations = true;   // lines without a time below timed ones
        bool crlf = true;            // CR LF breaks on some lines
        bool mixed = true;           // other shapes now and then, epoch keys in the text
        bool short_lines = false;    // mostly empty continuation lines, many lines to a batch
    };

    std::string log(std::size_t lines, const Options& o) {
        std::string out;
        std::int64_t ms = days_from_civil(2024, 5, 1) * kMsPerDay + pick(0, 20) * 3'600'000 + pick(0, 3'599'999);
        for (std::size_t i = 0; i < lines; ++i) {
            ms += step();
            const int s = o.mixed && pick(0, 19) == 0 ? pick(0, kShapes - 1) : o.shape;
            out += stamp(s, ms) + " " + body(o.mixed);
            out += o.crlf && pick(0, 2) == 0 ? "\r\n" : "\n";
            while (o.continuations && pick(0, o.short_lines ? 3 : 5) < (o.short_lines ? 3 : 1)) {
                static const char* const kMore[] = {"  at com.example.Service.call(Service.java:42)", "", "Caused by: x",
                                                    "\tat y \u00fcber", "   ", "{\"nested\": true}"};
                out += o.short_lines ? "" : kMore[pick(0, 5)];
                out += o.crlf && pick(0, 1) == 0 ? "\r\n" : "\n";
            }
        }
        if (pick(0, 3) == 0 && !out.empty()) out.pop_back();  // no break after the last line
        if (!out.empty() && out.back() == '\r') out += "\n";
        return out;
    }

    static constexpr int kShapes = 11;
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
    std::int64_t step() {
        switch (pick(0, 9)) {
        case 0: return 0;  // the same time again
        case 1: return -pick(1, 3000);  // a clock a little behind
        case 2: return pick(0, 99) == 0 ? 13 * 3'600'000 : pick(1, 999);
        default: return pick(1, 250);
        }
    }

    std::string stamp(int shape, std::int64_t ms) {
        const CivilDate d = civil_from_days(day_of_ms(ms));
        const std::int64_t t = time_of_day_ms(ms);
        const int h = static_cast<int>(t / 3'600'000), m = static_cast<int>(t / 60'000 % 60);
        const int sec = static_cast<int>(t / 1000 % 60), frac = static_cast<int>(t % 1000);
        static const char* const kMon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        switch (shape) {
        case 0: return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", d.year, d.month, d.day, h, m, sec, frac);
        case 1: return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", d.year, d.month, d.day, h, m, sec, frac);
        case 2: return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+02:00", d.year, d.month, d.day, h, m, sec);
        case 3: return fmt::format("{:02}:{:02}:{:02}.{:03}", h, m, sec, frac);
        case 4: return fmt::format("[{:02}/{}/{}:{:02}:{:02}:{:02} +0000]", d.day, kMon[d.month - 1], d.year, h, m, sec);
        case 5: return fmt::format("{} {:2} {:02}:{:02}:{:02}", kMon[d.month - 1], d.day, h, m, sec);
        case 6: return fmt::format("ts={}", (ms - kUnixEpochMs) / (pick(0, 1) == 0 ? 1 : 1000));
        case 7: return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {}", d.year, d.month, d.day, h % 12 + 1, m, sec,
                                   h < 12 ? "AM" : "PM");
        case 8: return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03}", d.year, d.month, d.day, h, m, sec, frac);
        case 9: return fmt::format("{:02}:{:02}:{:02}Z", h, m, sec);
        default: return fmt::format("{{\"time\": {}, \"msg\": \"x\"}}", (ms - kUnixEpochMs) / 1000);
        }
    }

    // Without `epoch_keys`, nothing in the text changes the time the line starts with.
    std::string body(bool epoch_keys) {
        static const char* const kBodies[] = {
            "INFO request served in 12ms user=alice path=/api/v1/items",
            "WARN name=cache \"quoted\" entries=4096",
            "DEBUG time=now rets=1714557600 a key as a suffix",
            "INFO ts=1714557600123 an epoch key wins over the time",
            "ERROR \"ts\": 1714557600 a JSON key",
            "INFO caf\u00e9 \u00fcber non-ASCII text",
            "INFO timestamp=17 too short for an epoch",
            "",
            "worker-3 08:15:00 a second time later in the line",
        };
        std::string b = kBodies[pick(0, 8)];
        if (!epoch_keys && (b.find("=17") != std::string::npos || b.find("\"ts\"") != std::string::npos)) b = kBodies[0];
        if (epoch_keys && pick(0, 7) == 0) b += std::string(static_cast<std::size_t>(pick(100, 200)), 'x') + " ts=1714557600";
        return b;
    }

    std::mt19937_64 rng_;
};

// Many small random merges and a few that span many batches (one of them of lines so short that
// a batch fills before its span ends), each against the reference merge, over every source kind;
// one also with more inputs than get reading threads.
TEST(MergeLogs, RandomLogsAgreeWithTheReferenceMerge) {
    struct Round {
        std::uint64_t seed;
        std::size_t inputs;
        std::size_t lines;
        bool short_lines = false;
    };
    std::vector<Round> rounds;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) rounds.push_back({seed, 1 + seed % 4, 1 + seed * 37 % 400});
    rounds.push_back({101, 10, 300});
    rounds.push_back({102, 2, 150'000});
    rounds.push_back({103, 3, 100'000});
    rounds.push_back({104, 2, 150'000, true});
    for (const Round& round : rounds) {
        RandomLogs random(round.seed);
        std::vector<std::string> labels;
        std::vector<std::string> logs;
        for (std::size_t k = 0; k < round.inputs; ++k) {
            labels.push_back(fmt::format("log-{}{}", k, std::string(static_cast<std::size_t>(random.pick(0, 3)), 'x')));
            const std::size_t lines = static_cast<std::size_t>(random.pick(0, static_cast<int>(round.lines)));
            RandomLogs::Options o;
            o.shape = random.pick(0, RandomLogs::kShapes - 1);
            o.continuations = random.pick(0, 2) > 0;
            o.crlf = random.pick(0, 1) == 0;
            o.short_lines = round.short_lines;
            o.continuations = o.continuations || round.short_lines;
            logs.push_back(random.log(lines, o));
        }
        const std::string expected = reference_merge(labels, logs);
        std::vector<std::unique_ptr<LogDoc>> docs;
        for (const auto& log : logs) docs.push_back(std::make_unique<LogDoc>(log, log_encodings()[0]));
        std::size_t kinds = 0;
        for (const auto& d : docs) kinds = std::max(kinds, d->cases().size());
        for (std::size_t kind = 0; kind < kinds; ++kind) {
            SCOPED_TRACE(fmt::format("seed {}, {} inputs, source kind {}", round.seed, round.inputs, kind));
            std::vector<MergeInput> inputs;
            // An empty log has one source kind only.
            for (std::size_t k = 0; k < docs.size(); ++k) {
                inputs.push_back({labels[k], docs[k]->cases()[std::min(kind, docs[k]->cases().size() - 1)].tree});
            }
            std::string got;
            ByteSink sink = [&](std::string_view bytes) -> IoStatus {
                got.append(bytes);
                return {};
            };
            const MergeOutcome m = merge_logs(inputs, sink, CancelFlag());
            ASSERT_EQ(m.kind, MergeOutcome::Kind::Done);
            EXPECT_EQ(m.done.bytes, got.size());
            if (got != expected) {
                std::size_t at = 0;
                while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
                const std::size_t from = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at) + 1;
                ADD_FAILURE() << "first difference at byte " << at << ":\nexpected " << expected.substr(from, 300)
                              << "\ngot      " << got.substr(std::min(from, got.size()), 300);
            }
        }
    }
}

// Batches of dated lines only, whose keys are found with their times, and after them lines with
// a time of day only, whose keys count days on from the last dated line's: the logs are long
// enough that the change falls after a batch ends. The two logs are the same, so that each
// line of one meets its copy in the other and a key off by any day shows.
TEST(MergeLogs, TimesOfDayAfterBatchesOfDatedLines) {
    std::vector<std::string> labels = {"a", "b"};
    std::vector<std::string> logs;
    for (int k = 0; k < 2; ++k) {
        RandomLogs random(11);
        const RandomLogs::Options plain{.continuations = false, .crlf = false, .mixed = false};
        RandomLogs::Options dated = plain;
        dated.shape = 0;
        RandomLogs::Options times = plain;
        times.shape = 3;
        std::string log = random.log(40'000, dated);
        if (!log.empty() && log.back() != '\n') log += '\n';
        logs.push_back(log + random.log(20'000, times));
    }
    Inputs in;
    for (std::size_t k = 0; k < logs.size(); ++k) in.add(labels[k], logs[k]);
    const Merged m = run(in);
    ASSERT_EQ(m.outcome.kind, MergeOutcome::Kind::Done);
    EXPECT_TRUE(m.text == reference_merge(labels, logs));
}

// An outside oracle for one shape: logs of dated lines with equal times within and across them,
// no continuation lines; their merge without the labels is what a stable merge on the first two
// fields gives.
TEST(MergeLogs, SameShapeLogsAgreeWithStableSortMerge) {
    if (!test::tool_available("sort")) GTEST_SKIP() << "sort is not installed";
    test::ScratchDir dir("merge-sort");
    RandomLogs random(7);
    std::vector<std::string> args = {"env", "LC_ALL=C", "sort", "-m", "-s", "-k1,2"};
    Inputs in;
    for (int k = 0; k < 3; ++k) {
        const std::string log = random.log(20'000, {.shape = 0, .continuations = false, .crlf = false, .mixed = false});
        const std::string name = fmt::format("in{}.log", k);
        args.push_back(dir.write(name, log).string());
        in.add(name, log);
    }
    const test::ToolRun sorted = test::run_tool(args);
    ASSERT_EQ(sorted.exit_code, 0);
    const Merged m = run(in);
    ASSERT_EQ(m.outcome.kind, MergeOutcome::Kind::Done);
    std::string bodies_text;
    for (const std::string& b : bodies(m.text)) bodies_text += b + "\n";
    std::string expected = sorted.out;
    if (!expected.empty() && expected.back() != '\n') expected += '\n';
    EXPECT_TRUE(bodies_text == expected);
}

TEST(VisitLinesInRange, ChunksWithoutMarkOrSplitCharacters) {
    std::string out;
    ByteSink sink = [&](std::string_view bytes) -> IoStatus {
        out.append(bytes);
        return {};
    };
    LogDoc bom("abc\ndef\n", log_encodings()[1]);
    ASSERT_TRUE(visit_lines_in_range(bom.first(), 0, bom.first().len(), sink));
    EXPECT_EQ(out, "abc\ndef\n");
    out.clear();
    ASSERT_TRUE(visit_lines_in_range(bom.first(), 5, 5, sink));
    EXPECT_EQ(out, "");

    LogDoc le("abc\n", log_encodings()[3]);
    ASSERT_TRUE(visit_lines_in_range(le.first(), 0, 7, sink));  // mark, then a, b and half of c
    EXPECT_EQ(out, "ab");
    out.clear();

    // One BMP character, then pairs of surrogates across the first 1 MiB seam.
    std::string text = "a";
    for (int i = 0; i < 300'000; ++i) text += "\U0001F600";
    LogDoc pairs(text, log_encodings()[3]);
    ASSERT_TRUE(visit_lines_in_range(pairs.first(), 0, pairs.first().len(), sink));
    EXPECT_EQ(out, text);

    out.clear();
    EXPECT_EQ(visit_lines_in_range(test::failing_tree("abc", {}), 0, 3, sink).error().message,
              "could not read the document");
}

}  // namespace
}  // namespace quorvel
