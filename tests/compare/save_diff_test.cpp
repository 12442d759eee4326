/*
 * Exercises save_diff, which compares an open document with another file and writes the
 * differences to an output path, and diff_for_panel, which feeds changes to a sink. SaveFixture
 * puts both inputs in a scratch folder and fills in a job; a test then alters that job before
 * running it. The checks cover the outcome, its message, the bytes at the output path and whether
 * anything else stayed in the folder. The panel test needs no files: it diffs strings in memory
 * and looks at how many changes reached the sink.
 */
#include "compare/save_diff.h"

#include <gtest/gtest.h>

#include <fstream>

#include "compare/panel_diff.h"
#include "compare/unified_diff.h"
#include "compare_fixture.h"
#include "file/paths.h"
#include "index.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/source_kinds.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

PieceTree document_of(const fs::path& path) {
    auto source = open_source(path, false);
    EXPECT_TRUE(source.has_value());
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {}), Encoding{});
}

struct SaveFixture {
    test::ScratchDir dir{"save-diff"};
    SaveDiffJob job;

    // Only the two inputs are written here. The output is just a path, so a test that finds it on
    // disk knows the job, or the test itself, put it there.
    SaveFixture(const std::string& doc, const std::string& other, const std::string& output) {
        job.document = document_of(dir.write("doc.txt", doc));
        job.document_name = "doc.txt";
        job.other_path = dir.write("other.txt", other);
        job.output = dir / output;
        job.progress = ProgressPair::new_pair(0);
    }
    // Entries of the folder other than the two inputs and the output.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& n : dir.names()) {
            if (n != "doc.txt" && n != "other.txt" && n != job.output.filename().string()) out.push_back(n);
        }
        return out;
    }
};

TEST(SaveDiff, OutcomesTable) {
    struct Case {
        const char* name;
        std::string doc, other, output;
        bool document_is_old;
        SaveDiffOutcome::Kind kind;
        std::string message_start;
        // The compressed row leaves this empty because it is not compared there; in the "same
        // files" row empty is the real expectation.
        std::string diff;  // expected output (plain) when done
    } cases[] = {
        {"differences", "a\nb\n", "a\nc\n", "out.diff", true, SaveDiffOutcome::Kind::Done,
         "Saved the differences as out.diff.", "--- doc.txt\n+++ @OTHER@\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"},
        {"the file as the old side", "a\nb\n", "a\nc\n", "out.diff", false, SaveDiffOutcome::Kind::Done,
         "Saved the differences as out.diff.", "--- @OTHER@\n+++ doc.txt\n@@ -1,2 +1,2 @@\n a\n-c\n+b\n"},
        {"same files", "a\n", "a\n", "same.diff", true, SaveDiffOutcome::Kind::Done,
         "The files are the same; the diff is empty.", ""},
        {"compressed", "a\nb\n", "a\nc\n", "out.diff.gz", true, SaveDiffOutcome::Kind::Done,
         "Saved the differences as out.diff.gz. Compressed to ", ""},
    };
    for (const auto& c : cases) {
        SaveFixture f(c.doc, c.other, c.output);
        f.job.document_is_old = c.document_is_old;
        const auto outcome = save_diff(f.job);
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        // Only the start is compared, since the message for a compressed output goes on with a
        // size that the table cannot know.
        EXPECT_EQ(outcome.message.substr(0, c.message_start.size()), c.message_start) << c.name << ": " << outcome.message;
        EXPECT_TRUE(fs::exists(f.job.output)) << c.name;
        EXPECT_TRUE(f.leftovers().empty()) << c.name;
        if (c.output.ends_with(".gz")) {
            if (!test::tool_available("gzip")) continue;
            const auto run = test::run_tool({"gzip", "-dc", f.job.output.string()});
            EXPECT_EQ(run.exit_code, 0);
            // The decompressed text is searched for the changed lines only; the exact headers are
            // checked by the plain rows.
            EXPECT_NE(run.out.find("-b\n+c\n"), std::string::npos) << c.name;
        } else {
            std::string expected = c.diff;
            const std::string other = display_path(f.job.other_path);
            // The scratch folder's path is known only at run time, so the 7 characters of the
            // placeholder are swapped for it here. The "same files" row has no placeholder and
            // stays empty.
            if (auto at = expected.find("@OTHER@"); at != std::string::npos) expected.replace(at, 7, other);
            EXPECT_EQ(test::read_file(f.job.output), expected) << c.name;
        }
    }
}

