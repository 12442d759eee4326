// The line filter in the window of the real program, driven with real input: a level chosen on
// the level bar filters a log (hovering a level shows its first line and the times of its first
// and last line), the narrow input adds a term, a click on a kept line moves the caret, "Whole
// entry" keeps the stack trace under a line, the kept lines are saved (plain and gzip, compared
// with GNU grep) and deleted with undo.
#include <fstream>
#include <string>

#include "support/program_window.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A log with timestamped entries, two of them errors, one followed by a stack trace.
const char* const kLog =
    "2026-12-19T10:00:00Z INFO service started\n"
    "2026-12-19T10:00:01Z ERROR disk full on /var\n"
    "    at write_block (store.c:10)\n"
    "    at flush (store.c:20)\n"
    "2026-12-19T10:00:02Z INFO request 1 ok\n"
    "2026-12-19T10:00:03Z WARN slow request 2\n"
    "2026-12-19T10:00:04Z ERROR timeout talking to db\n"
    "2026-12-19T10:00:05Z INFO request 3 ok\n";

class FilterWindowTest : public ProgramWindowTest {
protected:
    void click(const std::string& dump_text, const std::string& id) {
        const auto at = item_at(dump_text, id);
        ASSERT_TRUE(at) << "no item " << id << "\n" << dump_text;
        xdo({"mousemove", "--window", window, std::to_string(at->first), std::to_string(at->second)});
        test::pause(std::chrono::milliseconds(200));
        xdo({"click", "1"});
    }
    std::string grep(const std::string& args, const fs::path& file) {
        const test::ToolRun run = test::run_tool({"sh", "-c", "grep " + args + " '" + file.string() + "'"});
        return run.out;
    }
};

TEST_F(FilterWindowTest, LevelBarFiltersNarrowsStepsSavesAndDeletesTheKeptLines) {
    const fs::path log = dir / "app.log";
    std::ofstream(log) << kLog;
    const fs::path script = dir / "chooser.txt";
    start({log.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem levels/ERROR "); }, "the level bar");

    click(d, "levels/ERROR");
    d = wait_dump(item_says("filter/count", "2 lines of level ERROR"), "the ERROR lines kept");
    EXPECT_TRUE(has(*text_of(d, "filter/row/0"), "ERROR disk full on /var")) << d;
    EXPECT_TRUE(has(*text_of(d, "filter/row/1"), "ERROR timeout talking to db")) << d;
    EXPECT_FALSE(text_of(d, "filter/row/2")) << d;
    EXPECT_EQ(text_of(d, "levels/ERROR"), "1");
    screenshot("filter-level-error");

    // A click on the second kept line puts the caret on it.
    click(d, "filter/row/1");
    const std::uint64_t timeout_line = std::string(kLog).find("2026-12-19T10:00:04Z ERROR");
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == timeout_line; }, "caret on the kept line");

    // Narrowing: a term typed into the narrow input and Enter.
    click(d, "filter/narrow");
    xdo({"type", "--delay", "40", "disk"});
    xdo({"key", "Return"});
    d = wait_dump(item_says("filter/count", "1 lines of level ERROR"), "narrowed to the disk line");
    EXPECT_EQ(text_of(d, "filter/term/0"), "\xE2\x80\x9C" "disk" "\xE2\x80\x9D \xC3\x97");
    EXPECT_EQ(text_of(d, "filter/base"), "ERROR");
    EXPECT_EQ(text_of(d, "filter/narrow"), std::nullopt) << "the input is empty again";

    // Saving the kept lines: the same bytes as grep's.
    std::ofstream(script) << (dir / "kept.txt").string() << "\n";
    click(d, "filter/save");
    wait_dump([&](const std::string&) { return fs::exists(dir / "kept.txt"); }, "kept.txt written");
    d = wait_dump([](const std::string& t) { return has(t, "status Saved 1 lines"); }, "the save reported");
    EXPECT_EQ(test::read_file(dir / "kept.txt"), grep("disk", log));

    // Whole entries keep the stack trace under the line; the list says how many lines came along.
    click(d, "filter/whole");
    d = wait_dump(item_says("filter/whole", "1"), "whole entries on");
    d = wait_dump(item_says("filter/count", "1 lines of level ERROR"), "the rerun done");
    d = wait_dump([](const std::string& t) { return text_of(t, "filter/row/2").has_value(); }, "entry lines listed");
    EXPECT_TRUE(has(*text_of(d, "filter/row/1"), "at write_block")) << d;
    EXPECT_TRUE(has(*text_of(d, "filter/row/2"), "at flush")) << d;
    screenshot("filter-whole-entry");
    // Deleting is refused while lines around the matches are kept.
    EXPECT_TRUE(has(d, "\nitem filter/delete ")) << d;

    // Back to the base filter, whole entries off, saved as gzip: grep's bytes after gunzip.
    click(d, "filter/whole");
    d = wait_dump(item_says("filter/whole", "0"), "whole entries off");
    click(d, "filter/base");
    d = wait_dump(item_says("filter/count", "2 lines of level ERROR"), "back to the base filter");
    EXPECT_FALSE(text_of(d, "filter/term/0")) << d;
    std::ofstream(script) << (dir / "kept.txt.gz").string() << "\n";
    click(d, "filter/save");
    d = wait_dump([](const std::string& t) { return has(t, "Compressed to "); }, "the gzip save reported");
    const test::ToolRun unzipped = test::run_tool({"gzip", "-dc", (dir / "kept.txt.gz").string()});
    EXPECT_EQ(unzipped.out, grep("ERROR", log));

    // "Delete these" removes the kept lines in one undo step.
    click(d, "filter/delete");
    d = wait_dump([](const std::string& t) { return has(t, "modified 1") && !has(t, "ERROR disk"); }, "lines deleted");
    EXPECT_FALSE(has(d, "\nitem filter/count ")) << "the filter goes with its lines";
    xdo({"key", "ctrl+z"});
    d = wait_dump([](const std::string& t) { return has(t, "Z ERROR disk full"); }, "undone");
    EXPECT_EQ(field(d, "length"), std::string(kLog).size());
    screenshot("filter-deleted-undone");
}

