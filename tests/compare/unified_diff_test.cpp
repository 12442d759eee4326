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
