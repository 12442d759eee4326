// The workers of "Lines only in one file": Save lines writes every line of A missing from B
// (not only the listed ones), compressed when the name asks, and leaves the target alone when
// cancelled; Copy lines refuses more than its limit; the list run stores counts and offsets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/comparison/onlyin/only_in_jobs.h"
#include "compare/document_fixture.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The job functions are called directly on the test's thread, with small documents built in
// memory, so each result is complete when the call returns. Saving reports through a task outcome
// and the target file, copying through a returned text with an error flag, and listing through a
// slot that is read afterwards. Cancelling and progress are passed in by the caller, which lets a
// test set the flag before the work begins.
class OnlyInJobsTest : public ::testing::Test {
protected:
    test::SpillPlace spill;
    test::ScratchDir dir{"only-in-jobs"};
    const CompareOptions plain{};
};

TEST_F(OnlyInJobsTest, SaveLinesWritesEveryMissingLineInAsOrderPlainOrCompressed) {
    // x1 occurs twice in A and is written twice, since lines are not merged. The last line has no
    // break in A but gets one in the output, and B's different order has no effect.
    const PieceTree a = test::document_of("b\nx1\na\nx2\nc\nx1\nlast-no-break");
    const PieceTree b = test::document_of("a\nb\nc\n");
    const std::string expected = "x1\nx2\nx1\nlast-no-break\n";
    struct Case {
        const char* name;
        bool compressed;
    };
    for (const Case c : {Case{"out.txt", false}, Case{"out.txt.gz", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir.path() / c.name;
        const ProgressPair progress = ProgressPair::new_pair(0);
        const TaskOutcome outcome = save_only_lines_to(a, b, plain, target, CancelFlag{}, &progress);
        const auto* done = std::get_if<TaskOutcome::Done>(&outcome.value);
        ASSERT_NE(done, nullptr);
        EXPECT_TRUE(done->message.starts_with(std::string("Saved 4 lines to ") + c.name + ".")) << done->message;
        EXPECT_EQ(done->message.find("Compressed to ") != std::string::npos, c.compressed) << done->message;
        // The total starts at 0 and is set by the job to the length of both documents, here 28 + 6
        // = 34.
        EXPECT_EQ(progress.total.get(), a.len() + b.len());
        if (c.compressed) {
            // Without gzip only the unpacking is skipped; the message and the progress have been
            // checked by now.
            if (!test::tool_available("gzip")) continue;
            const auto unpacked = test::run_tool({"gzip", "-dc", target.string()});
            EXPECT_EQ(unpacked.out, expected);
        } else {
            EXPECT_EQ(test::read_file(target), expected);
        }
    }
}

TEST_F(OnlyInJobsTest, CancelledSaveLeavesTheTargetAsItWas) {
    std::string big;
    for (int i = 0; i < 200'000; ++i) big += "line " + std::to_string(i) + "\n";
    const PieceTree a = test::document_of(big);
    const PieceTree b = test::document_of("other\n");
    const fs::path target = dir.path() / "kept.txt";
    std::ofstream(target) << "before\n";
    CancelFlag cancel;
    // Set before the call, so the outcome doesn't depend on timing.
    cancel.set();
    const TaskOutcome outcome = save_only_lines_to(a, b, plain, target, cancel, nullptr);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(outcome.value));
    EXPECT_EQ(test::read_file(target), "before\n");
    // The folder may hold nothing but the target: a cancelled save must not leave a partial or
    // temporary file beside it.
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "kept.txt");
}

TEST_F(OnlyInJobsTest, SaveIntoAMissingFolderFailsWithTheTargetNamed) {
    const PieceTree a = test::document_of("x\n");
    const PieceTree b = test::document_of("y\n");
    const fs::path target = dir.path() / "no-such-folder" / "out.txt";
    const TaskOutcome outcome = save_only_lines_to(a, b, plain, target, CancelFlag{}, nullptr);
    const auto* failed = std::get_if<TaskOutcome::Failed>(&outcome.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_NE(failed->text.find("out.txt"), std::string::npos) << failed->text;
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(OnlyInJobsTest, CopyLinesDecodesAndRefusesPastTheLimit) {
    const PieceTree a = test::document_of("one\ntwo\nthree");
    // The lines start at 0, 4 and 8, and come out in the order the offsets are given, not in
    // document order. "three" gains the break it lacks in A.
    EXPECT_EQ(copy_only_lines(a, {4, 0, 8}).text, "two\none\nthree\n");
    EXPECT_FALSE(copy_only_lines(a, {4, 0, 8}).is_error);
    // The first two lines with their breaks already take 8 bytes, over the limit of 7. The refusal
    // travels in the same text field, so is_error is what tells it from copied lines.
    const CopiedLines refused = copy_only_lines(a, {0, 4, 8}, 7);
    EXPECT_TRUE(refused.is_error);
    EXPECT_TRUE(refused.text.starts_with("The lines are larger than ")) << refused.text;
    // A UTF-16 document's lines come out as text.
    const PieceTree wide = test::document_of(test::to_utf16le("ab\ncd\n"), test::utf16le());
    // Offsets count bytes of the encoded document, not characters: "ab" and its break take six,
    // with two more ahead of them.
    EXPECT_EQ(copy_only_lines(wide, {8}).text, "cd\n");
}

TEST_F(OnlyInJobsTest, TheListRunStoresCountsOffsetsAndItsEnd) {
    const PieceTree a = test::document_of("keep\nsame\nalso\nsame\n");
    const PieceTree b = test::document_of("same\n");
    JobSlot<OnlyInResult> slot(OnlyInResult{});
    const ProgressPair progress = ProgressPair::new_pair(0);
    run_only_in_list(a, b, plain, slot, CancelFlag{}, progress, nullptr);
    const OnlyInResult r = slot.get();
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.status, OnlyInStatus::Done);
    // Both counts are of A's lines: "same" counts twice as common though B has it once, and 2 + 2
    // makes A's four lines.
    EXPECT_EQ(r.only, 2u);
    EXPECT_EQ(r.common, 2u);
    // "also" starts at 10, after two lines of five bytes each.
    EXPECT_EQ(r.offsets, (std::vector<std::uint64_t>{0, 10}));
    EXPECT_FALSE(r.capped);
    EXPECT_EQ(progress.total.get(), a.len() + b.len());
}

}  // namespace
}  // namespace quorvel
