// Top values and saved matches in the real program with real input: a Find All of a pattern with
// a named group, "Top values…" asks for the group and opens the counted values as a CSV tab that
// equals what grep, sort and uniq count; "Save matches…" of the whole match writes the file the
// chooser names, equal to grep -o. "Time" in the search bar limits Find All to a time range, and
// the Export lines window writes the lines between two times.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/program_window.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string run_shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

class LogValuesWindowTest : public ProgramWindowTest {
protected:
    void find_all_of(const std::string& pattern, bool regex) {
        xdo({"key", "ctrl+f"});
        wait_dump([](const std::string& t) { return has(t, "\nitem search/field "); }, "the search bar");
        xdo({"type", "--delay", "30", pattern});
        wait_dump([&](const std::string& t) { return text_of(t, "search/field") == pattern; }, "the pattern typed");
        if (regex) {
            click_item("search/regex");
        }
        click_item("search/find-all");
        wait_dump([](const std::string& t) { return has(t, "\ntext results/time\tin "); }, "the run finished");
    }
};

TEST_F(LogValuesWindowTest, TopValuesOfAGroupOpenTheCountedTableAndSaveMatchesWritesEveryMatch) {
    const fs::path log = dir / "app.log";
    {
        std::ofstream out(log);
        const char* ids[] = {"r-2", "r-1", "r-2", "r-3", "r-2", "r-1", "r-2"};
        int n = 0;
        for (const char* id : ids) out << "2024-05-01 10:00:0" << n++ << " INFO request_id=" << id << " done\n";
    }
    const fs::path chooser = dir / "chooser.txt";
    start({log.string()}, {{"TMPDIR", dir.string()}, {"QUORVEL_TEST_FILE_CHOOSER", chooser.string()}});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 app.log"); }, "the log shown");

    find_all_of("request_id=(?P<rid>r-[0-9])", true);
    click_item("results/top-values");
    std::string d = wait_dump([](const std::string& t) { return text_of(t, "match-groups/of") == "Group 1 (rid)"; },
                              "the group chooser");
    wait_dump([](const std::string& t) { return visible_item(t, "match-groups/ok"); }, "the chooser on screen");
    screenshot("logvalues-group-chooser");
    press_item("match-groups/ok");
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 Values of \xE2\x80\x9C"); }, "the values tab");
    d = wait_dump([](const std::string& t) { return has(t, "3 different values in 7 matches."); }, "the count reported");
    screenshot("logvalues-top-values-tab");
    std::optional<fs::path> table;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename() == "values.csv") table = entry.path();
    }
    ASSERT_TRUE(table);
    // The same counts from GNU tools: "COUNT VALUE" most frequent first.
    const std::string counted =
        run_shell("grep -oE 'request_id=r-[0-9]' '" + log.string() + "' | cut -d= -f2 | sort | uniq -c | sort -k1,1nr -k2");
    std::map<std::string, std::string> expected;
    std::istringstream lines(counted);
    std::string count, value;
    while (lines >> count >> value) expected[value] = count;
    ASSERT_EQ(expected.size(), 3u) << counted;
    const std::string csv = test::read_file(*table);
    EXPECT_EQ(csv, "value,matches,percent\nr-2,4,57.14\nr-1,2,28.57\nr-3,1,14.29\n");
    for (const auto& [v, c] : expected) EXPECT_TRUE(has(csv, "\n" + v + "," + c + ",")) << v;

    // Back to the log: "Save matches…" of the whole match into the file the chooser names.
    click_item("tabs/0");
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 app.log"); }, "the log again");
    const fs::path saved = dir / "ids.txt";
    std::ofstream(chooser) << saved.string() << "\n";
    click_item("results/save-matches");
    wait_dump([](const std::string& t) { return text_of(t, "match-groups/of") == "Group 1 (rid)"; }, "the chooser");
    click_item("match-groups/of");
    click_item("match-groups/group/0");
    wait_dump([](const std::string& t) { return text_of(t, "match-groups/of") == "The whole match"; }, "group 0");
    press_item("match-groups/ok");
    d = wait_dump([&](const std::string& t) { return has(t, "Saved 7 matches to " + saved.string() + "."); },
                  "the save reported");
    screenshot("logvalues-saved-matches");
    EXPECT_EQ(test::read_file(saved), run_shell("grep -oE 'request_id=r-[0-9]' '" + log.string() + "'"));
}

