/*
 * Checks finding places in a log by time: the first line at or after a moment, the bytes between
 * two moments, the time of one line and the first and last times of a document. Texts are written
 * once in UTF-8 and wrapped as documents in the test encodings, and an expected offset is
 * converted with encoded_offset before it is compared. A generated log that remembers the time and
 * offset of its timed lines gives the answers for the search by a simple walk.
 */
#include "log/times.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "log/log_docs.h"

namespace quorvel {
namespace {

using test::encoded_offset;
using test::log_encodings;
using test::LogDoc;

// The date and time as written, with no zone applied, in milliseconds from day 0 of
// days_from_civil; 1970-01-01 is day 719'468 there.
std::int64_t dated(int y, int mo, int d, int h, int m, int s, int ms = 0) {
    return days_from_civil(y, mo, d) * kMsPerDay + ((h * 3600LL + m * 60 + s) * 1000) + ms;
}

// Reports text that does not parse and goes on with a default time, so that no empty optional is
// dereferenced.
Timestamp at(std::string_view text) {
    auto t = parse_user_time(text);
    EXPECT_TRUE(t) << text;
    return t.value_or(Timestamp{});
}

// A rising log over two days, a line every 30 s, with a stack trace after every 50th line and a
// non-ASCII character in some lines; the UTF-8 offset of every timed line with its time.
struct RisingLog {
    std::string text;
    // Both halves of the pairs rise together, which lets oracle stop at the first match.
    std::vector<std::pair<std::uint64_t, std::int64_t>> timed;

