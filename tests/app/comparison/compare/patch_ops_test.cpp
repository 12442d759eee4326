// The comparison written as a unified diff and patches applied to the document, with GNU patch
// and diff as the oracles: the saved diff turns A into B (and the saved file into the edited
// text, the other way round), a patch written by `diff -u` turns the document into B in one
// undoable edit, and a patch over 512 MiB is refused before it is read.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/patch_ops.h"
#include "app/document/document.h"
#include "app/ui/error.h"
#include "support/app_drain.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// Two files with known differences are compared or patched through the app, and the outcome is
// checked byte for byte against GNU patch and diff. The fixture owns one app, and the helpers
// drain its loop until loading, comparing or background tasks have ended. A document must be open
// first, since comparing and patching both act on the active one, and saving a diff needs the
// comparison's outcome to be there.
std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or(""); }

class PatchOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also skips the test body, so no test sees the empty paths left by the
        // early return.
        if (!test::tool_available("patch") || !test::tool_available("diff"))
            GTEST_SKIP() << "GNU patch and diff are needed (Debian packages patch, diffutils)";
        std::string a, b;
        for (int i = 1; i <= 400; ++i) {
            a += "line " + std::to_string(i) + "\n";
            if (i == 3) b += "inserted before 3\n";
            if (i == 120) continue;                       // removed
            b += (i == 250 ? "CHANGED 250" : "line " + std::to_string(i)) + "\n";
        }
        // With no final newline, B also exercises the diff's marker for a missing newline at the
        // end of the file.
        b += "tail without a break";
        a_text = a;
        b_text = b;
        a_path = dir.write("a.txt", a);
        b_path = dir.write("b.txt", b);
    }
    // EXPECT is used because gtest's ASSERT macros return without a value, which a function
    // returning a reference can't do. The document belongs to the app.
    Document& open(const fs::path& path) {
        app.open_path(path);
        Document& doc = *app.active_document();
        EXPECT_TRUE(drain_until(app, [&] { return doc.ready(); }));
        return doc;
    }
    // The shared state is looked up again on each poll, and a comparison counts as over once it
    // has any outcome, not just a successful one.
    bool compared() {
        return drain_until(app, [&] {
            const std::optional<SideBySideCompare>& shared = compare_state(app).side_by_side;
            return shared && shared->result.update([](const FileCompareResult& r) { return r.outcome.has_value(); });
        });
    }
    // An empty task list is also what a refused request leaves behind, so true doesn't mean
    // success: callers check the error, the file or the text as well.
    bool tasks_done() {
        return drain_until(app, [&] { return app.tasks.tasks.empty(); });
    }

    // Declared before the app so that it is destroyed after it: the files outlast the app that has
    // them open.
    test::ScratchDir dir{"patch-ops"};
    App app{RepaintNotifier{}};
    std::string a_text, b_text;
    fs::path a_path, b_path;
};

TEST_F(PatchOpsTest, SavedDiffTurnsAIntoBWithGnuPatch) {
    open(a_path);
    start_file_compare(app, CompareTarget{CompareTarget::Kind::File, b_path});
    ASSERT_TRUE(compared());
    EXPECT_EQ(default_diff_name(app), "a-vs-b.diff");
    save_compare_diff(app, dir / "out.diff");
    ASSERT_TRUE(tasks_done());
    ASSERT_TRUE(fs::exists(dir / "out.diff")) << (error_shown(app) ? *error_text(app) : "");
    // patch rewrites the file it is given, so it gets a copy. Naming that file also keeps patch
    // from choosing one from the diff's headers.
    const fs::path copy = dir.write("copy.txt", a_text);
    const test::ToolRun run = test::run_tool({"patch", "-s", copy.string(), (dir / "out.diff").string()});
    ASSERT_EQ(run.exit_code, 0) << read_file(dir / "out.diff");
    EXPECT_EQ(read_file(copy), b_text);
}

TEST_F(PatchOpsTest, SavedFileComparisonGoesFromTheFileToTheEdits) {
    Document& doc = open(a_path);
    doc.move_caret(0, false);
    // The edit stays in memory, so the saved file and the document now differ by this one line,
    // and the diff must add it rather than remove it.
    doc.type_text("typed first\n");
    ASSERT_TRUE(doc.modified());
    start_file_compare(app, CompareTarget{CompareTarget::Kind::Saved, {}});
    ASSERT_TRUE(compared());
    EXPECT_EQ(default_diff_name(app), "a.diff");
    save_compare_diff(app, dir / "edits.diff");
    ASSERT_TRUE(tasks_done());
    const fs::path copy = dir.write("saved-copy.txt", a_text);
    const test::ToolRun run = test::run_tool({"patch", "-s", copy.string(), (dir / "edits.diff").string()});
    ASSERT_EQ(run.exit_code, 0) << read_file(dir / "edits.diff");
    EXPECT_EQ(read_file(copy), "typed first\n" + a_text);
}

