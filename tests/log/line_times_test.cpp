#include "log/line_times.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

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

// A block walk whose scan (on a worker or on the calling thread) or delivery throws ends with the
// worker failure instead of waiting for the block for ever. The walk runs on a thread of its own
// that owns everything it uses, so that a walk that hangs fails the test instead of the run.
TEST(RunLineBlocks, AThrowingScanOrDeliveryEndsTheWalkWithAnError) {
    struct Case {
        const char* name;
        unsigned threads;
        std::uint64_t throwing_block;  // the block whose scan throws; the delivery with `deliver`
        bool deliver = false;
    };
    const Case cases[] = {
        {"first block, calling thread alone", 1, 0},
        {"first block, four threads", 4, 0},
        {"a middle block, four threads", 4, 7},
        {"the last block, four threads", 4, 40},
        {"a delivery, four threads", 4, 3, true},
    };
    std::string text;
    for (int i = 0; i < 8'000; ++i) text += format_timestamp(i * 1000LL, false, true) + " some message\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Run {
            explicit Run(const std::string& bytes) : doc(bytes, log_encodings()[0]) {}
            LogDoc doc;
            std::promise<WalkResult<std::uint64_t>> done;
        };
        auto run = std::make_shared<Run>(text);
        std::future<WalkResult<std::uint64_t>> result = run->done.get_future();
        const LineTimesOptions options{c.threads, 4096};
        ASSERT_GT(line_block_slots(run->doc.first(), options), 0u);
        const std::uint64_t blocks = (text.size() + 4095) / 4096;
        ASSERT_LT(c.throwing_block, blocks);
        const std::uint64_t at = c.throwing_block * 4096;
        std::thread([run, options, c, at] {
            const PieceTree& tree = run->doc.first();
            run->done.set_value(run_line_blocks(
                tree, options, CancelFlag(),
                [&](std::size_t, std::uint64_t start, std::uint64_t) -> std::optional<WalkFailure> {
                    if (!c.deliver && start >= at && start < at + 4096) throw std::runtime_error("scan failed");
                    return std::nullopt;
                },
                [&, delivered = std::uint64_t{0}](std::size_t, std::uint64_t) mutable -> std::optional<WalkFailure> {
                    if (c.deliver && delivered++ == c.throwing_block) throw std::runtime_error("delivery failed");
                    return std::nullopt;
                }));
        }).detach();
        // A second is what the walk needs on an idle machine; the bound leaves room for a loaded one.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the walk hangs";
        const WalkResult<std::uint64_t> got = result.get();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, WalkFailureKind::WorkerFailed);
        EXPECT_EQ(got.error().error.message, "a scoped thread panicked");
    }
}

}  // namespace
}  // namespace quorvel
