/*
 * Runs whole filters over small documents and compares the exact bytes that come out. Three paths
 * are covered: filter_lines_to_output through an OutputLineSink, filter_lines_raw, and the
 * filtered save, which picks lines with a predicate instead of a compiled Matcher. The sink keeps
 * its own error and the filter returns only a status, while the raw and save functions hand the
 * error back in their result. Output goes through a ByteWriter, which the tests replace with
 * failing_after or a counting lambda to force write errors and cancellation.
 */
#include "filter/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/filter_fixture.h"
#include "support/string_writer.h"

namespace quorvel {
namespace {

using test::compile;
using test::encoded;
using test::plain;

ByteWriter failing_after(std::string& out, std::size_t limit) {
    // Holds out by reference, so the string must outlive the writer. A write that would pass the
    // limit is refused whole, with nothing appended; one that reaches it exactly goes through.
    // Tests look for code 28 to tell this failure from a read error.
    return [&out, limit](std::string_view bytes) -> IoStatus {
        if (out.size() + bytes.size() > limit) return io_fail(IoError::from_errno(28));
        out.append(bytes);
        return {};
    };
}

FilterSpec context(std::uint32_t before, std::uint32_t after, bool invert = false) {
    FilterSpec s;
    s.before = before;
    s.after = after;
    s.invert = invert;
    return s;
}

// The spec decides which lines are kept and goes to the sink's constructor; the three flags only
// change how a line is written and are set on the sink afterwards.
struct OutputCase {
    const char* name;
    FilterSpec spec;
    bool json;
    bool raw;
    bool numbers;
    std::string expected;
};

TEST(FilterOutput, SeparatorsNumbersAndRecords) {
    // Lines 1..14; "hit" on lines 2, 3 and 12.
    std::string text;
    for (int i = 1; i <= 14; ++i) text += "l" + std::to_string(i) + (i == 2 || i == 3 || i == 12 ? " hit" : "") + "\r\n";
    const OutputCase cases[] = {
        {"plain, no context: no separators", {}, false, false, false, "l2 hit\nl3 hit\nl12 hit\n"},
        {"context: separator between groups", context(1, 0), false, false, false,
         "l1\nl2 hit\nl3 hit\n--\nl11\nl12 hit\n"},
        {"numbers: colon for kept, hyphen for context", context(1, 1), false, false, true,
         "1-l1\n2:l2 hit\n3:l3 hit\n4-l4\n--\n11-l11\n12:l12 hit\n13-l13\n"},
        {"raw keeps CR LF, separator with the line's break", context(0, 0), false, true, true,
         "2:l2 hit\r\n3:l3 hit\r\n12:l12 hit\r\n"},
        {"raw with context", context(0, 1), false, true, false, "l2 hit\r\nl3 hit\r\nl4\r\n--\r\nl12 hit\r\nl13\r\n"},
        {"inverted: never a separator", context(1, 1, true), false, false, false,
         "l1\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nl11\nl13\nl14\n"},
        {"json: no separators, no CR", context(0, 1), true, false, false,
         "{\"context\":false,\"file\":\"f \\\"q\\\".log\",\"line\":0,\"offset\":4,\"text\":\"l2 hit\"}\n"
         "{\"context\":false,\"file\":\"f \\\"q\\\".log\",\"line\":0,\"offset\":12,\"text\":\"l3 hit\"}\n"
         "{\"context\":true,\"file\":\"f \\\"q\\\".log\",\"line\":0,\"offset\":20,\"text\":\"l4\"}\n"
         "{\"context\":false,\"file\":\"f \\\"q\\\".log\",\"line\":0,\"offset\":54,\"text\":\"l12 hit\"}\n"
         "{\"context\":true,\"file\":\"f \\\"q\\\".log\",\"line\":0,\"offset\":63,\"text\":\"l13\"}\n"},
        {"json with numbers", {}, true, false, true,
         "{\"context\":false,\"file\":\"f \\\"q\\\".log\",\"line\":2,\"offset\":4,\"text\":\"l2 hit\"}\n"
         "{\"context\":false,\"file\":\"f \\\"q\\\".log\",\"line\":3,\"offset\":12,\"text\":\"l3 hit\"}\n"
         "{\"context\":false,\"file\":\"f \\\"q\\\".log\",\"line\":12,\"offset\":54,\"text\":\"l12 hit\"}\n"},
    };
    test::TextKinds texts(text, test::kUtf8);
    const Matcher m = compile(plain("hit"), test::kUtf8);
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, t] : texts.cases()) {
            SCOPED_TRACE(name);
            std::string out;
            OutputLineSink sink(t, c.spec, test::into(out));
            sink.json = c.json;
            sink.raw = c.raw;
            sink.line_numbers = c.numbers;
            // The quotes in the name check that JSON output escapes it; the expected records hold
            // them as \" inside the string.
            sink.file_name = "f \"q\".log";
            FilterTools tools;
            tools.search = SearchLimits{16, 16, 1024, 1u << 30};
            EXPECT_EQ(filter_lines_to_output(t, m, {}, CancelFlag(), nullptr, sink, tools), SearchStatus::Done);
            EXPECT_EQ(out, c.expected);
            EXPECT_FALSE(sink.error.has_value());
        }
    }
}