    RisingLog(int lines, std::int64_t start_ms) {
        for (int i = 0; i < lines; ++i) {
            std::int64_t ms = start_ms + i * 30'000LL;
            // Noted before the line is appended, while the text's size is still the offset where
            // the line starts.
            timed.emplace_back(text.size(), ms);
            text += format_timestamp(ms, true, true);
            text += fmt::format(".{:03} INFO worker {} \u0a41 handled request\n", ms % 1000, i);
            if (i % 50 == 0) text += "java.lang.Error: x\n\tat a.b(C.java:1)\n\tat d.e(F.java:2)\n";
        }
    }
    // The first timed line at or after `ms`, or the text length.
    std::uint64_t oracle(std::int64_t ms) const {
        for (const auto& [offset, t] : timed) {
            if (t >= ms) return offset;
        }
        // A time after the last line gives the end, the same answer the search is expected to
        // give.
        return text.size();
    }
};

TEST(OffsetAtTime, BinarySearchAgreesWithAWalkInEveryEncoding) {
    const std::int64_t start = dated(2024, 1, 15, 10, 0, 0);
    RisingLog log(4000, start);
    // In a short text a plain walk could find the answer alone; several spans of length make the
    // halving take part.
    ASSERT_GT(log.text.size(), 3 * kTimeSearchWalkSpan);
    const std::int64_t targets[] = {
        start - 1000,                 // before the first line
        start,                        // the first line
        start + 30'000 * 777,         // exactly a line
        start + 30'000 * 1234 + 17,   // between lines
        start + 30'000 * 3999,        // the last line
        start + 30'000 * 3999 + 1,    // after the last line
    };
    CancelFlag cancel;
    for (const auto& e : log_encodings()) {
        if (e.encoding.kind == EncodingKind::Iso8859_1) continue;  // the Gurmukhi sign has no byte there
        LogDoc doc(log.text, e);
        for (const auto& c : doc.cases()) {
            SCOPED_TRACE(std::string(e.name) + "/" + c.name);
            for (std::int64_t ms : targets) {
                // Dated and without a zone, like the lines of the log, so neither a guess at the
                // day nor a zone shift plays a part.
                Timestamp target{ms, ZoneKind::Unwritten, 0, true};
                auto found = offset_at_time(c.tree, target, cancel);
                ASSERT_TRUE(found) << ms;
                EXPECT_EQ(*found, encoded_offset(log.text, log.oracle(ms), e)) << format_timestamp(ms, true, true);
            }
        }
    }
}

TEST(OffsetAtTime, UndatedTargetInDatedLog) {
    const std::int64_t start = dated(2024, 1, 15, 10, 0, 0);
    RisingLog log(4000, start);  // 10:00 on the 15th to about 19:20 on the 16th
    LogDoc doc(log.text, log_encodings()[0]);
    CancelFlag cancel;
    // The log starts at 10:00, so 09:00 first occurs on the second day. 10:30 occurs on both days,
    // and there the earlier one is taken.
    auto next_day = offset_at_time(doc.first(), at("09:00:00"), cancel);
    ASSERT_TRUE(next_day);
    EXPECT_EQ(*next_day, log.oracle(dated(2024, 1, 16, 9, 0, 0)));
    auto same_day = offset_at_time(doc.first(), at("10:30:00"), cancel);
    ASSERT_TRUE(same_day);
    EXPECT_EQ(*same_day, log.oracle(dated(2024, 1, 15, 10, 30, 0)));

    // Within a minute before the first line: the first day.
    std::string late = "2024-01-15 09:00:30 first\n2024-01-15 09:01:00 second\n";
    LogDoc small(late, log_encodings()[0]);
    // The target lies 30 seconds before the first line. Moved to the next day it would fall after
    // both lines and give the end of the text.
    auto first = offset_at_time(small.first(), at("09:00:00"), cancel);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 0u);
}

TEST(OffsetAtTime, FailuresAndEnds) {
    CancelFlag cancel;
    for (const auto& e : log_encodings()) {
        SCOPED_TRACE(e.name);
        LogDoc empty("", e);
        EXPECT_EQ(offset_at_time(empty.first(), at("10:00:00"), cancel).error(), TimeSearchFailure::NoTime);

        std::string untimed;
        // 2000 lines of 21 bytes are 42'000 bytes, enough for the search for a first time to give
        // up before the timed line at the end.
        for (int i = 0; i < 2000; ++i) untimed += "no time on this line\n";
        LogDoc none(untimed + "10:00:00 too late\n", e);
        EXPECT_EQ(offset_at_time(none.first(), at("10:00:00"), cancel).error(), TimeSearchFailure::NoTime);

        // Untimed lines before the first timed line: the target before it gives that line.
        std::string text = "header\nbanner\n10:00:00 a\n10:00:05 b\n";
        LogDoc doc(text, e);
        EXPECT_EQ(offset_at_time(doc.first(), at("09:00:00"), cancel).value(),
                  encoded_offset(text, text.find("10:00:00"), e));
        // Past the last time the answer is the size of the encoded document, with any byte order
        // mark counted in.
        EXPECT_EQ(offset_at_time(doc.first(), at("11:00:00"), cancel).value(), doc.bytes().size());

        CancelFlag set;
        set.set();
        EXPECT_EQ(offset_at_time(doc.first(), at("10:00:00"), set).error(), TimeSearchFailure::Cancelled);
    }
    // A failed read is reported as NoTime; it has no failure kind of its own here.
    EXPECT_EQ(offset_at_time(test::failing_tree("10:00:00 a\n", {}), at("10:00:00"), cancel).error(),
              TimeSearchFailure::NoTime);
}

TEST(OffsetAtTime, ZonesAndRanges) {
    CancelFlag cancel;
    std::string text =
        "2024-05-01 13:00:00+02:00 a\n2024-05-01 14:00:00+02:00 b\n2024-05-01 15:00:00+02:00 c\n";
    for (const auto& e : log_encodings()) {
        SCOPED_TRACE(e.name);
        LogDoc doc(text, e);
        // 12:00 UTC is 14:00 at +02:00, which is the second line.
        auto moved = offset_at_time_in_zone(doc.first(), at("2024-05-01T12:00:00Z"), cancel);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, encoded_offset(text, text.find("2024-05-01 14"), e));
        // A time typed without a zone is compared with the lines as written: 12:00 lies before
        // 13:00, so the first line is the answer.
        auto unzoned = offset_at_time_in_zone(doc.first(), at("2024-05-01 12:00:00"), cancel);
        EXPECT_EQ(unzoned.value(), encoded_offset(text, 0, e));
    }

