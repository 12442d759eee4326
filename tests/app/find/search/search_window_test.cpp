// Searching in the real program's window: the search bar opened with Ctrl+F, Enter and F3
// through the matches with wrap, Find All with its rows and a click on one, "Match i of n" over
// the finished list, the compile error of a bad expression under the bar, and replacing one
// match and all of them with undo; F3 and Ctrl+F3 over a file read in place over ssh, which grep
// answers on the server.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/program_window.h"
#include "support/ssh_server.h"

namespace quorvel {
namespace {

class SearchWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& dump, const std::string& line) { return dump.find("\n" + line + "\n") != std::string::npos; }
    static bool selected(const std::string& dump, std::uint64_t anchor, std::uint64_t caret) {
        return field(dump, "anchor") == anchor && field(dump, "caret") == caret;
    }
    static std::string shown_text(const std::string& dump, const std::string& id) {
        const std::string key = "\ntext " + id + "\t";
        const auto at = dump.find(key);
        if (at == std::string::npos) return {};
        const auto end = dump.find('\n', at + key.size());
        return dump.substr(at + key.size(), end - at - key.size());
    }
    // Takes the screenshot `name` until `shows` holds for it (at most `seconds`): whether it did.
    template <class Shows>
    bool screenshot_until(const std::string& name, Shows shows, int seconds = 10) {
        const fs::path png = shots / (name + ".png");
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(seconds));
        do {
            screenshot(name);
            if (shows(png)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    std::string open_bar_and_type(const std::string& pattern, bool replace = false) {
        xdo({"key", replace ? "ctrl+r" : "ctrl+f"});
        wait_dump([](const std::string& t) { return t.find("\npanel search ") != std::string::npos; }, "the search bar");
        wait_focus("search/field");
        xdo({"type", "--delay", "40", pattern});
        // What follows acts on the pattern: the field has to hold all of it first.
        return wait_dump([&](const std::string& t) {
            return t.find("\nitem search/field ") != std::string::npos && shown_text(t, "search/field") == pattern;
        }, "the pattern in the field");
    }
};

// "alpha beta" / "beta gamma" / "alpha beta": "beta" at 6, 11 and 28.
const char* const kThreeBetas = "alpha beta\nbeta gamma\nalpha beta\n";

TEST_F(SearchWindowTest, EnterAndF3StepThroughTheMatchesAndWrap) {
    std::ofstream(dir / "words.txt") << kThreeBetas;
    start({(dir / "words.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file");
    open_bar_and_type("beta");
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return selected(t, 6, 10); }, "the first match selected");
    EXPECT_EQ(field(d, "length"), 33u) << "typing went into the bar, not the text";
    // Enter again: the field kept the keyboard.
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return selected(t, 11, 15); }, "the second match");
    xdo({"key", "F3"});
    d = wait_dump([](const std::string& t) { return selected(t, 28, 32); }, "the third match");
    xdo({"key", "F3"});
    d = wait_dump([](const std::string& t) { return selected(t, 6, 10) && shown_text(t, "search/message") == "Wrapped around"; },
                  "wrapped to the first match");
    screenshot("search-wrapped");
    // Ctrl+F3 goes back, wrapping to the last match.
    xdo({"key", "ctrl+F3"});
    d = wait_dump([](const std::string& t) { return selected(t, 28, 32); }, "back to the last match");

    // The history in the field: Down outside browsing empties it, Up shows the newest entry.
    xdo({"key", "ctrl+f"});
    xdo({"key", "Down"});
    d = wait_dump([](const std::string& t) { return shown_text(t, "search/field").empty(); }, "the field emptied");
    xdo({"key", "Up"});
    d = wait_dump([](const std::string& t) { return shown_text(t, "search/field") == "beta"; }, "the newest entry");
    EXPECT_TRUE(selected(d, 28, 32)) << "Up and Down stayed in the field";
}

// What the status bar says a file read in place has fetched ("2.00 MB of 16.00 MB read"), in
// bytes; none without that item.
std::optional<double> shown_bytes_read(const std::string& status_text) {
    std::istringstream in(status_text);
    double value = 0;
    std::string unit, of;
    if (!(in >> value >> unit >> of) || of != "of") return std::nullopt;
    const std::array<const char*, 5> units{"B", "KB", "MB", "GB", "TB"};
    for (const char* u : units) {
        if (unit == u) return value;
        value *= 1024;
    }
    return std::nullopt;
}