TEST_F(FilterWindowTest, HoveringALevelShowsItsFirstLineAndTheTimesOfItsFirstAndLastLine) {
    const fs::path log = dir / "app.log";
    std::ofstream(log) << kLog;
    start({log.string()});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem levels/WARN "); }, "the level bar");
    struct Case {
        const char* level;
        std::string line, times;
    };
    const Case cases[] = {
        {"ERROR", "2026-12-19T10:00:01Z ERROR disk full on /var",
         "first 2026-12-19 10:00:01 \xC2\xB7 last 2026-12-19 10:00:04"},
        {"WARN", "2026-12-19T10:00:03Z WARN slow request 2", "first 2026-12-19 10:00:03 \xC2\xB7 last 2026-12-19 10:00:03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const auto at = item_at(d, std::string("levels/") + c.level);
        ASSERT_TRUE(at) << d;
        xdo({"mousemove", "--window", window, std::to_string(at->first), std::to_string(at->second)});
        d = wait_dump(item_says("levels/tip/line", c.line), "the level's first line in its tooltip");
        EXPECT_EQ(text_of(d, "levels/tip/times"), c.times);
        EXPECT_EQ(text_of(d, "levels/tip/hint"), "Show only the lines of this level (click more levels to add them)");
    }
    screenshot("level-bar-tooltip");
    // DEBUG has no line: the hint alone.
    const auto debug = item_at(d, "levels/DEBUG");
    ASSERT_TRUE(debug);
    xdo({"mousemove", "--window", window, std::to_string(debug->first), std::to_string(debug->second)});
    d = wait_dump([](const std::string& t) { return has(t, "\ntext levels/tip/hint\t") && !has(t, "\ntext levels/tip/line\t"); },
                  "the hint alone");
    EXPECT_FALSE(text_of(d, "levels/tip/times")) << d;
}

TEST_F(FilterWindowTest, NextErrorLineSelectsTheLevelWordAndWrapsAtTheEnd) {
    const fs::path log = dir / "app.log";
    std::ofstream(log) << kLog;
    start({log.string()});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem levels/next "); }, "the level bar");
    const std::uint64_t first_error = std::string(kLog).find("ERROR");
    const std::uint64_t second_error = std::string(kLog).find("ERROR", first_error + 1);
    xdo({"key", "ctrl+alt+Down"});
    d = wait_dump([&](const std::string& t) { return field(t, "anchor") == first_error; }, "the first ERROR selected");
    EXPECT_EQ(field(d, "caret"), first_error + 5);
    click(d, "levels/next");
    d = wait_dump([&](const std::string& t) { return field(t, "anchor") == second_error; }, "the second ERROR selected");
    xdo({"key", "ctrl+alt+Down"});
    d = wait_dump([&](const std::string& t) { return field(t, "anchor") == first_error && has(t, "status Wrapped around"); },
                  "wrapped to the first");
    xdo({"key", "ctrl+alt+Up"});
    wait_dump([&](const std::string& t) { return field(t, "anchor") == second_error; }, "previous wraps to the last");
}

TEST_F(FilterWindowTest, FindInFilesSearchesAFolderAndOpensAHitWithTheMatchSelected) {
    const fs::path logs = dir / "logs";
    fs::create_directories(logs / "old");
    std::ofstream(logs / "a.log") << "start\nfirst timeout here\n";
    std::ofstream(logs / "old" / "b.log") << "one\ntwo\nsecond timeout there\n";
    std::ofstream(logs / "notes.md") << "timeout in a file the names leave out\n";
    start({(logs / "a.log").string()});
    wait_dump([](const std::string& t) { return has(t, "\tfirst timeout here"); }, "a.log shown");
    xdo({"key", "ctrl+alt+g"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem find-in-files/find "); }, "the window");
    EXPECT_EQ(text_of(d, "find-in-files/folder"), logs.string()) << "the folder of the active file";
    EXPECT_TRUE(has(d, "\nitem find-in-files/browse ")) << "the folder has its Browse… button";
    screenshot("find-in-files-window");
    xdo({"type", "--delay", "40", "timeout"});
    xdo({"key", "Return"});
    d = wait_dump(item_says("files/count", "2 matches of \xE2\x80\x9Ctimeout\xE2\x80\x9D in 2 files"), "the hits");
    d = wait_dump([](const std::string& t) { return has(t, "\ntext files/took\tin "); }, "the run done");
    EXPECT_EQ(text_of(d, "files/row/0"), "a.log:2  first timeout here");
    EXPECT_EQ(text_of(d, "files/row/1"), "old/b.log:3  second timeout there");
    EXPECT_FALSE(has(d, "\nitem find-in-files/find ")) << "the window closed";
    screenshot("find-in-files");
    click(d, "files/row/1");
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 b.log") && has(t, "caret 22 anchor 15"); },
                  "b.log opened with the match selected");
}

}  // namespace
}  // namespace quorvel
