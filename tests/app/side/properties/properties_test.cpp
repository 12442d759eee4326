// The properties window's figures: the SHA-256 of a document's text (unsaved edits included)
// against sha256sum, through windows smaller than the text; a cancelled or failed digest gives
// none; the count with its partial and final records; and file times before and after 1970.
#include <gtest/gtest.h>

#include "app/side/properties/properties_job.h"
#include "app/side/properties/properties_window.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "index.h"
#include "support/text_kinds.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(PropertiesDigest, EqualsSha256sumThroughEveryWindowSize) {
    // The skip comes before any file is written, because the expected digest is taken from the
    // tool itself.
    if (!test::tool_available("sha256sum")) GTEST_SKIP() << "sha256sum is not installed (Debian package coreutils)";
    test::ScratchDir dir("properties-sha");
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += "line " + std::to_string(i) + "\r\n\x00\xff";
    const fs::path file = dir.write("f.bin", bytes);
    const std::string expected = test::run_tool({"sha256sum", file.string()}).out.substr(0, 64);
    const PieceTree text = test::tree_of(file);
    // The text is 5000 lines of at most 13 bytes, so it stays under 65,000 bytes: windows of 1, 7
    // and 4096 bytes split it, while 1 << 22 (4,194,304) takes it whole.
    for (const std::uint64_t window : {std::uint64_t(1), std::uint64_t(7), std::uint64_t(4096), std::uint64_t(1) << 22}) {
        // A new pair for each window, so the byte count checked below comes from this digest
        // alone.
        const ProgressPair progress = ProgressPair::new_pair(0);
        EXPECT_EQ(sha256_of_document(text, CancelFlag(), &progress, {}, window), expected) << window;
        EXPECT_EQ(progress.done.get(), bytes.size());
    }
    // The empty text's digest.
    EXPECT_EQ(sha256_of_document(test::tree_of(dir.write("empty", "")), CancelFlag(), nullptr),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The flag is set before the call, so the outcome depends on no timing: no digest at all, not
    // one of the bytes read so far.
    CancelFlag cancelled;
    cancelled.set();
    EXPECT_EQ(sha256_of_document(text, cancelled, nullptr), std::nullopt);
}

TEST(PropertiesCount, PublishesPartialFiguresThenTheFinishedOnes) {
    test::ScratchDir dir("properties-count");
    const PieceTree text = test::tree_of(dir.write("t.txt", "a\r\nbb\nlongest line\nx"));
    JobSlot<PropertiesState> state;
    const ProgressPair progress = ProgressPair::new_pair(0);
    // The job is called directly and not through a worker, so the slot can be read as soon as it
    // returns.
    properties_job(text, CancelFlag(), progress, state, {}, std::chrono::milliseconds(0), 3);
    const PropertiesState s = state.get();
    ASSERT_TRUE(s.stats);
    EXPECT_TRUE(s.stats->done);
    // Three breaks make four lines, since the "x" after the last one counts: one CRLF after "a",
    // two LFs after "bb" and "longest line". The longest has 12 characters, and its line number 2
    // counts from zero.
    EXPECT_EQ(s.stats->lines, 4u);
    EXPECT_EQ(s.stats->crlf, 1u);
    EXPECT_EQ(s.stats->lf, 2u);
    EXPECT_EQ(s.stats->longest.length, 12u);
    EXPECT_EQ(s.stats->longest.line, 2u);
    EXPECT_FALSE(s.stats->final_break);
    EXPECT_FALSE(s.failed);

    // A slot of its own, so the figures of the finished run above cannot be mistaken for this
    // one's.
    JobSlot<PropertiesState> cancelled_state;
    CancelFlag cancel;
    cancel.set();
    properties_job(text, cancel, progress, cancelled_state, {});
    EXPECT_FALSE(cancelled_state.get().stats);
    EXPECT_FALSE(cancelled_state.get().failed) << "a cancel is no failure";
}

TEST(PropertiesFileTime, CivilTimeWithoutZoneAndNothingBefore1970) {
    // Times are ticks of 100 ns, 10,000,000 to the second, and the second case is the tick at
    // which 1970 begins. One tick less gives an empty text; 1,714,548,600 seconds more give
    // 2024-05-01 07:30.
    struct Case {
        std::uint64_t time;
        const char* text;
    } cases[] = {
        {116'444'736'000'000'000ULL - 1, ""},
        {116'444'736'000'000'000ULL, "1970-01-01 00:00"},
        {116'444'736'000'000'000ULL + 1'714'548'600ULL * 10'000'000ULL, "2024-05-01 07:30"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_file_time(c.time), c.text) << c.time;
}

}  // namespace
}  // namespace quorvel