// "needle" at the start, past 5 MB and at the very end of 16 MiB read in place over ssh: the steps
// to the far one are answered by grep on the server, so what the status bar says was read stays
// what the rows shown needed.
TEST_F(SearchWindowTest, OverSshF3AndCtrlF3AreAnsweredOnTheServer) {
    test::SshServer ssh;
    if (!ssh.available()) GTEST_SKIP() << "no sshd: " << ssh.why_not();
    const std::string filler = "INFO nothing to see in this line at all\n";
    const std::string needle_line = "the needle is here\n";
    std::string text = needle_line;
    while (text.size() < 5'000'000) text += filler;
    const std::uint64_t second = text.size() + 4;
    text += needle_line;
    while (text.size() < 16 * 1'048'576) text += filler;
    const std::uint64_t third = text.size() + 4;
    text += needle_line;
    const fs::path log = dir / "far.log";
    std::ofstream(log, std::ios::binary) << text;
    start({"ssh://" + ssh.target() + log.string()}, {{"QUORVEL_SSH_CONFIG", ssh.client_config().string()}});
    std::string d = wait_dump([](const std::string& t) {
        return t.starts_with("tab 1/1 far.log") && !rows_of(t).empty() && rows_of(t)[0].text == "the needle is here";
    }, "the file read in place", 60);
    const std::optional<double> at_open = shown_bytes_read(shown_text(d, "status/remote"));
    ASSERT_TRUE(at_open) << "not read in place: " << shown_text(d, "status/remote");

    open_bar_and_type("needle");
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return selected(t, 4, 10); }, "the first match", 60);
    struct Step {
        const char* key;
        std::uint64_t start;
        const char* message;
    };
    const Step steps[] = {
        {"F3", second, ""}, {"F3", third, ""}, {"F3", 4, "Wrapped around"}, {"ctrl+F3", third, "Wrapped around"},
        {"ctrl+F3", second, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.key << " to " << s.start);
        xdo({"key", s.key});
        d = wait_dump([&](const std::string& t) {
            return selected(t, s.start, s.start + 6) && shown_text(t, "search/message") == s.message;
        }, "the match", 60);
        if (s.start == third) screenshot("search-over-ssh-far-match");
    }
    // Going to the far match read its rows, not the 16 MiB before it.
    const std::optional<double> after = shown_bytes_read(shown_text(d, "status/remote"));
    ASSERT_TRUE(after) << shown_text(d, "status/remote");
    EXPECT_LT(*after - *at_open, 4.0 * 1'048'576) << "the search read the file through the connection: "
                                                   << shown_text(d, "status/remote");

    // Find All runs on the server too; over its finished list F3 says where it is.
    click_item("search/find-all");
    d = wait_dump([](const std::string& t) {
        return shown_text(t, "results/count") == "3 matches" && shown_text(t, "results/time").starts_with("on the server in ");
    }, "the list, timed on the server", 60);
    xdo({"key", "F3"});
    d = wait_dump([&](const std::string& t) {
        return selected(t, third, third + 6) && shown_text(t, "search/message") == "Match 3 of 3";
    }, "match 3 of 3", 60);
    xdo({"key", "F3"});
    d = wait_dump([](const std::string& t) { return selected(t, 4, 10) && shown_text(t, "search/message") == "Match 1 of 3"; },
                  "wrapped within the list", 60);
    EXPECT_EQ(d.find("\nerror "), std::string::npos) << d;
}

