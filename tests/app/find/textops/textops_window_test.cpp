// The text operations in the window of the real program, with real keys: UPPERCASE of a
// selection in memory (undone with Ctrl+Z), and of a whole 100 MB file, which asks first and then
// rewrites the file on disk (compared with tr, the backup with the original).
#include <sys/statvfs.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/program_window.h"

namespace quorvel {
namespace {

// The match is literal. Callers put a line break or tab in the pattern to tie it to the start or
// end of a field in the dump, so that the same words elsewhere do not count.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TextOpsWindowTest : public ProgramWindowTest {};

TEST_F(TextOpsWindowTest, UppercaseOfASelectionIsOneUndoStep) {
    const fs::path file = dir / "notes.txt";
    std::ofstream(file) << "first line\nsecond line\n";
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\tfirst line"); }, "the file shown");
    xdo({"key", "ctrl+Home"});
    // Shift+End stops before the line break, so only the text of the first line is selected.
    xdo({"key", "shift+End"});
    xdo({"key", "alt+F5"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\tFIRST LINE\n"); }, "upper-cased");
    EXPECT_TRUE(has(d, "\tsecond line\n")) << "only the selection changes";
    EXPECT_TRUE(has(d, "status UPPERCASE: done (Ctrl+Z undoes it).")) << d;
    xdo({"key", "ctrl+z"});
    wait_dump([](const std::string& t) { return has(t, "\tfirst line\n"); }, "undone");
}

TEST_F(TextOpsWindowTest, RunCommandSortsTheSelectionAndUndoRestoresIt) {
    const fs::path file = dir / "list.txt";
    std::ofstream(file) << "keep\npear\napple\nfig\nlast\n";
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\tpear"); }, "the file shown");
    xdo({"key", "ctrl+Home"});
    // Down moves to the start of "pear", and three extending steps reach the start of "last". The
    // selection is thus the three whole lines pear, apple and fig, each with its line break.
    xdo({"key", "Down"});
    xdo({"key", "shift+Down"});
    xdo({"key", "shift+Down"});
    xdo({"key", "shift+Down"});
    xdo({"key", "F9"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem run-command/command "); }, "the window");
    EXPECT_TRUE(has(d, "\ntext run-command/selection\t1")) << "a selection preselects Selection\n" << d;
    xdo({"type", "--delay", "40", "sort"});
    xdo({"key", "Return"});
    // All the lines are on screen before and after the sort, so the wait compares their positions
    // rather than their presence.
    d = wait_dump([](const std::string& t) { return has(t, "\tapple\n") && t.find("\tapple\n") < t.find("\tfig\n") &&
                                                    t.find("\tfig\n") < t.find("\tpear\n"); },
                  "the selection sorted");
    EXPECT_FALSE(has(d, "\nitem run-command/command ")) << "running closes the window";
    EXPECT_TRUE(has(d, "status \xE2\x80\x9Csort\xE2\x80\x9D: done (Ctrl+Z undoes it).")) << d;
    // The last condition makes sure the typed command did not land in the document. The status
    // line does not match it, because a closing quote follows the word there.
    EXPECT_TRUE(has(d, "\tkeep\n") && has(d, "\tlast\n") && !has(d, "sort\n")) << "only the selection changed\n" << d;
    screenshot("run-command-sorted");
    xdo({"key", "ctrl+z"});
    wait_dump([](const std::string& t) { return t.find("\tpear\n") < t.find("\tapple\n"); }, "undone");
}

TEST_F(TextOpsWindowTest, UppercaseOfAHundredMegabyteFileAsksAndRewritesItOnDisk) {
    struct statvfs info {};
    ASSERT_EQ(::statvfs(dir.c_str(), &info), 0);
    // The test leaves four files of about 100 MB in the folder: the rewritten file, its backup,
    // the expected text and the copy of the original. The cast comes first so that the product is
    // computed in 64 bits.
    if (std::uint64_t(info.f_bavail) * info.f_frsize < (1ULL << 30)) GTEST_SKIP() << "needs 1 GiB free";
    const fs::path file = dir / "big.log";
    {
        std::string block;
        // The block ends with a whole line and passes 1 MiB by less than one line. A hundred
        // copies exceed 100 MiB by only a few kilobytes, which still reads 100.00 MB in the
        // notice.
        for (int i = 0; block.size() < (1u << 20); ++i) block += "request " + std::to_string(i) + " served from cache\n";
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        // Buffered bytes may be written only on closing, so a full disk can show up here first.
        ASSERT_EQ(std::fclose(f), 0);
    }
    const std::uint64_t size = fs::file_size(file);
    // The expected text and the copy are both made before the program starts, because the rewrite
    // replaces the file they come from.
    ASSERT_EQ(test::run_tool({"sh", "-c", "tr a-z A-Z < '" + file.string() + "' > '" + (dir / "expected").string() + "'"})
                  .exit_code,
              0);
    ASSERT_EQ(test::run_tool({"cp", file.string(), (dir / "original").string()}).exit_code, 0);

    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\trequest 0 served from cache"); }, "the file shown", 30);
    xdo({"key", "ctrl+a"});
    // The caret at the end of the file shows that Ctrl+A has taken effect. Pressing Alt+F5 earlier
    // could act on less than the whole text.
    wait_dump([&](const std::string& t) { return field(t, "caret") == size; }, "all selected", 30);
    xdo({"key", "alt+F5"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nconfirm UPPERCASE on "); }, "the question");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_TRUE(has(d, "the result is written to a new file that atomically replaces \xE2\x80\x9C" "big.log\xE2\x80\x9D"))
        << d;
    screenshot("textops-change-on-disk");
    click_dialog_button(d, "Change on disk");
    // The notice alone is not enough: the wait also needs upper-case rows and no lower-case ones,
    // so it ends only when the view shows the new file.
    d = wait_dump([](const std::string& t) {
        return has(t, "\nnotice UPPERCASE: wrote 100.00 MB in ") && has(t, " SERVED FROM CACHE\n") &&
               !has(t, " served from cache\n");
    }, "the rewritten file shown", 120);
    EXPECT_EQ(test::run_tool({"cmp", file.string(), (dir / "expected").string()}).exit_code, 0);
    EXPECT_EQ(test::run_tool({"cmp", file.string() + ".bak", (dir / "original").string()}).exit_code, 0);
    // The new file is written beside the old one before it takes its place, so no temporary name
    // may remain in the folder.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    screenshot("textops-upper-on-disk");
}

TEST_F(TextOpsWindowTest, CountingDuplicateLinesOpensAReadOnlyTable) {
    const fs::path file = dir / "fruit.txt";
    std::ofstream(file) << "apple\npear\napple\nfig\npear\napple\n";
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\tpear"); }, "the file shown");
    open_palette();
    xdo({"type", "--delay", "30", "Count duplicate lines"});
    // The click below goes to row 0, so the wait makes sure the list has been filtered down to the
    // command first.
    wait_dump([](const std::string& t) { return has(t, "\ntext palette/row/0\t") && has(t, "Count duplicate lines\xE2\x80\xA6\n"); },
              "found");
    click_item("palette/row/0");
    const std::string d = wait_dump([](const std::string& t) { return has(t, "Line counts of fruit.txt"); }, "the table tab", 60);
    EXPECT_TRUE(has(d, "3 different lines, most frequent first.")) << d;
    screenshot("textops-line-counts");
}

}  // namespace
}  // namespace quorvel