TEST_F(PatchOpsTest, PatchFromGnuDiffTurnsTheDocumentIntoB) {
    const test::ToolRun made = test::run_tool({"diff", "-u", a_path.string(), b_path.string()});
    // diff exits with 0 for equal files, 1 for differences and 2 for trouble.
    ASSERT_EQ(made.exit_code, 1) << "differences found";
    const fs::path patch = dir.write("change.patch", made.out);
    Document& doc = open(a_path);
    apply_patch_file(app, patch);
    ASSERT_FALSE(error_shown(app)) << *error_text(app);
    ASSERT_TRUE(tasks_done());
    EXPECT_EQ(text_of(doc), b_text);
    EXPECT_EQ(app.status.message->text, "Applied 4 of 4 hunks from change.patch (undo with Ctrl+Z).");
}

// The added lines' breaks are the document's own, in its encoding: a UTF-16 document gets
// two-byte breaks, a CRLF document CR LF, whatever breaks the patch itself has.
TEST_F(PatchOpsTest, AddedLinesGetTheDocumentsBreakInItsEncoding) {
    // Valid for ASCII only: each byte becomes the low half of a unit, so "a" turns into 61 00. The
    // braces matter, as parentheses would select the constructor taking a repeat count.
    const auto utf16le = [](std::string_view ascii) {
        std::string out;
        for (const char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    struct Case {
        const char* name;
        std::string file;
        std::string expected;
    } cases[] = {
        {"UTF-16 LE", "\xFF\xFE" + utf16le("one\ntwo\n"), "\xFF\xFE" + utf16le("one\nadded\ntwo\n")},
        {"UTF-16 LE, CRLF", "\xFF\xFE" + utf16le("one\r\ntwo\r\n"), "\xFF\xFE" + utf16le("one\r\nadded\r\ntwo\r\n")},
        {"CRLF", "one\r\ntwo\r\n", "one\r\nadded\r\ntwo\r\n"},
    };
    // The headers name doc.txt, which none of the opened files is called: the patch goes to the
    // active document.
    const fs::path patch = dir.write("add.patch", "--- a/doc.txt\n+++ b/doc.txt\n@@ -1,2 +1,3 @@\n one\n+added\n two\n");
    for (const Case& c : cases) {
        Document& doc = open(dir.write(std::string(c.name) + ".txt", c.file));
        apply_patch_file(app, patch);
        ASSERT_FALSE(error_shown(app)) << c.name << ": " << *error_text(app);
        ASSERT_TRUE(tasks_done()) << c.name;
        EXPECT_EQ(app.status.message->text, "Applied 1 of 1 hunks from add.patch (undo with Ctrl+Z).") << c.name;
        EXPECT_EQ(text_of(doc), c.expected) << c.name;
    }
}

TEST_F(PatchOpsTest, RefusalsBeforeAnythingRuns) {
    open(a_path);
    const fs::path huge = dir / "huge.patch";
    {
        std::ofstream(huge) << "x";
    }
    // One byte over 512 * 1024 * 1024, reached by extending the file instead of writing the data.
    // The extra byte is lost in rounding, hence 512.00 in the message.
    fs::resize_file(huge, 536'870'913);
    apply_patch_file(app, huge);
    EXPECT_EQ(error_text(app), "huge.patch is too large for a patch (512.00 MB).");
    EXPECT_TRUE(app.tasks.tasks.empty());
    // Without this, the next check could pass on the error left by the huge file.
    clear_error(app);
    apply_patch_file(app, dir.write("plain.txt", "just some text\n"));
    ASSERT_TRUE(error_shown(app));
    EXPECT_TRUE(error_text(app)->starts_with("plain.txt is not a patch: ")) << *error_text(app);
    // Units step by 1024 and start at KB: 1023 / 1024 is 0.999, shown as 1.00.
    EXPECT_EQ(patch_size_text(1023), "1.00 KB");
    EXPECT_EQ(patch_size_text(5ULL << 40), "5.00 TB");
}

}  // namespace
}  // namespace quorvel
