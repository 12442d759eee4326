#include "log/line_times.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lines.h"
#include "log/gaps.h"
#include "log/log_docs.h"
#include "log/times.h"

namespace quorvel {
namespace {

using namespace test;

// Every line scanned once, in order, whatever the block size and thread count, with lines that
// straddle block seams and untimed lines between.
TEST(VisitLineTimestamps, SameLinesAsOneReaderAtEverySeam) {
    // CR LF breaks (a lone CR line in a CR-only text) and a last line without a break.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += format_timestamp(i * 1000LL, false, true) + fmt::format(" line {} {}", i, std::string(i % 97, 'x'));
        text += i % 11 == 0 ? "\r\n" : "\n";
        if (i % 7 == 0) text += "  continuation without a time\n";
    }
    text += "23:59:59 last line";
    for (const auto& e : log_encodings()) {
        LogDoc doc(text, e);
        // Every source kind for the first encoding, the first kind for the others.
        for (std::size_t kind = 0; kind < (&e == &log_encodings()[0] ? doc.cases().size() : 1); ++kind) {
            const PieceTree& tree = doc.cases()[kind].tree;
            std::vector<TimedLine> expected;
            std::uint64_t expected_lines = 0;
            LineReader reader(tree, tree.encoding().content_start);
            for (;;) {
                auto l = reader.next_line();
                ASSERT_TRUE(l);
                if (!*l) break;
                ++expected_lines;
                if (auto t = timestamp_of_line_bytes(tree.encoding(), (*l)->bytes)) expected.push_back({(*l)->offset, *t});
            }
            for (unsigned threads : {1u, 2u, 5u}) {
                for (std::uint64_t block : {4096ull, 10'001ull, 1ull << 20}) {
                    SCOPED_TRACE(fmt::format("{} {} threads={} block={}", e.name, doc.cases()[kind].name, threads, block));
                    std::vector<TimedLine> got;
                    auto lines = visit_line_timestamps(tree, {threads, block}, CancelFlag(), [&](const LineTimesBlock& b) {
                        got.insert(got.end(), b.timed.begin(), b.timed.end());
                    });
                    ASSERT_TRUE(lines);
                    EXPECT_EQ(*lines, expected_lines);
                    ASSERT_EQ(got.size(), expected.size());
                    for (std::size_t i = 0; i < got.size(); ++i) {
                        ASSERT_EQ(got[i].offset, expected[i].offset) << i;
                        ASSERT_EQ(got[i].time, expected[i].time) << i;
                    }
                }
            }
        }
    }
}

TEST(VisitLineTimestamps, CancelAndReadError) {
    std::string text;
    for (int i = 0; i < 50'000; ++i) text += format_timestamp(i * 1000LL, false, true) + " x\n";
    LogDoc doc(text, log_encodings()[0]);
    CancelFlag cancel;
    int blocks = 0;
    auto r = visit_line_timestamps(doc.first(), {4, 65'536}, cancel, [&](const LineTimesBlock&) {
        ++blocks;
        cancel.set();
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, WalkFailureKind::Cancelled);
    EXPECT_EQ(blocks, 1);  // nothing more is handed out once the flag is set
    auto gaps = find_time_gaps(doc.first(), 1000, cancel, nullptr, {}, std::chrono::milliseconds(250), 4);
    ASSERT_FALSE(gaps);
    EXPECT_EQ(gaps.error().kind, WalkFailureKind::Cancelled);

    auto failed = visit_line_timestamps(failing_tree(text, {}), {4, 65'536}, CancelFlag(), [](const LineTimesBlock&) {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, WalkFailureKind::ReadError);
}

}  // namespace
}  // namespace quorvel
