/*
 * Checks how the values of one field are counted, how logfmt lines become CSV, and how the kind of
 * an input is guessed from its text. Each test builds a LogDoc in memory from literal text and an
 * entry of log_encodings(), hands its first() tree to the function, and compares the returned
 * counts. Table output goes through a Capture, whose text is compared after the writer has
 * returned.
 */
#include "log/values.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "log/log_docs.h"
#include "log/log_samples.h"
#include "log/timestamp.h"
#include "support/string_writer.h"

namespace quorvel {
namespace {

using namespace test;

// The sink writes into text, so text has to be declared first, and a Capture must not be copied:
// the copy's sink would still fill the first one's string.
struct Capture {
    std::string text;
    ByteSink sink = test::into(text);
};

TEST(CountFieldValues, CountsTimesAndTable) {
    LogDoc doc("10:00:00 level=info a=1\n10:00:01 level=warn\n\n10:00:02 level=info\nno field here\n",
               log_encodings()[0]);
    auto c = count_field_values(doc.first(), "level", true, CancelFlag());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->lines_with, 3u);
    // The blank line counts as a line without the field, next to "no field here".
    EXPECT_EQ(c->lines_without, 2u);
    EXPECT_FALSE(c->dated);
    ASSERT_EQ(c->values.size(), 2u);
    // Times are milliseconds of the day: 10:00:00 is 10 * 3,600,000 = 36,000,000. In the table
    // below, percent is taken of the lines that have the field, so 2 of 3 gives 66.67.
    EXPECT_EQ(c->values[0], (ValueStats{36'000'000, 36'002'000, "info", 2, 0}));
    EXPECT_EQ(c->values[1].value, "warn");
    Capture out;
    ASSERT_TRUE(write_value_row(*c, "level", out.sink));
    EXPECT_EQ(out.text,
              "level,lines,percent,first,last\ninfo,2,66.67,10:00:00,10:00:02\nwarn,1,33.33,10:00:01,10:00:01\n");
}

TEST(CountFieldValues, RolloverCapsAndQuoting) {
    LogDoc night("23:59:00 k=a\n00:01:00 k=a\n00:00:30 k=b\n", log_encodings()[0]);
    auto n = count_field_values(night.first(), "k", true, CancelFlag());
    ASSERT_TRUE(n);
    // Going from 23:59:00 to 00:01:00 is taken as passing midnight, so the second time gets a day
    // added; the table shows that as "+1 d".
    EXPECT_EQ(n->values[0].last, kMsPerDay + 60'000);
    EXPECT_EQ(n->values[1].first, kMsPerDay + 30'000);  // a small fall back stays on the day
    Capture t;
    ASSERT_TRUE(write_value_row(*n, "k,x", t.sink));
    EXPECT_TRUE(t.text.starts_with("\"k,x\",lines,percent,first,last\na,2,66.67,23:59:00,00:01:00 +1 d\n"));

    std::string long_a = std::string(300, 'x');
    // The two long values agree in their first 200 characters and are cut there, so they count as
    // one value on two lines.
    std::string long_b = std::string(200, 'x') + "y";
    LogDoc longs(fmt::format("{{\"v\": \"{}\"}}\n{{\"v\": \"{}\"}}\n{{\"v\": \"a,b\\nc\"}}\n", long_a, long_b),
                 log_encodings()[0]);
    auto l = count_field_values(longs.first(), "v", false, CancelFlag());
    ASSERT_TRUE(l);
    ASSERT_EQ(l->values.size(), 2u);
    EXPECT_EQ(l->values[0].value, std::string(200, 'x'));
    EXPECT_EQ(l->values[0].lines, 2u);
    Capture q;
    ASSERT_TRUE(write_value_row(*l, "v", q.sink));
    EXPECT_TRUE(q.text.ends_with("\"a,b\nc\",1,33.33,,\n"));

    std::string many;
    // These are 100,001 different values: the last one finds the table full and goes to
    // lines_over_cap, while lines_with still counts its line.
    for (int i = 0; i <= 100'000; ++i) many += fmt::format("v={} w=1\n", i);
    LogDoc big(many, log_encodings()[0]);
    auto b = count_field_values(big.first(), "v", true, CancelFlag());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->values.size(), 100'000u);
    EXPECT_EQ(b->lines_over_cap, 1u);
    EXPECT_EQ(b->lines_with, 100'001u);
    CancelFlag set;
    set.set();
    EXPECT_EQ(count_field_values(big.first(), "v", true, set).error().kind, WalkFailureKind::Cancelled);

    LogDoc utf16("k=1\n", log_encodings()[3]);
    auto refused = count_field_values(utf16.first(), "k", true, CancelFlag());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error.message, "Counting values needs a UTF-8 file");
}

// A byte-order mark is not part of the first line: its first key is read like any other.
TEST(CountFieldValues, FirstLineAfterAByteOrderMark) {
    for (const auto& e : log_encodings()) {
        if (e.encoding.utf16()) continue;
        SCOPED_TRACE(e.name);
        LogDoc doc("level=info a=1\nlevel=warn a=2\n", e);
        auto c = count_field_values(doc.first(), "level", true, CancelFlag());
        ASSERT_TRUE(c);
        EXPECT_EQ(c->lines_with, 2u);
        EXPECT_EQ(c->lines_without, 0u);
        ASSERT_EQ(c->values.size(), 2u);
        EXPECT_EQ(c->values[0].value, "info");
        // Offsets count from the start of the file, so a mark moves the first line from 0 to
        // content_start.
        EXPECT_EQ(c->values[0].first_offset, e.encoding.content_start);
    }
}

TEST(ConvertLogfmtLines, KeysOfTheFirstLinesAndSkips) {
    std::string text;
    for (int i = 0; i < 10'000; ++i) text += fmt::format("a={} b=x\n", i);
    // The columns are settled by the lines before, so c adds none and its 3 is dropped: the row is
    // "1,2".
    text += "a=1 b=2 c=3\n";
    text += "a=1\n\n";
    text += "a=\" lead\" b=\"q,\\\"\"\n";
    LogDoc doc(text, log_encodings()[0]);
    Capture out;
    auto s = convert_logfmt_lines(doc.first(), out.sink, CancelFlag());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->columns, 2u);
    EXPECT_EQ(s->rows, 10'002u);
    EXPECT_EQ(s->skipped, 1u);
    EXPECT_TRUE(out.text.starts_with("a,b\n0,x\n1,x\n"));
    EXPECT_TRUE(out.text.ends_with("\n1,2\n\" lead\",\"q,\"\"\"\n"));
}

TEST(DetectInputKind, Kinds) {
    // Text starting with an object is "jsonl" only if the next line is a whole object too; one
    // plain line among three does not stop "logfmt", and "csv" is what remains, even for empty
    // text.
    const std::pair<std::string, std::string_view> cases[] = {
        {"[1,2]\n{\"a\":1}\n", "json"},
        {"  {\"a\":1}\n", "json"},
        {"{\"a\":1}\n{\"b\":2}\n", "jsonl"},
        {"{\"a\":1}\n{\"b\":\n", "json"},
        {kCombinedLine + "\n" + kCombinedLine + "\n", "log"},
        {"a=1 b=2\nc=3 d=4\nplain\n", "logfmt"},
        {"a,b\n1,2\n", "csv"},
        {"", "csv"},
    };
    for (const auto& [text, kind] : cases) {
        LogDoc doc(text, log_encodings()[0]);
        EXPECT_EQ(detect_input_kind(doc.first()), kind) << text;
    }
}

}  // namespace
}  // namespace quorvel
