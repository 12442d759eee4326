#include "compare/unified_diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "compare_fixture.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using test::StringInput;

struct Unified {
    IoResult<UnifiedResult> result;
    std::string text;
};

Unified unified(const std::string& a, const std::string& b, std::uint64_t context = 3,
                const CompareOptions& options = {}, const DiffSizes& sizes = {}) {
    StringInput ia(a), ib(b);
    const DiffRequest request{ia, ib, "old", "new", options, context};
    std::string out;
    auto result = diff_to_unified(request, [&](std::string_view bytes) -> IoStatus {
        out.append(bytes);
        return {};
    }, CancelFlag{}, nullptr, sizes);
    return {std::move(result), std::move(out)};
}

std::string lines(std::string_view letters) {
    std::string out;
    for (char c : letters) out += std::string(1, c) + "\n";
    return out;
}

TEST(UnifiedDiff, OutputTable) {
    struct Case {
        const char* name;
        std::string a, b;
        std::uint64_t context;
        std::string expected;
    } cases[] = {
        {"equal inputs write nothing", lines("abc"), lines("abc"), 3, ""},
        {"one line changed in ten", lines("abcdefghij"), lines("abcdEfghij"), 3,
         "--- old\n+++ new\n@@ -2,7 +2,7 @@\n b\n c\n d\n-e\n+E\n f\n g\n h\n"},
        {"insert before the first line", lines("abc"), lines("xabc"), 3,
         "--- old\n+++ new\n@@ -1,3 +1,4 @@\n+x\n a\n b\n c\n"},
        {"A empty", "", lines("xy"), 3, "--- old\n+++ new\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
        {"B empty", lines("xy"), "", 3, "--- old\n+++ new\n@@ -1,2 +0,0 @@\n-x\n-y\n"},
        {"last line of A without LF", "a\nb", "a\nc\n", 3,
         "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"},
        {"trailing context reaches an unterminated last line", "a\nb\nc", "x\nb\nc", 3,
         "--- old\n+++ new\n@@ -1,3 +1,3 @@\n-a\n+x\n b\n c\n\\ No newline at end of file\n"},
        {"context 0", lines("abcdef"), lines("abXdef"), 0, "--- old\n+++ new\n@@ -3,1 +3,1 @@\n-c\n+X\n"},
        {"context 0, insert only", lines("abcdef"), lines("abcXdef"), 0, "--- old\n+++ new\n@@ -3,0 +4,1 @@\n+X\n"},
        {"six lines apart share a hunk", lines("aXbcdefgYh"), lines("aZbcdefgWh"), 3,
         "--- old\n+++ new\n@@ -1,10 +1,10 @@\n a\n-X\n+Z\n b\n c\n d\n e\n f\n g\n-Y\n+W\n h\n"},
        {"seven lines apart make two hunks", lines("aXbcdefghYi"), lines("aZbcdefghWi"), 3,
         "--- old\n+++ new\n@@ -1,5 +1,5 @@\n a\n-X\n+Z\n b\n c\n d\n@@ -7,5 +7,5 @@\n f\n g\n h\n-Y\n+W\n i\n"},
        {"UTF-16 bytes as they are", std::string("\xFF\xFE" "a\0\n\0b\0\n\0", 10),
         std::string("\xFF\xFE" "a\0\n\0c\0\n\0", 10), 3,
         std::string("--- old\n+++ new\n@@ -1,3 +1,3 @@\n \xFF\xFE" "a\0\n-\0b\0\n+\0c\0\n \0\n\\ No newline at end of file\n",
                     79)},
        {"byte-order mark only in A", "\xEF\xBB\xBFhi\nx\n", "hi\nx\n", 3,
         "--- old\n+++ new\n@@ -1,2 +1,2 @@\n-hi\n+hi\n x\n"},
    };
    for (const auto& c : cases) {
        for (const auto& [label, sizes] : test::window_configs()) {
            const auto got = unified(c.a, c.b, c.context, CompareOptions{}, sizes);
            ASSERT_TRUE(got.result.has_value()) << c.name;
            EXPECT_EQ(*got.result, c.expected.empty() ? UnifiedResult::Same : UnifiedResult::Written) << c.name;
            EXPECT_EQ(got.text, c.expected) << c.name << ", " << label;
        }
    }
}

TEST(UnifiedDiff, ContextLinesComeFromAWhenNormalising) {
    CompareOptions ws;
    ws.ignore_white_space = true;
    const auto got = unified(lines("abc") + "X\n", "a\n b\nc\nY\n", 3, ws);
    EXPECT_EQ(got.text, "--- old\n+++ new\n@@ -1,4 +1,4 @@\n a\n b\n c\n-X\n+Y\n");
}

TEST(UnifiedDiff, ReadAndWriteFailuresAndCancel) {
    const std::string a = lines("abcdefghij");
    std::string b = a;
    b[8] = 'E';
    {
        // The walk reads all of a small input in its first window, so a failing byte anywhere
        // is a failed walk.
        StringInput ia(a), ib(b, 15);
        const DiffRequest request{ia, ib, "a", "b", CompareOptions{}, 3};
        auto r = diff_to_unified(request, [](std::string_view) -> IoStatus { return {}; }, CancelFlag{}, nullptr);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, kDiffReadFailed);
    }
    {
        StringInput ia(a), ib(b);
        const DiffRequest request{ia, ib, "a", "b", CompareOptions{}, 3};
        int writes = 0;
        auto r = diff_to_unified(request, [&](std::string_view) -> IoStatus {
            if (++writes == 2) return io_fail(IoError{IoErrorKind::StorageFull, "disk full", 28});
            return {};
        }, CancelFlag{}, nullptr);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, "disk full");
        EXPECT_EQ(writes, 2) << "nothing is written after a failed write";
    }
    {
        StringInput ia(a), ib(b);
        const DiffRequest request{ia, ib, "a", "b", CompareOptions{}, 3};
        CancelFlag cancel;
        cancel.set();
        auto r = diff_to_unified(request, [](std::string_view) -> IoStatus { return {}; }, cancel, nullptr);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, UnifiedResult::Cancelled);
    }
}