    std::string secs = "10:15:29.500 a\n10:15:30.000 b\n10:15:30.999 c\n10:15:31.000 d\n";
    for (const auto& e : log_encodings()) {
        SCOPED_TRACE(e.name);
        LogDoc doc(secs, e);
        // An end given in whole seconds covers that second: 10:15:30.999 is still inside, and the
        // range stops where 10:15:31 begins.
        auto range = time_range_to_byte_range(doc.first(), at("10:15:30"), at("10:15:30"), cancel);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->start, encoded_offset(secs, secs.find("10:15:30.000"), e));
        EXPECT_EQ(range->end, encoded_offset(secs, secs.find("10:15:31"), e));
        // An end before the start gives an empty range at the start's place, not a negative one.
        auto inverted = time_range_to_byte_range(doc.first(), at("10:15:31"), at("10:15:29"), cancel);
        ASSERT_TRUE(inverted);
        EXPECT_EQ(inverted->start, inverted->end);
        EXPECT_EQ(inverted->start, encoded_offset(secs, secs.find("10:15:31"), e));
        // With no bounds the range begins at byte 0, so a byte order mark is part of it.
        auto open = time_range_to_byte_range(doc.first(), std::nullopt, std::nullopt, cancel);
        EXPECT_EQ(open.value(), (ByteRange{0, doc.bytes().size()}));
    }
}

TEST(LineTimestamp, WindowsAndBreaks) {
    // The time stands at the front of a line of over 600 characters, so it must be found without
    // the line's end in reach.
    const std::string long_line = "2024-01-15 10:00:00 " + std::string(600, 'x') + "\n";
    // The time begins after 171 characters, outside the 160 that are searched, so this line counts
    // as untimed.
    const std::string late = std::string(170, 'y') + " 11:00:00\n";
    // U+0A0A has the byte 0A as each half of its UTF-16 unit; it must not cut the line.
    const std::string tricky = "\u0a0a\u0a0a 12:00:00 z\n";
    const std::string text = long_line + late + tricky + "plain\n";
    for (const auto& e : log_encodings()) {
        if (e.encoding.kind == EncodingKind::Iso8859_1) continue;
        LogDoc doc(text, e);
        for (const auto& c : doc.cases()) {
            SCOPED_TRACE(std::string(e.name) + "/" + c.name);
            auto first = line_timestamp(c.tree, 0);  // clamped past the mark
            ASSERT_TRUE(first);
            EXPECT_EQ(first->ms, dated(2024, 1, 15, 10, 0, 0));
            EXPECT_FALSE(line_timestamp(c.tree, encoded_offset(text, long_line.size(), e)));
            auto third = line_timestamp(c.tree, encoded_offset(text, text.find("\u0a0a"), e));
            ASSERT_TRUE(third);
            EXPECT_EQ(third->ms, 12 * 3'600'000);
            EXPECT_FALSE(line_timestamp(c.tree, encoded_offset(text, text.find("plain"), e)));
            EXPECT_FALSE(line_timestamp(c.tree, c.tree.len()));
        }
    }
}

