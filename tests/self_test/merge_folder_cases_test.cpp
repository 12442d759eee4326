// The fixtures of the merge, find-in-files and folder cases give what those cases expect, and
// the file labels of a merged log are found where the text view paints them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/find/filter/find_in_files.h"
#include "app/side/folder/folder_tree.h"
#include "app/find/navigation/quick_open.h"
#include "self_test/self_test_cases.h"
#include "log/merge.h"
#include "support/scratch_dir.h"
#include "support/typed_text.h"
#include "text/tree.h"
#include "view/merge_labels.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line ends as they are on disk, so a carriage return would show up in a
// comparison. A file that can't be opened reads as an empty string, with no error of its own; a
// missing fixture therefore appears as a text mismatch in the calling test.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The two values differ so that a span shows which of the pair it was given: 1 is `first`, 2 is
// `second`.
constexpr MergeLabelColours kColours{1, 2};
// The order matters: the label at index 0 is painted in the first colour and the one at index 1 in
// the second. The names must equal those given to the merge inputs, since the matchers that look
// for them in the merged text are built from this list.
const std::vector<std::string> kMergeLabels = {"merge-a.log", "merge-b.log"};

// The label, a space, the three-byte bar and a space take 16 bytes. A dated line adds 22 and its
// line feed, 39 in all; the continuation line adds 8 and its line feed, 25 in all. It stays right
// below its own entry and carries that file's label, although it has no time to be sorted by.
const char* const kMerged =
    "merge-a.log \xE2\x94\x82 2024-05-01 10:00:00 a1\n"
    "merge-b.log \xE2\x94\x82 2024-05-01 10:00:01 b1\n"
    "merge-a.log \xE2\x94\x82 2024-05-01 10:00:02 a2\n"
    "merge-a.log \xE2\x94\x82   at x()\n"
    "merge-b.log \xE2\x94\x82 2024-05-01 10:00:03 b2\n";

TEST(MergeFolderFixtures, TheTwoLogsMergeIntoLabelledLfLinesWithTheContinuationKept) {
    const test::ScratchDir dir("merge-fixtures");
    ASSERT_EQ(write_merge_folder_fixtures(dir.path()), std::nullopt);
    const std::vector<MergeInput> inputs = {{"merge-a.log", test::typed(read_file(dir / "merge-a.log"))},
                                            {"merge-b.log", test::typed(read_file(dir / "merge-b.log"))}};
    std::string merged;
    const MergeOutcome outcome =
        merge_logs(inputs, [&](std::string_view b) -> IoStatus { merged += b; return {}; }, CancelFlag{});
    ASSERT_EQ(outcome.kind, MergeOutcome::Kind::Done);
    EXPECT_EQ(merged, kMerged);
    EXPECT_EQ(merged.size(), 181u);

    // Every line's label is painted, the files' colours taking turns.
    const std::vector<OverlaySpan> spans =
        merge_label_spans(test::typed(merged), kMergeLabels, merged_log_matchers(kMergeLabels), 0, merged.size(), kColours);
    // Offsets are bytes in the merged text. The starts add up the line lengths: 0, 39, 78, 117
    // and, after the 25-byte continuation line, 142. Each end is 11 further on, the length of the
    // name alone, so the space and the bar stay outside the span.
    const std::vector<OverlaySpan> want = {{0, 11, 1}, {39, 50, 2}, {78, 89, 1}, {117, 128, 1}, {142, 153, 2}};
    // Must stop the test on a mismatch, because the loop indexes `spans` by the size of `want`.
    ASSERT_EQ(spans.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(spans[i].start, want[i].start) << i;
        EXPECT_EQ(spans[i].end, want[i].end) << i;
        EXPECT_EQ(spans[i].colour, want[i].colour) << i;
    }
}