TEST(UnifiedDiff, FilesDifferStopsAtTheFirstChange) {
    StringInput a(lines("abcdef")), b(lines("aXcdeY")), same(lines("abcdef"));
    bool differ = false;
    EXPECT_EQ(files_differ(a, same, CompareOptions{}, CancelFlag{}, nullptr, differ), DiffOutcome::Finished);
    EXPECT_FALSE(differ);
    EXPECT_EQ(files_differ(a, b, CompareOptions{}, CancelFlag{}, nullptr, differ), DiffOutcome::Stopped);
    EXPECT_TRUE(differ);
}

// One diff per pair into one patch of many file sections, applied by GNU patch to the A files
// in one run; every patched file must then hold its B byte for byte.
struct PatchPair {
    std::string a, b;
    std::string label;
    std::uint64_t context = 3;
    DiffSizes sizes;
};

void expect_patch_gives_b(const std::vector<PatchPair>& pairs, const CompareOptions& options) {
    test::ScratchDir dir("unified-oracle");
    std::string patch;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const PatchPair& p = pairs[k];
        const std::string name = "f" + std::to_string(k);
        dir.write(name, p.a);
        StringInput ia(p.a), ib(p.b);
        const DiffRequest request{ia, ib, name, name, options, p.context};
        auto r = diff_to_unified(request, [&](std::string_view bytes) -> IoStatus {
            patch.append(bytes);
            return {};
        }, CancelFlag{}, nullptr, p.sizes);
        ASSERT_TRUE(r.has_value()) << p.label;
        if (!options.normalising()) {
            ASSERT_EQ(*r == UnifiedResult::Same, p.a == p.b) << p.label;
        }
    }
    dir.write("all.patch", patch);
    const auto run = test::run_tool({"patch", "-p0", "-s", "-f", "--fuzz=0", "--no-backup-if-mismatch",
                                     "-r", (dir.path() / "rejects").string(), "-d", dir.path().string(), "-i",
                                     (dir.path() / "all.patch").string()});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto path = dir.path() / ("f" + std::to_string(k));
        const std::string got = std::filesystem::exists(path) ? test::read_file(path) : std::string();
        EXPECT_EQ(got, pairs[k].b) << pairs[k].label << "\nA: " << ::testing::PrintToString(pairs[k].a);
    }
}