// "Time" in the search bar opens the time range window; its range narrows Find All; the Export
// lines window writes the lines between two times, equal to what awk picks by the same times.
TEST_F(LogValuesWindowTest, TheTimeRangeNarrowsFindAllAndTheLinesBetweenTwoTimesAreExported) {
    const fs::path log = dir / "app.log";
    {
        std::ofstream out(log);
        for (int i = 0; i < 40; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, "2024-05-01 10:%02d:%02d INFO step %d\n", i / 4, (i % 4) * 15, i);
            out << line;
        }
    }
    const fs::path chooser = dir / "chooser.txt";
    start({log.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", chooser.string()}});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 app.log"); }, "the log shown");

    xdo({"key", "ctrl+f"});
    wait_dump([](const std::string& t) { return has(t, "\nitem search/time "); }, "the search bar");
    click_item("search/time");
    wait_dump([](const std::string& t) { return has(t, "\nitem time-range/from "); }, "the time range window");
    click_item("time-range/from");
    xdo({"type", "--delay", "30", "10:02"});
    click_item("time-range/to");
    xdo({"type", "--delay", "30", "10:03:15"});
    std::string d = wait_dump([](const std::string& t) { return text_of(t, "time-range/to") == "10:03:15"; }, "typed");
    screenshot("logvalues-time-range-window");
    press_item("time-range/apply");
    d = wait_dump([](const std::string& t) { return text_of(t, "search/time") == "between 10:02 and 10:03:15"; },
                  "the range in the bar");
    EXPECT_FALSE(has(d, "\nitem time-range/from ")) << "Apply closes the window";

    // Find All of "step" over 10:02:00 up to and including 10:03:15: six lines.
    click_item("search/field");
    xdo({"type", "--delay", "30", "step"});
    wait_dump([](const std::string& t) { return text_of(t, "search/field") == "step"; }, "the pattern typed");
    click_item("search/find-all");
    d = wait_dump([](const std::string& t) { return text_of(t, "results/count") == "6 matches" && has(t, "\ntext results/time\tin "); },
                  "the narrowed run");
    EXPECT_TRUE(has(d, "\ntext results/row/0\t        9  2024-05-01 10:02:00 INFO [step] 8")) << d;
    screenshot("logvalues-time-range-find-all");

    // Export lines, between 10:05:30 and 10:07.
    const fs::path saved = dir / "between.txt";
    std::ofstream(chooser) << saved.string() << "\n";
    xdo({"key", "Escape"});
    open_palette();
    xdo({"type", "--delay", "40", "export lines"});
    wait_dump([](const std::string& t) { return has(t, "Export lines\xE2\x80\xA6"); }, "found");
    xdo({"key", "Return"});
    wait_dump([](const std::string& t) { return has(t, "\nitem export-lines/mode-times "); }, "the export window");
    click_item("export-lines/mode-times");
    wait_dump([](const std::string& t) { return has(t, "\nitem export-lines/from-time "); }, "time mode");
    click_item("export-lines/from-time");
    xdo({"type", "--delay", "30", "10:05:30"});
    click_item("export-lines/to-time");
    xdo({"type", "--delay", "30", "10:07"});
    wait_dump([](const std::string& t) { return text_of(t, "export-lines/to-time") == "10:07"; }, "typed");
    screenshot("logvalues-export-between");
    press_item("export-lines/go");
    d = wait_dump([](const std::string& t) { return has(t, "\ntext status/message\tSaved ") && has(t, " to between.txt."); },
                  "the export reported");
    EXPECT_EQ(test::read_file(saved),
              run_shell("awk '$2 >= \"10:05:30\" && $2 < \"10:07:01\"' '" + log.string() + "'"));
    EXPECT_EQ(test::read_file(saved).substr(0, 28), "2024-05-01 10:05:30 INFO ste");

    // "±30 s around the caret" on the first line (10:00:00) applies at once, in the line's format.
    click_item("search/time");
    wait_dump([](const std::string& t) { return has(t, "\nitem time-range/around-30s "); }, "the window again");
    press_item("time-range/around-30s");
    d = wait_dump([](const std::string& t) {
        return text_of(t, "search/time") == "between 2024-05-01 09:59:30 and 2024-05-01 10:00:30";
    }, "the range around the caret");
    EXPECT_FALSE(has(d, "\nitem time-range/from "));
}

}  // namespace
}  // namespace quorvel