TEST(TimestampOfLineBytes, BytesVersusCharacters) {
    // 78 two-byte characters: 156 bytes but 78 characters before the time.
    std::string line;
    for (int i = 0; i < 78; ++i) line += "\xC3\xA9";
    line += " 10:00:00 x";
    // In UTF-8 the limit of 160 applies to the raw bytes: 156 and the space put the time at byte
    // 157, and its eight bytes do not fit. Counted as characters it begins after only 79.
    EXPECT_FALSE(timestamp_of_line_bytes(Encoding{}, line));
    EXPECT_TRUE(scan_timestamp_in_text(line));
    Encoding le{2, EncodingKind::Utf16Le, false};
    // In UTF-16 the same time lies 158 bytes in and is still found, so the limit there is not 160
    // raw bytes.
    EXPECT_TRUE(timestamp_of_line_bytes(le, le.encode(line)));
    // Bytes that are not valid UTF-8 do not hide a time after them.
    EXPECT_TRUE(timestamp_of_line_bytes(Encoding{}, "\xFF\xFE 10:00:00"));
}

TEST(FirstLastTimestamps, EdgesOfTheDocument) {
    std::string text = "banner\n2024-01-15 10:00:00 a\n2024-01-15 10:00:01 b\n2024-01-15 11:30:00 c\n\tat x\n\tat y\n";
    for (const auto& e : log_encodings()) {
        LogDoc doc(text, e);
        for (const auto& c : doc.cases()) {
            SCOPED_TRACE(std::string(e.name) + "/" + c.name);
            // Untimed lines are passed over at both ends: the banner for the first time, the trace
            // lines for the last.
            auto fl = first_last_timestamps(c.tree);
            ASSERT_TRUE(fl);
            EXPECT_EQ(fl->first.ms, dated(2024, 1, 15, 10, 0, 0));
            EXPECT_EQ(fl->last.ms, dated(2024, 1, 15, 11, 30, 0));
        }
        LogDoc none("no\ntimes\nhere\n", e);
        EXPECT_FALSE(first_last_timestamps(none.first()));
    }
    // More than 1000 untimed lines at the end: no last time.
    std::string tail = "2024-01-15 10:00:00 a\n";
    // One more than the thousand lines that are looked at from the end.
    for (int i = 0; i < 1001; ++i) tail += "\tat frame\n";
    LogDoc doc(tail, log_encodings()[0]);
    EXPECT_FALSE(first_last_timestamps(doc.first()));
    // A log bigger than the last block: the last time comes from the end.
    RisingLog big(30'000, dated(2024, 1, 15, 10, 0, 0));
    // Guards the size of 1 MiB; a smaller log would not show that the last time is looked for near
    // the end.
    ASSERT_GT(big.text.size(), 1'048'576u);
    LogDoc bigdoc(big.text, log_encodings()[0]);
    auto fl = first_last_timestamps(bigdoc.first());
    ASSERT_TRUE(fl);
    EXPECT_EQ(fl->last.ms, big.timed.back().second);
    EXPECT_FALSE(first_last_timestamps(test::failing_tree(text, {})));
}

TEST(ScanLinesForTimestamp, Budget) {
    std::vector<std::string> lines = {"a\r\n", "b\n", "10:00:00\r\n"};
    std::size_t i = 0;
    // Returns views into lines, which must stay alive and unchanged during the scan, and keeps its
    // place in i between the calls.
    auto next = [&]() -> std::optional<std::string_view> {
        if (i == lines.size()) return std::nullopt;
        return lines[i++];
    };
    int budget = 2;
    // Two lines use up the budget before the third is asked for, so the next scan begins right at
    // the timed line.
    EXPECT_EQ(scan_lines_for_timestamp(next, budget).end, LineScanEnd::BudgetSpent);
    EXPECT_EQ(budget, 0);
    budget = 5;
    LineScanResult r = scan_lines_for_timestamp(next, budget);
    EXPECT_EQ(r.end, LineScanEnd::Found);
    // 10 hours * 3'600'000 ms.
    EXPECT_EQ(r.time.ms, 36'000'000);
    // Budget is left over from the call before, so it is the lack of lines that ends this scan.
    EXPECT_EQ(scan_lines_for_timestamp(next, budget).end, LineScanEnd::NoMoreLines);
}

}  // namespace
}  // namespace quorvel