// A normalised diff hides only what its options ignore: where the lines that normalise alike
// are alike byte for byte, GNU patch of the diff must still give B exactly, whatever the line
// ends: a final line break or none on either side, CR LF, an empty file. The last line without
// a break and the same line with one differ under every option, or the patch could not add or
// take away the break.
TEST(UnifiedDiff, GnuPatchOfANormalisedDiffGivesBAtEveryLineEnd) {
    if (!test::tool_available("patch")) GTEST_SKIP() << "GNU patch is not installed";
    // Two families of texts: LF lines and CR LF lines (a line may end without its break only at
    // the end). A pair is taken within one family, so that no line normalises like a line that
    // differs from it in more than its final break.
    const std::vector<std::vector<std::string>> families = {
        {"", "L", "L\n", "a\nL", "a\nL\n", "L\nNEW", "L\nNEW\n", "x\ny\n", "x", "x\n", "a\nb\nc\nd\ne\nf\nL",
         "a\nb\nc\nd\ne\nf\nL\nNEW", "2024-05-01 10:00:00 start\nL", "\n", "\n\n"},
        {"", "a\r\nL", "a\r\nL\r\n", "a\r\nL\r\nNEW", "a\r\nL\r\nNEW\r\n", "x\r\ny\r\n", "x",
         "2024-05-01 10:00:00 start\r\nL", "\r\n"},
    };
    std::vector<PatchPair> pairs;
    for (const auto& family : families) {
        for (const std::string& a : family) {
            for (const std::string& b : family) {
                for (const std::uint64_t context : {0u, 3u}) {
                    pairs.push_back({a, b, ::testing::PrintToString(a) + " -> " + ::testing::PrintToString(b), context});
                }
            }
        }
    }
    // Random pairs of small texts too (no two distinct lines of theirs normalise alike).
    test::PairMaker maker(20261229);
    for (int k = 0; k < 300; ++k) {
        PatchPair p;
        p.a = maker.text(12);
        p.b = maker.edit(p.a);
        p.label = "random pair " + std::to_string(k);
        p.context = static_cast<std::uint64_t>(k % 4);
        if (k % 3 == 1) p.sizes.key_window_keys = 3;
        pairs.push_back(p);
    }
    struct Option {
        const char* name;
        CompareOptions options;
    };
    std::vector<Option> options(5);
    options[0].name = "no option";
    options[1].name = "-i";
    options[1].options.ignore_case = true;
    options[2].name = "-w";
    options[2].options.ignore_white_space = true;
    options[3].name = "-t";
    options[3].options.ignore_timestamps = true;
    options[4].name = "--mask";
    options[4].options.mask = *Regex::compile("id=[0-9]+", RegexOptions{});
    for (const Option& o : options) {
        SCOPED_TRACE(o.name);
        expect_patch_gives_b(pairs, o.options);
    }
}

// GNU patch, applied to our diff of A and B, must give B byte for byte. The pairs are batched
// into one patch of many file sections so that one patch run checks them all.
TEST(UnifiedDiff, GnuPatchOfOurDiffGivesB) {
    if (!test::tool_available("patch")) GTEST_SKIP() << "GNU patch is not installed";
    test::ScratchDir dir("unified-oracle");
    test::PairMaker maker(20261219);
    constexpr int kPairs = 1'200;
    std::string patch;
    std::vector<std::string> expected(kPairs);
    int written = 0;
    for (int k = 0; k < kPairs; ++k) {
        const std::string a = maker.text(30);
        const std::string b = maker.edit(a);
        expected[static_cast<std::size_t>(k)] = b;
        const std::string name = "f" + std::to_string(k);
        dir.write(name, a);
        StringInput ia(a), ib(b);
        DiffSizes sizes;
        if (k % 3 == 1) sizes.key_window_keys = 3;  // tiny key windows: non-minimal changes
        const DiffRequest request{ia, ib, name, name, CompareOptions{}, static_cast<std::uint64_t>(k % 4)};
        auto r = diff_to_unified(request, [&](std::string_view bytes) -> IoStatus {
            patch.append(bytes);
            return {};
        }, CancelFlag{}, nullptr, sizes);
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(*r == UnifiedResult::Same, a == b) << name;
        written += *r == UnifiedResult::Written;
    }
    ASSERT_GT(written, kPairs / 2);
    dir.write("all.patch", patch);
    const auto run = test::run_tool({"patch", "-p0", "-s", "-f", "--fuzz=0", "--no-backup-if-mismatch",
                                     "-r", (dir.path() / "rejects").string(), "-d", dir.path().string(), "-i",
                                     (dir.path() / "all.patch").string()});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    for (int k = 0; k < kPairs; ++k) {
        const auto path = dir.path() / ("f" + std::to_string(k));
        const std::string got = std::filesystem::exists(path) ? test::read_file(path) : std::string();
        ASSERT_EQ(got, expected[static_cast<std::size_t>(k)]) << "pair " << k;
    }
}

}  // namespace
}  // namespace quorvel