TEST_F(SearchWindowTest, TheHistoryMenuPutsAnEntryBackAndClearHistoryForgetsThem) {
    std::ofstream(dir / "words.txt") << kThreeBetas;
    start({(dir / "words.txt").string()});
    wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file");
    open_bar_and_type("beta");
    xdo({"key", "Return"});
    wait_dump([](const std::string& t) { return selected(t, 6, 10); }, "the first match, the pattern recorded");
    xdo({"key", "ctrl+a"});
    xdo({"type", "--delay", "40", "other"});
    wait_dump([](const std::string& t) { return shown_text(t, "search/field") == "other"; }, "another pattern");
    press_item("search/history");
    press_item("search/history/0");
    wait_dump([](const std::string& t) { return shown_text(t, "search/field") == "beta"; }, "the entry put back");
    // The field has the keyboard again: typing goes on after the entry.
    xdo({"type", "--delay", "40", "s"});
    wait_dump([](const std::string& t) { return shown_text(t, "search/field") == "betas"; }, "typed after the entry");
    press_item("search/history");
    press_item("search/history/clear");
    // With the history gone, Up in the field has nothing to show.
    click_item("search/field");
    xdo({"key", "Up"});
    xdo({"type", "--delay", "40", "!"});
    const std::string d = wait_dump([](const std::string& t) { return shown_text(t, "search/field") == "betas!"; }, "Up did nothing");
    EXPECT_EQ(d.find("\nitem search/history/0 "), std::string::npos);
}

// An entry of the history comes back with the options it was searched with: an expression chosen
// after the switch was turned off is searched as an expression again.
TEST_F(SearchWindowTest, AHistoryEntryComesBackWithItsOptions) {
    std::ofstream(dir / "words.txt") << kThreeBetas;
    start({(dir / "words.txt").string()});
    wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file");
    open_bar_and_type("b.ta");
    click_item("search/regex");
    click_item("search/field");
    xdo({"key", "Return"});
    wait_dump([](const std::string& t) { return selected(t, 6, 10); }, "the expression found and recorded");
    click_item("search/regex");  // plain text again
    click_item("search/field");
    xdo({"key", "ctrl+a"});
    xdo({"type", "--delay", "40", "other"});
    wait_dump([](const std::string& t) { return shown_text(t, "search/field") == "other"; }, "another pattern");
    press_item("search/history");
    press_item("search/history/0");
    wait_dump([](const std::string& t) { return shown_text(t, "search/field") == "b.ta"; }, "the entry put back");
    xdo({"key", "Return"});
    const std::string d = wait_dump([](const std::string& t) {
        return selected(t, 11, 15) || shown_text(t, "search/message") == "No matches";
    }, "the next match, or none");
    EXPECT_TRUE(selected(d, 11, 15)) << "searched as plain text: " << shown_text(d, "search/message");
}

TEST_F(SearchWindowTest, FindOnTheCommandLineOpensTheBarAndSelectsTheFirstMatch) {
    std::ofstream(dir / "words.txt") << kThreeBetas;
    start({"--find", "gamma", (dir / "words.txt").string()});
    const std::string d = wait_dump([](const std::string& t) { return selected(t, 16, 21); }, "gamma selected");
    EXPECT_NE(d.find("\npanel search "), std::string::npos);
    EXPECT_EQ(shown_text(d, "search/field"), "gamma");
}