TEST(SaveDiff, FailuresAndCancelLeaveNoOutput) {
    {
        SaveFixture f("a\n", "b\n", "out.diff");
        f.job.other_path = f.dir / "missing.txt";
        const auto outcome = save_diff(f.job);
        EXPECT_EQ(outcome.kind, SaveDiffOutcome::Kind::Failed);
        EXPECT_EQ(outcome.message, "File not found: “" + (f.dir / "missing.txt").string() + "”.");
        EXPECT_FALSE(fs::exists(f.job.output));
    }
    {
        SaveFixture f("a\n", "b\n", "out.diff");
        f.job.cancel.set();
        EXPECT_EQ(save_diff(f.job).kind, SaveDiffOutcome::Kind::Cancelled);
        EXPECT_FALSE(fs::exists(f.job.output));
        EXPECT_TRUE(f.leftovers().empty());
    }
    {
        SaveFixture f("a\n", "b\n", "out.diff");
        // The temporary stream closes at the end of this statement, so the old contents are on
        // disk before the save starts.
        std::ofstream(f.job.output) << "old contents";
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes("b\n"));
        // Taken before the reader is moved into the source below; afterwards this handle is the
        // test's way to make reads fail.
        auto shared = reader->shared();
        shared->fail_all = true;
        f.job.other_source = ByteSource::from_remote_reader(std::move(reader), 2, std::nullopt);
        const auto outcome = save_diff(f.job);
        EXPECT_EQ(outcome.kind, SaveDiffOutcome::Kind::Failed);
        EXPECT_NE(outcome.message.find("reading one of the files failed"), std::string::npos) << outcome.message;
        EXPECT_EQ(test::read_file(f.job.output), "old contents") << "a failed save leaves the output untouched";
        EXPECT_TRUE(f.leftovers().empty());
    }
}

TEST(PanelDiff, DeliversAtMostOneHundredThousandChanges) {
    std::string a, b;
    for (int k = 0; k < 100'010; ++k) {
        a += "a" + std::to_string(k) + "\ns\ns\ns\n";
        b += "b" + std::to_string(k) + "\ns\ns\ns\n";
    }
    test::StringInput ia(a), ib(b);
    PanelDiffSink sink;
    int repaints = 0;
    sink.repaint = [&] { ++repaints; };
    DiffSizes sizes;
    sizes.key_window_keys = 8;
    const auto outcome = diff_for_panel(ia, ib, CompareOptions{}, CancelFlag{}, nullptr, sink, sizes);
    EXPECT_EQ(outcome, DiffOutcome::Stopped);
    EXPECT_TRUE(sink.capped);
    sink.publish();
    const auto result = sink.shared.get();
    // Fatal on purpose, because the next check indexes the last element.
    ASSERT_EQ(result.changes.size(), 100'000u);
    EXPECT_EQ(result.changes[99'999].line_a, 4u * 99'999u);
    EXPECT_GE(repaints, 1);

    test::StringInput small("x\n");
    PanelDiffSink other;
    // B has 400,040 lines here but shares none with A, and the cap is not reached: it counts
    // changes, not lines.
    EXPECT_EQ(diff_for_panel(small, ib, CompareOptions{}, CancelFlag{}, nullptr, other), DiffOutcome::Finished);
    EXPECT_FALSE(other.capped);
}

}  // namespace
}  // namespace quorvel