TEST(FilterOutput, Utf16RawSeparatorAndDecodedText) {
    const std::string bytes = encoded(test::kLe, "hit a\nx\nhit b\n");
    test::TextKinds texts(bytes, test::kLe);
    const Matcher m = compile(plain("hit"), test::kLe);
    for (const auto& [name, t] : texts.cases()) {
        SCOPED_TRACE(name);
        std::string raw;
        // Context 0 and 0 gives no separators by itself, so the one expected below comes from
        // whole_entries alone. It is set on the sink's own spec after construction and still takes
        // effect. Raw output stays UTF-16, separator included.
        OutputLineSink sink(t, context(0, 0), test::into(raw));
        sink.raw = true;
        sink.spec.whole_entries = true;  // asked for: separators, though the probe finds no entries
        EXPECT_EQ(filter_lines_to_output(t, m, {}, CancelFlag(), nullptr, sink), SearchStatus::Done);
        EXPECT_EQ(raw, test::kLe.encode("hit a\n--\nhit b\n"));
        std::string text;
        // Without raw, the same UTF-16 document comes out as plain one-byte text, and the default
        // spec leaves the separator out.
        OutputLineSink decoded(t, {}, test::into(text));
        EXPECT_EQ(filter_lines_to_output(t, m, {}, CancelFlag(), nullptr, decoded), SearchStatus::Done);
        EXPECT_EQ(text, "hit a\nhit b\n");
    }
}

TEST(FilterOutput, ReadAndWriteErrorsStayInTheSink) {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += "row " + std::to_string(i) + " hit\n";
    const Matcher m = compile(plain("hit"), test::kUtf8);
    test::FailingText failing(bytes, test::kUtf8, 20000);
    std::string out;
    OutputLineSink sink(failing.text, {}, test::into(out));
    // Numbering the second line means counting breaks up to offset 30000, which crosses offset
    // 20000, where reading is set to fail. The first write stays well before it.
    sink.line_numbers = true;
    EXPECT_TRUE(write_output_line(sink, 0, 10, false));
    EXPECT_FALSE(write_output_line(sink, 30000, 30010, false));  // counting the breaks fails
    ASSERT_TRUE(sink.error.has_value());
    EXPECT_EQ(sink.error->message, "could not read the file");

    test::TextKinds texts(bytes, test::kUtf8);
    std::string small;
    // Each of the first ten rows, "row 0 hit" to "row 9 hit", is 10 bytes with its break, so ten
    // rows fill the 100 bytes exactly and the eleventh is refused.
    OutputLineSink full(texts.reference(), {}, failing_after(small, 100));
    // A failed write ends the run as Stopped, which does not give the reason; that has to be read
    // from the sink's error.
    EXPECT_EQ(filter_lines_to_output(texts.reference(), m, {}, CancelFlag(), nullptr, full),
              SearchStatus::Stopped);
    ASSERT_TRUE(full.error.has_value());
    EXPECT_EQ(full.error->os_code, 28);
    // The refused eleventh row is not counted.
    EXPECT_EQ(full.lines, 10u);
}

TEST(RawFilterOutput, ByteOrderMarkFirstThenKeptBytes) {
    const std::string bytes = encoded(test::kUtf8Bom, "one\r\nhit\r\nthree");
    test::TextKinds texts(bytes, test::kUtf8Bom);
    for (const auto& [name, t] : texts.cases()) {
        SCOPED_TRACE(name);
        // The first pair names its type because the bare braces after it give auto nothing to
        // deduce from. In these literals a hex escape takes in every hex digit that follows, so
        // text starting with a to f or a digit must not come directly after \xBF.
        for (const auto& [pattern, expected] : {std::pair<std::string, std::string>{"zzz", "\xEF\xBB\xBF"},
                                               {"hit", "\xEF\xBB\xBFhit\r\n"},
                                               {"e", "\xEF\xBB\xBFone\r\nthree"}}) {
            std::string out;
            const Matcher m = compile(plain(pattern), test::kUtf8Bom);
            const auto done = filter_lines_raw(t, m, {}, {}, CancelFlag(), nullptr, test::into(out));
            ASSERT_TRUE(done.has_value());
            EXPECT_EQ(out, expected);
            // The count includes the mark: 3 bytes when nothing matches, 3 + 5 = 8 for "hit". For
            // "e" it is 3 + 5 + 5 = 13, since the last line has no break and none is added.
            EXPECT_EQ(done->bytes, expected.size());
        }
    }
    // A failed read is reported with the document's text; the writer's own error wins.
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "hit " + std::to_string(i) + "\n";
    test::FailingText failing(many, test::kUtf8, 9000);
    std::string out;
    FilterTools tools;
    tools.search = SearchLimits{1024, 16, 1024, 1u << 30};
    const Matcher m = compile(plain("hit"), test::kUtf8);
    auto failed = filter_lines_raw(failing.text, m, {}, {}, CancelFlag(), nullptr, test::into(out), tools);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "Could not read the document");
    std::string limited;
    // Turns the read failure off for the same text, so in the second run only the 50-byte writer
    // can fail, and its code must come back unchanged.
    test::set_fail_at(*failing.shared, std::nullopt);
    failed = filter_lines_raw(failing.text, m, {}, {}, CancelFlag(), nullptr, failing_after(limited, 50), tools);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().os_code, 28);
}