TEST_F(SearchWindowTest, FindAllListsTheMatchesAndARowClickSelectsOne) {
    std::ofstream(dir / "words.txt") << kThreeBetas;
    start({(dir / "words.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file");
    d = open_bar_and_type("beta");
    click_item("search/find-all");
    d = wait_dump([](const std::string& t) { return shown_text(t, "results/count") == "3 matches" && t.find("\ntext results/time\tin ") != std::string::npos; },
                  "the finished run's header");
    EXPECT_EQ(shown_text(d, "results/row/0"), "        1  alpha [beta]");
    EXPECT_EQ(shown_text(d, "results/row/1"), "        2  [beta] gamma");
    EXPECT_EQ(shown_text(d, "results/row/2"), "        3  alpha [beta]");
    EXPECT_NE(d.find("\npanel results "), std::string::npos);
    screenshot("search-find-all");

    click_item("results/row/1");
    d = wait_dump([](const std::string& t) { return selected(t, 11, 15); }, "the clicked row's match");
    // Over the finished list F3 says where it is.
    xdo({"key", "F3"});
    d = wait_dump([](const std::string& t) { return selected(t, 28, 32) && shown_text(t, "search/message") == "Match 3 of 3"; },
                  "match 3 of 3");
    xdo({"key", "F3"});
    d = wait_dump([](const std::string& t) { return selected(t, 6, 10) && shown_text(t, "search/message") == "Match 1 of 3"; },
                  "wrapped within the list");

    // An edit makes the list stale.
    xdo({"key", "ctrl+End"});
    xdo({"type", "x"});
    d = wait_dump([](const std::string& t) { return shown_text(t, "results/stale") == "stale (document changed)"; }, "stale");
    // A stale row no longer moves the selection; "×" closes the results.
    click_item("results/row/0");
    screenshot("search-stale");
    click_item("results/close");
    d = wait_dump([](const std::string& t) { return t.find("\npanel results ") == std::string::npos; }, "results closed");
    EXPECT_EQ(field(d, "caret"), 34u) << "a stale row moved the caret";
}

TEST_F(SearchWindowTest, ABadExpressionShowsItsErrorUnderTheBar) {
    std::ofstream(dir / "words.txt") << kThreeBetas;
    start({(dir / "words.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file");
    d = open_bar_and_type("be(ta");
    click_item("search/regex");
    d = wait_dump([](const std::string& t) { return !shown_text(t, "search/error").empty(); }, "the error text");
    EXPECT_EQ(shown_text(d, "search/error").find("error parsing regex"), std::string::npos);
    screenshot("search-regex-error");
    xdo({"key", "F3"});
    d = wait_dump([](const std::string& t) { return !shown_text(t, "search/message").empty(); }, "the error as message");
    EXPECT_EQ(field(d, "anchor"), field(d, "caret")) << "nothing was selected";
    // Plain text again: the same pattern compiles and is found.
    click_item("search/regex");
    d = wait_dump([](const std::string& t) { return shown_text(t, "search/error").empty(); }, "no error");
}

TEST_F(SearchWindowTest, ReplaceOneThenAllWithUndo) {
    std::ofstream(dir / "words.txt") << kThreeBetas;
    start({(dir / "words.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file");
    d = open_bar_and_type("beta", true);
    click_item("search/replacement");
    wait_focus("search/replacement");
    xdo({"type", "--delay", "40", "B"});
    // The first press selects the first match, the second replaces it and selects the next.
    click_item("search/replace");
    d = wait_dump([](const std::string& t) { return selected(t, 6, 10); }, "the first match selected");
    click_item("search/replace");
    d = wait_dump([](const std::string& t) {
        const auto rows = rows_of(t);
        return rows.size() >= 3 && rows[0].text == "alpha B" && selected(t, 8, 12);
    }, "replaced one, the next selected");
    click_item("search/replace-all");
    d = wait_dump([](const std::string& t) {
        const auto rows = rows_of(t);
        return rows.size() >= 3 && rows[1].text == "B gamma" && rows[2].text == "alpha B";
    }, "replaced all");
    EXPECT_EQ(shown_text(d, "search/message"), "Replaced 2 matches (undo with Ctrl+Z)");
    screenshot("search-replaced-all");
    // One undo takes back Replace All, one more the single replacement.
    xdo({"key", "Escape"});
    xdo({"key", "ctrl+z"});
    d = wait_dump([](const std::string& t) {
        const auto rows = rows_of(t);
        return rows.size() >= 3 && rows[0].text == "alpha B" && rows[1].text == "beta gamma" && rows[2].text == "alpha beta";
    }, "Replace All undone");
    xdo({"key", "ctrl+z"});
    d = wait_dump([](const std::string& t) { return rows_of(t).size() >= 1 && rows_of(t)[0].text == "alpha beta" && field(t, "modified") == 0; },
                  "back to the file");
}

// The preview lists what Replace All would change without changing anything; a line number takes
// the caret to its match, and a later preview with no match says so.
TEST_F(SearchWindowTest, ThePreviewListsTheReplacementsAndALineNumberGoesToItsMatch) {
    std::ofstream(dir / "words.txt") << kThreeBetas;
    start({(dir / "words.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file");
    d = open_bar_and_type("beta", true);
    click_item("search/replacement");
    // "\n" in a replacement is a line feed: two of them show as two marks in one row. (The dump
    // writes a backslash as two.)
    xdo({"type", "--delay", "40", "B\\n\\n"});
    wait_dump([](const std::string& t) { return shown_text(t, "search/replacement") == "B\\\\n\\\\n"; }, "the replacement typed");
    click_item("search/replace-preview");
    // The window fits itself to its rows over its first frames: wait until the last row shows.
    d = wait_dump([](const std::string& t) {
        return shown_text(t, "replace-preview/title") == "Replace preview (first 3)" && !shown_text(t, "replace-preview/row/2").empty();
    }, "the preview");
    const std::string lf = "\xE2\x86\xB5";
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(shown_text(d, "replace-preview/row/" + std::to_string(k)), "beta \xE2\x86\x92 B" + lf + lf) << k;
        EXPECT_EQ(shown_text(d, "replace-preview/row/" + std::to_string(k) + "/line"), std::to_string(k + 1)) << k;
    }
    screenshot("replace-preview");
    click_item("replace-preview/row/2/line");
    d = wait_dump([](const std::string& t) { return field(t, "caret") == 28 || field(t, "anchor") == 28; }, "the third match");
    EXPECT_EQ(rows_of(d)[0].text, "alpha beta") << "a preview changes nothing";
    EXPECT_EQ(field(d, "modified"), 0);

    click_item("search/field");
    wait_focus("search/field");
    xdo({"key", "ctrl+a"});
    xdo({"type", "--delay", "40", "zzz"});
    wait_dump([](const std::string& t) { return shown_text(t, "search/field") == "zzz"; }, "the new pattern");
    click_item("search/replace-preview");
    d = wait_dump([](const std::string& t) { return t.find("\nitem replace-preview/empty ") != std::string::npos; },
                  "no matches");
    EXPECT_EQ(shown_text(d, "replace-preview/title"), "Replace preview (first 0)");
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// More matches than Replace All makes in memory: it asks, then streams the file on disk.
class DiskReplaceWindowTest : public SearchWindowTest {
protected:
    void SetUp() override {
        SearchWindowTest::SetUp();
        if (IsSkipped()) return;
        for (int i = 1; i <= 60'000; ++i) before += "alpha " + std::to_string(i) + "\n";
        after = before;
        for (std::size_t at = after.find("alpha"); at != std::string::npos; at = after.find("alpha", at + 5))
            after.replace(at, 5, "omega");
        file = dir / "big.txt";
        std::ofstream(file) << before;
    }
    // Up to the question, answered "Replace on disk".
    void ask_and_confirm() {
        start({file.string()});
        std::string d = wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file");
        d = open_bar_and_type("alpha", true);
        click_item("search/replacement");
        wait_focus("search/replacement");
        xdo({"type", "--delay", "40", "omega"});
        click_item("search/replace-all");
        d = wait_dump([](const std::string& t) { return t.find("\nconfirm More than 50000 matches. Replace All will stream") != std::string::npos; },
                      "the question");
        screenshot("search-replace-on-disk");
        click_dialog_button(d, "Replace on disk");
    }
    std::string before, after;
    fs::path file;
};

TEST_F(DiskReplaceWindowTest, ReplaceAllOfTooManyMatchesStreamsTheFileWithABackup) {
    ask_and_confirm();
    wait_dump([&](const std::string& t) { return file_text(file) == after && rows_of(t).size() >= 1 && rows_of(t)[0].text == "omega 1"; },
              "the file replaced and shown", 30);
    EXPECT_EQ(file_text(dir / "big.txt.bak"), before);
}

TEST_F(DiskReplaceWindowTest, KilledWhileReplacingLeavesTheFileWhole) {
    ask_and_confirm();
    kill_hard();
    const std::string text = file_text(file);
    EXPECT_TRUE(text == before || text == after) << "the file holds " << text.size() << " bytes of neither";
}

// The colour of one pixel of a screenshot, or none without ImageMagick.
std::optional<std::array<int, 3>> pixel(const fs::path& png, int x, int y) {
    if (!test::tool_available("convert")) return std::nullopt;
    const test::ToolRun run =
        test::run_tool({"convert", png.string(), "-format", "%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                                                             "}.r)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                                                             "}.g)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b)]",
                        "info:"});
    if (run.exit_code != 0) return std::nullopt;
    std::array<int, 3> c{};
    std::istringstream(run.out) >> c[0] >> c[1] >> c[2];
    return c;
}

TEST_F(SearchWindowTest, MarkedPatternsAndFindAllMatchesArePaintedInTheirColours) {
    if (!test::tool_available("import") || !test::tool_available("convert")) GTEST_SKIP() << "ImageMagick takes and reads the screenshots";
    std::string text = "ERROR first\n";
    for (int i = 2; i <= 2000; ++i) text += i == 1000 ? "an ERROR in the middle\n" : "line " + std::to_string(i) + " of the file\n";
    std::ofstream(dir / "log.txt") << text;
    start({(dir / "log.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file");
    d = open_bar_and_type("ERROR");
    click_item("search/mark");
    // Escape in the field closes the bar: only the highlight is painted, in its colour (index 0, red).
    click_item("search/field");
    xdo({"key", "Escape"});
    d = wait_dump([](const std::string& t) { return t.find("\npanel search ") == std::string::npos; }, "the bar closed");
    const Layout l = layout_of(d);
    // The dump is written once the frame is handed over; the display may show it a moment
    // later, so the screenshot is taken again until the frame is there (or the bound passes).
    std::optional<std::array<int, 3>> red;
    const bool painted = screenshot_until("search-highlight", [&](const fs::path& png) {
        red = pixel(png, int(l.left + l.char_width * 2.5f), int(l.top + 2));
        return red && (*red)[0] > (*red)[1] + 30;
    });
    ASSERT_TRUE(red);
    EXPECT_TRUE(painted) << "highlight colour 0 behind ERROR: " << (*red)[0] << " " << (*red)[1] << " " << (*red)[2];
    const auto plain = pixel(shots / "search-highlight.png", int(l.left + l.char_width * 2.5f), int(l.top + l.row_height + 2));
    ASSERT_TRUE(plain);
    EXPECT_LT(std::abs((*plain)[0] - (*plain)[1]), 20) << "no colour behind a row without the pattern";

    // Find All: a mark in the bar at the height of the match in the middle of the file.
    xdo({"key", "ctrl+f"});
    d = wait_dump([](const std::string& t) { return t.find("\nitem search/find-all ") != std::string::npos; }, "the bar again");
    click_item("search/find-all");
    d = wait_dump([](const std::string& t) { return t.find("\ntext results/count\t2 matches") != std::string::npos; }, "two matches");
    const auto panel_top = [&](const std::string& id) {
        int x = 0, y = 0;
        std::istringstream(d.substr(d.find("\npanel " + id + " ") + 8 + id.size())) >> x >> y;
        return y;
    };
    const int top = int(layout_of(d).top), bottom = panel_top("results");
    const std::uint64_t middle = text.find("an ERROR");
    const int cell = int(double(middle) / double(text.size()) * double(bottom - top));
    // The bar ends where the text does (above a horizontal bar, when there is one): the mark is
    // looked for a few points around the height computed from the panel's edge.
    const auto yellow = [](const std::optional<std::array<int, 3>>& c) { return c && (*c)[0] > 180 && (*c)[1] > 120 && (*c)[2] < 90; };
    const bool found = screenshot_until("search-bar-marks", [&](const fs::path& png) {
        for (int dy = -8; dy <= 4; ++dy) {
            if (yellow(pixel(png, 1196, top + cell + dy))) return true;
        }
        return false;
    });
    EXPECT_TRUE(found) << "the find-all mark's yellow near y " << top + cell;
    const auto no_mark = pixel(shots / "search-bar-marks.png", 1196, top + cell + 40);
    ASSERT_TRUE(no_mark);
    EXPECT_LT((*no_mark)[0], 150) << "no mark where there is no match";
}

// A word selected with a double click has its other whole-word occurrences in view painted; a
// longer word holding it is not one of them, and they go with the selection.
TEST_F(SearchWindowTest, ADoubleClickedWordShowsItsOtherOccurrences) {
    std::ofstream(dir / "words.txt") << "alpha beta alphabet alpha\nbeta alpha\n";
    start({(dir / "words.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return rows_of(t).size() >= 2 && t.find("layout ") != std::string::npos; },
                              "the file");
    point_at(d, 0, 2);
    xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    d = wait_dump([](const std::string& t) { return selected(t, 0, 5) && has(t, "occurrences 0-5 20-25 31-36"); },
                  "the word selected and its occurrences painted");
    screenshot("search-occurrences");
    xdo({"key", "Right"});
    // The frame that moves the caret may still paint the occurrences found for the frame before;
    // the next one has none.
    d = wait_dump([](const std::string& t) {
        return field(t, "caret") == 5 && field(t, "anchor") == 5 && t.find("\noccurrences") == std::string::npos;
    }, "the selection gone, and its occurrences");
}

}  // namespace
}  // namespace quorvel
