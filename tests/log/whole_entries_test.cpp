// The line filters' whole log entries with the log engine's own timestamp test, which
// FilterTools carries by default: a kept line brings its entry's continuation lines along.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter.h"
#include "log/log_docs.h"

namespace quorvel {
namespace {

using namespace test;

// Runs filter_lines over the text and returns the kept lines decoded and without their line ends,
// so the same expected strings serve for each encoding. The pattern is compiled for the text's own
// encoding, since the filter works on the stored bytes.
std::vector<std::string> kept(const PieceTree& text, const std::string& pattern, bool entries, bool invert = false) {
    auto m = Matcher::compile({pattern, false, true, false, false}, text.encoding());
    EXPECT_TRUE(m);
    FilterSpec spec;
    spec.whole_entries = entries;
    spec.invert = invert;
    std::vector<std::string> out;
    SearchStatus status = filter_lines(text, *m, spec, {}, CancelFlag(), nullptr,
                                       [&](std::uint64_t s, std::uint64_t e, bool) {
                                           auto bytes = text.read_vec(s, e);
                                           std::string line = text.encoding().decode_to_string(bytes.value_or(""));
                                           // Only trailing line end characters go, so "a\r\n"
                                           // becomes "a" while the leading tab or blanks of a
                                           // continuation line stay for the comparison.
                                           while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                                               line.pop_back();
                                           }
                                           out.push_back(line);
                                           // The callback never asks for a stop, which is why the
                                           // status must be Done below.
                                           return true;
                                       });
    EXPECT_EQ(status, SearchStatus::Done);
    return out;
}

TEST(WholeLogEntries, KeepTheContinuationLinesOfAKeptEntry) {
    const std::string log =
        "2024-05-01 10:00:00 INFO start\n"
        "2024-05-01 10:00:01 ERROR failed\n"
        "java.lang.IllegalStateException: boom\n"
        "\tat a.b(C.java:1)\n"
        "2024-05-01 10:00:02 INFO next\n"
        "  wrapped message line\n"
        "[10/Oct/2000:13:55:36 -0700] ERROR again\n"
        "\tat d.e(F.java:2)\n";
    for (const auto& e : log_encodings()) {
        SCOPED_TRACE(e.name);
        LogDoc doc(log, e);
        // ERROR stands in two head lines. The first entry runs up to the 10:00:02 line and brings
        // the exception and its first "\tat" line; the second starts with the bracketed date form
        // and runs to the end of the text.
        EXPECT_EQ(kept(doc.first(), "ERROR", true),
                  (std::vector<std::string>{"2024-05-01 10:00:01 ERROR failed", "java.lang.IllegalStateException: boom",
                                            "\tat a.b(C.java:1)", "[10/Oct/2000:13:55:36 -0700] ERROR again",
                                            "\tat d.e(F.java:2)"}));
        EXPECT_EQ(kept(doc.first(), "ERROR", false),
                  (std::vector<std::string>{"2024-05-01 10:00:01 ERROR failed", "[10/Oct/2000:13:55:36 -0700] ERROR again"}));
        // A match inside a continuation line brings the entry's head line too.
        EXPECT_EQ(kept(doc.first(), "wrapped", true),
                  (std::vector<std::string>{"2024-05-01 10:00:02 INFO next", "  wrapped message line"}));
    }
}

TEST(WholeLogEntries, OffWithoutTimestampsOrWhenInverted) {
    LogDoc plain("alpha ERROR\n  beta\ngamma\n", log_encodings()[0]);
    // No line here starts with a timestamp, so there is no entry to complete and "  beta" stays
    // out although it follows a match.
    EXPECT_EQ(kept(plain.first(), "ERROR", true), (std::vector<std::string>{"alpha ERROR"}));
    LogDoc log("10:00:00 ERROR a\n  cont\n10:00:01 INFO b\n", log_encodings()[0]);
    // Inverted, "  cont" is kept for itself because it lacks ERROR. Were entries completed here
    // too, it would bring back "10:00:00 ERROR a", the very line the inversion drops.
    EXPECT_EQ(kept(log.first(), "ERROR", true, true), (std::vector<std::string>{"  cont", "10:00:01 INFO b"}));
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST(CollectKeptRanges, MergedRangesWithEntriesAndTheCap) {
    const std::string log =
        "10:00:00 ERROR a\n  cont a\n10:00:01 INFO b\n10:00:02 ERROR c\n10:00:03 ERROR d\n  cont d\n10:00:04 INFO e\n";
    test::LogDoc doc(log, test::log_encodings()[0]);
    auto m = Matcher::compile({"ERROR", false, true, false, false}, Encoding{});
    ASSERT_TRUE(m);
    FilterSpec spec;
    spec.whole_entries = true;
    KeptRanges out;
    EXPECT_EQ(collect_kept_ranges(doc.first(), *m, spec, {}, CancelFlag(), nullptr, out), SearchStatus::Done);
    // The first entry is bytes 0 to 26. The entries at 10:00:02 and 10:00:03 touch, so they come
    // out as one range, 42 to 85, and three kept entries give two ranges.
    ASSERT_EQ(out.ranges.size(), 2u);
    EXPECT_EQ(out.ranges[0].start, 0u);
    EXPECT_EQ(out.ranges[0].end, log.find("10:00:01"));
    EXPECT_EQ(out.ranges[1].start, log.find("10:00:02"));
    EXPECT_EQ(out.ranges[1].end, log.find("10:00:04"));
    EXPECT_FALSE(out.too_many);

    std::string many;
    // The miss lines keep the hits apart, so no two ranges can merge and the text asks for 50,001
    // of them, more than the cap allows.
    for (int i = 0; i < 50'001; ++i) many += "hit\nmiss\n";
    test::LogDoc big(many, test::log_encodings()[0]);
    auto hit = Matcher::compile({"hit", false, true, false, false}, Encoding{});
    KeptRanges capped;
    // Reaching the cap ends the run as Stopped with too_many set, and the ranges gathered until
    // then stay in the result.
    EXPECT_EQ(collect_kept_ranges(big.first(), *hit, FilterSpec{}, {}, CancelFlag(), nullptr, capped),
              SearchStatus::Stopped);
    EXPECT_TRUE(capped.too_many);
    EXPECT_EQ(capped.ranges.size(), kMaxKeptRanges);
}

}  // namespace
}  // namespace quorvel