TEST(FilteredSave, KeepsLineBreaksContextAndByteOrderMark) {
    const std::string bytes = encoded(test::kUtf8Bom, "a\r\nkeep 1\r\nb\r\nc\r\nd\r\nkeep 2\r\nlast keep");
    test::TextKinds texts(bytes, test::kUtf8Bom);
    const LinePredicate keep = [](std::string_view line) { return line.find("keep") != std::string_view::npos; };
    struct Case {
        const char* name;
        FilterSpec spec;
        std::string expected;
    };
    FilterSpec ranged;
    // Only a line's start is compared with the range. "keep 1" starts at 6, before 8, and is left
    // out although it ends inside; "keep 2" starts at 23 and is kept whole although it ends at 31;
    // "last keep" starts at 31, past the end.
    ranged.range = FilterRange{8, 30};
    // With context 1 and 1 only "c" is neither kept nor next to a kept line, so the separator
    // stands in its place. "last keep" is both a match and context of "keep 2", and is written
    // once.
    const Case cases[] = {
        {"kept lines only", {}, "keep 1\r\nkeep 2\r\nlast keep"},
        {"context and separators", context(1, 1), "a\r\nkeep 1\r\nb\r\n--\r\nd\r\nkeep 2\r\nlast keep"},
        {"inverted", context(1, 1, true), "a\r\nb\r\nc\r\nd\r\n"},
        {"range: lines that start inside it", ranged, "keep 2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, t] : texts.cases()) {
            SCOPED_TRACE(name);
            std::string out;
            ProgressPair progress = ProgressPair::new_pair(0);
            const EngineSave op = filtered_save_op(c.spec, keep);
            EXPECT_EQ(op.kind, EngineSaveKind::FilteredLines);
            const SaveOpOutcome got = op.run(t, test::into(out), CancelFlag(), &progress);
            EXPECT_FALSE(got.error.has_value());
            EXPECT_FALSE(got.cancelled);
            EXPECT_EQ(out, "\xEF\xBB\xBF" + c.expected);
            // The second number is the bytes written, with the mark and separators included.
            EXPECT_EQ(got.numbers.second, out.size());
            // The total is the size of the whole document, 40 bytes, even when a range limits
            // which lines are looked at.
            EXPECT_EQ(progress.total.get(), bytes.size());
        }
    }
}

TEST(FilteredSave, CancelEveryFourThousandLinesAndReadFailure) {
    std::string bytes;
    for (int i = 0; i < 10000; ++i) bytes += "keep " + std::to_string(i) + "\n";
    const LinePredicate keep = [](std::string_view) { return true; };
    // No failing offset is given, so this text reads normally and only the cancel flag can end the
    // run early.
    test::FailingText failing(bytes, test::kUtf8, std::nullopt);
    CancelFlag cancel;
    std::string out;
    int lines = 0;
    const ByteWriter counting = [&](std::string_view b) -> IoStatus {
        // Sets the flag from inside the run, during the tenth write. The run goes on until its
        // next check, which is why thousands of lines are counted rather than ten.
        if (++lines == 10) cancel.set();
        out.append(b);
        return {};
    };
    const auto cancelled = write_filtered_lines(failing.text, {}, keep, counting, cancel, nullptr);
    // Cancelling is not an error: the result holds a value, with its cancelled flag set and the
    // lines written so far.
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_EQ(cancelled->lines, 4'095u);  // the line read before the check is still open
    // The text is 98,890 bytes long, so offset 50000 lies well inside it and the read fails after
    // part of the output is written.
    test::FailingText unreadable(bytes, test::kUtf8, 50000);
    out.clear();
    const auto failed = write_filtered_lines(unreadable.text, {}, keep, test::into(out), CancelFlag(), nullptr);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "Could not read the document");
}

}  // namespace
}  // namespace quorvel