TEST(MergeLabelSpans, OnlyWholePrefixesAtLineStartsInTheRangeCount) {
    // Labels of different widths: the shorter one is padded before " │ ".
    const std::string text = "ab \xE2\x94\x82 one\n"  // not padded to the width of "abc"
                             "abc \xE2\x94\x82 two ab \xE2\x94\x82 x\n"
                             "abc three\n"
                             "ab  \xE2\x94\x82 four\n";
    const std::vector<std::string> labels = {"ab", "abc"};
    const PieceTree tree = test::typed(text);
    const std::vector<MergedFileMatcher> matchers = merged_log_matchers(labels);
    // The first line takes 11 bytes, so this is 11; the lines of 21 and 10 bytes after it put
    // `fourth` at 42. The bar is part of the searched text, which keeps the unpadded and the
    // barless lines from being found instead.
    const std::uint64_t second = text.find("abc \xE2\x94\x82 two");
    const std::uint64_t fourth = text.find("ab  \xE2\x94\x82 four");
    struct Case {
        const char* name;
        // Byte offsets of the range handed to the span search; `starts` holds where the labels
        // found for it begin.
        std::uint64_t a, b;
        std::vector<std::uint64_t> starts;
    };
    // The second case asks for 17 to 19, past the label at 11 to 14, and still expects 11: the
    // search has to go back to the start of the line, and a span may begin before the range.
    const Case cases[] = {
        // The first line lacks the padding; the middle of a line and a line without the bar do not count.
        {"whole text", 0, text.size(), {second, fourth}},
        {"a range inside the second line still paints its label", second + 6, second + 8, {second}},
        {"a range that starts on the fourth line", fourth, text.size(), {fourth}},
        {"an empty text range at the end", text.size(), text.size(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> starts;
        for (const OverlaySpan& s : merge_label_spans(tree, labels, matchers, c.a, c.b, kColours)) starts.push_back(s.start);
        EXPECT_EQ(starts, c.starts);
    }
    // `abc` is the second label but comes first in the text, so the colour follows the label's
    // index and not the order of appearance.
    const std::vector<OverlaySpan> spans = merge_label_spans(tree, labels, matchers, 0, text.size(), kColours);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].end - spans[0].start, 3u) << "the label without its padding";
    EXPECT_EQ(spans[0].colour, kColours.second);
    EXPECT_EQ(spans[1].end - spans[1].start, 2u);
    EXPECT_EQ(spans[1].colour, kColours.first);
    EXPECT_TRUE(merge_label_spans(tree, {}, {}, 0, text.size(), kColours).empty()) << "not a merged log";
}

TEST(MergeFolderFixtures, TheLogPatternFindsTheSubFolderHitAndSkipsTheTextFile) {
    const test::ScratchDir dir("merge-folder-find");
    ASSERT_EQ(write_merge_folder_fixtures(dir.path()), std::nullopt);
    FindInFilesRequest request;
    request.folder = dir / "tree";
    request.patterns = {"*.log"};
    request.subfolders = true;
    request.query = SearchQuery{"NEEDLE", false, true, false, false};
    SharedFindInFilesResults shared;
    find_in_files_job(request, shared, CancelFlag{}, ProgressPair::new_pair(0), RepaintNotifier{});
    // A reference into `shared`, read only after the job has returned; `done` is asserted before
    // the hits are used.
    const FindInFilesResults& r = shared.results;
    ASSERT_TRUE(r.done);
    std::vector<std::tuple<std::string, std::uint64_t, std::string>> hits;
    // A hit names its file by index into `files`, and `at` throws if that index is out of range.
    // Only the file name is kept, so the hit in the sub-folder compares as plain `b.log`.
    for (const FindInFilesHit& h : r.hits) hits.emplace_back(r.files.at(h.file).filename().string(), h.line, h.text);
    const std::vector<std::tuple<std::string, std::uint64_t, std::string>> want = {{"a.log", 2, "two NEEDLE"},
                                                                                   {"b.log", 1, "NEEDLE x"}};
    EXPECT_EQ(hits, want);
    // Two files, not three: the text file is left out by the pattern and isn't counted as searched
    // either.
    EXPECT_EQ(r.files_done, 2u);
    EXPECT_FALSE(r.stopped);
}

TEST(MergeFolderFixtures, GoToFileFindsTheSubFolderLogByLettersSpreadOverItsPath) {
    const test::ScratchDir dir("merge-folder-walk");
    ASSERT_EQ(write_merge_folder_fixtures(dir.path()), std::nullopt);
    // A file a later case made in an earlier run is gone when the fixtures are written again.
    dir.write("tree/renamed.txt", "left over\n");
    // The second write has to clear the leftover out of `tree`, or the exact list below would also
    // hold `renamed.txt`.
    ASSERT_EQ(write_merge_folder_fixtures(dir.path()), std::nullopt);
    const FolderWalk walk = walk_folder(dir / "tree");
    ASSERT_EQ(walk.files, (std::vector<std::string>{"a.log", "c.txt", "sub/b.log"}));
    const FileLineSuffix query = parse_file_line_suffix("blog:1");
    EXPECT_EQ(query.name, "blog");
    EXPECT_EQ(query.line, 1u);
    // Only the name part is ranked, without `:1`. The letters b, l, o, g occur in that order in
    // `sub/b.log`, while `a.log` and `c.txt` have no b.
    const std::vector<RankedRow> rows = quick_open_rank(query.name, walk.files, 60);
    ASSERT_FALSE(rows.empty());
    // `index` points into the list that was ranked, so it must be looked up in the same
    // `walk.files`.
    EXPECT_EQ(walk.files[rows.front().index], "sub/b.log");
}

}  // namespace
}  // namespace quorvel
