// The Split file window in the real program with real input: the parts go into the folder the
// chooser names and the status bar reports them with the first part to open; the same split
// again finds the first part's name taken and writes nothing. A split that was killed while it
// moved its parts into place is undone when the program starts, and the program says so.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "file/file_set.h"
#include "json/json_text.h"
#include "split.h"
#include "support/program_window.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SplitWindowTest : public ProgramWindowTest {
protected:
    // Opens the window from the palette and starts a split into parts of `lines` lines.
    void split_by_lines(const std::string& lines) {
        open_palette();
        xdo({"type", "--delay", "40", "split file"});
        wait_dump([](const std::string& t) { return has(t, "\ntext palette/row/0\tAdvanced: Split file"); }, "found", 30);
        xdo({"key", "Return"});
        wait_dump([](const std::string& t) { return visible_item(t, "split-file/lines"); }, "the split window", 30);
        click_item("split-file/by-lines");
        click_item("split-file/lines");
        xdo({"key", "ctrl+a"});
        xdo({"type", "--delay", "30", lines});
        wait_dump([&](const std::string& t) { return text_of(t, "split-file/lines") == lines && text_of(t, "split-file/by-lines") == "1"; },
                  "the line count typed", 30);
        press_item("split-file/go");
    }
};

TEST_F(SplitWindowTest, ThePartsAreReportedWithTheFirstToOpenAndATakenNameWritesNothing) {
    const fs::path text = dir / "s.txt";
    std::ofstream(text) << "a\nb\nc\nd\ne\n";
    const fs::path parts = dir / "parts";
    fs::create_directories(parts);
    const fs::path chooser = dir / "chooser.txt";
    std::ofstream(chooser) << parts.string() << "\n";
    start({text.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", chooser.string()}, {"TMPDIR", (dir / "tmp").string()}});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 s.txt"); }, "the file shown", 60);

    split_by_lines("2");
    std::string d = wait_dump(
        [&](const std::string& t) {
            return text_of(t, "status/message") == "Wrote 3 parts to " + parts.string() + "." &&
                   visible_item(t, "status/message/open") && visible_item(t, "status/message/folder");
        },
        "the parts reported with Open and Show in folder", 60);
    screenshot("split-parts-written");
    EXPECT_EQ(names_in(parts), (std::vector<std::string>{"s.part001.txt", "s.part002.txt", "s.part003.txt"}));
    EXPECT_EQ(test::read_file(parts / "s.part002.txt"), "c\nd\n");
    // "Open" opens the first part.
    click_item("status/message/open");
    wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 s.part001.txt"); }, "the first part opened", 60);

    // The same split of the same file again: part 1's name is taken.
    click_item("tabs/0");
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 s.txt"); }, "the file again", 60);
    std::ofstream(chooser) << parts.string() << "\n";  // each answer is taken once
    split_by_lines("2");
    d = wait_dump([](const std::string& t) { return has(t, "\nerror "); }, "the failure shown", 60);
    screenshot("split-name-taken");
    EXPECT_TRUE(has(d, "\nerror s.part001.txt already exists in that folder; nothing was written.\n")) << d;
    EXPECT_EQ(names_in(parts), (std::vector<std::string>{"s.part001.txt", "s.part002.txt", "s.part003.txt"}));
}

int kill_at = -1;
void kill_here(int moved) {
    if (moved == kill_at) ::raise(SIGKILL);
}

TEST_F(SplitWindowTest, ASplitKilledWhileItMovedItsPartsIsUndoneAtTheStart) {
    const fs::path parts = dir / "parts";
    fs::create_directories(parts);
    std::ofstream(parts / "existing.txt") << "kept";
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    // A split of six parts, killed after it moved three of them into place.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        kill_at = 3;
        set_publish_step_hook(kill_here);
        SplitOptions options;
        options.amount = 1;
        options.folder = parts;
        options.name = "s.txt";
        ProgressPair progress = ProgressPair::new_pair(0);
        (void)split_document(test::add_text("1\n2\n3\n4\n5\n6\n"), options, CancelFlag(), progress);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(names_in(parts).size(), 5u) << "three parts, the done folder and the file there before";

    const fs::path text = dir / "notes.txt";
    std::ofstream(text) << "notes\n";
    start({text.string()}, {{"TMPDIR", tmp.string()}});
    const std::string d = wait_dump([](const std::string& t) { return has(t, "\nerror "); }, "the notice", 60);
    screenshot("split-undone-at-start");
    EXPECT_TRUE(has(d, "\nerror A split into " + parts.string() +
                           " was interrupted; what it had written there was removed, so the folder holds what it "
                           "held before.\n"))
        << d;
    EXPECT_EQ(names_in(parts), std::vector<std::string>{"existing.txt"});
}

}  // namespace
}  // namespace quorvel
