// Moving around in the real program with real keys: the go-to window to a line of a 2 GiB log
// while its line index is still counting, to a byte offset and to a time, back through the
// navigation history, and the command palette finding and running a command.
#include "support/program_window.h"

#include <cstring>

namespace quorvel {
namespace {

// Every line of the log is 200 bytes, so line n starts at (n - 1) * 200; line i (from 0) is
// stamped 2024-05-01 00:00:00.000 plus i * 10 ms.
constexpr std::uint64_t kLineBytes = 200;
constexpr std::uint64_t kLogBytes = 2ULL << 30;
// A 2 GiB file is written, read and counted beside other tests: every wait is generous.
constexpr int kHugeWait = 90;

void put_digits(char* at, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
}

void write_timed_log(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::string line = "2024-05-01 00:00:00.000 INFO request 0000000000 served";
    line.resize(kLineBytes - 1, ' ');
    line += '\n';
    constexpr std::uint64_t kBlockLines = 8192;
    std::string block;
    block.reserve(kBlockLines * kLineBytes);
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; written < kLogBytes; ++i) {
        const std::uint64_t ms = i * 10;
        const std::uint64_t day = 1 + ms / 86'400'000, in_day = ms % 86'400'000;
        put_digits(line.data() + 8, day, 2);
        put_digits(line.data() + 11, in_day / 3'600'000, 2);
        put_digits(line.data() + 14, in_day / 60'000 % 60, 2);
        put_digits(line.data() + 17, in_day / 1000 % 60, 2);
        put_digits(line.data() + 20, in_day % 1000, 3);
        put_digits(line.data() + 37, i, 10);
        const std::uint64_t take = std::min<std::uint64_t>(kLineBytes, kLogBytes - written);
        block.append(line.data(), take);
        written += take;
        if (block.size() >= kBlockLines * kLineBytes || written == kLogBytes) {
            out.write(block.data(), std::streamsize(block.size()));
            block.clear();
        }
    }
}

TEST_F(ProgramWindowTest, GoToLineOffsetAndTimeInAHugeLogAndBackAgain) {
    const fs::path log = dir / "huge.log";
    write_timed_log(log);
    ASSERT_EQ(fs::file_size(log), kLogBytes);
    start({log.string()});
    const auto wait = [&](auto pred, const char* what) { return wait_dump(pred, what, kHugeWait); };
    const auto focused = [&] { wait_focus("goto/typing", kHugeWait); };
    std::string d = wait([](const std::string& t) { return t.starts_with("tab 1/1 huge.log") && t.find("\n0\t") != std::string::npos; },
                              "the log shown");
    const bool counting = d.find("complete 0") != std::string::npos;

    // Ctrl+G, the line typed with digit groups, Enter.
    xdo({"key", "ctrl+g"});
    d = wait([](const std::string& t) { return field(t, "goto") == 1 && t.find("\nitem goto/text ") != std::string::npos; },
                  "the go-to window");
    screenshot("navigation-goto-line-window");
    // The field takes the keyboard a frame after the window opens; keys before that go nowhere.
    focused();
    xdo({"type", "--delay", "40", "10,000,000"});
    wait([](const std::string& t) { return t.find("\ntext goto/text\t10,000,000\n") != std::string::npos; }, "typed");
    xdo({"key", "Return"});
    const std::uint64_t line_10m = (10'000'000 - 1) * kLineBytes;
    d = wait([&](const std::string& t) { return field(t, "goto") == 0 && field(t, "caret") == line_10m; },
                  "caret on line 10,000,000");
    EXPECT_EQ(field(d, "modified"), 0u) << "nothing typed into the text";
    EXPECT_EQ(field(d, "length"), kLogBytes);
    screenshot("navigation-goto-line-10m");
    if (!counting) std::fprintf(stderr, "note: the line index had finished before the go-to\n");

    // Ctrl+Shift+G: a byte offset in hexadecimal.
    xdo({"key", "ctrl+shift+g"});
    wait([](const std::string& t) { return field(t, "goto") == 1 && t.find("\nitem goto/text ") != std::string::npos; },
              "the offset window");
    focused();
    xdo({"type", "--delay", "40", "0x40000000"});
    wait([](const std::string& t) { return t.find("\ntext goto/text\t0x40000000\n") != std::string::npos; }, "typed");
    xdo({"key", "Return"});
    wait([](const std::string& t) { return field(t, "goto") == 0 && field(t, "caret") == (1ULL << 30); },
              "caret at 1 GiB");

    // Ctrl+Shift+T: a time; the first line at or after it. A text that is no time says so first.
    xdo({"key", "ctrl+shift+t"});
    wait([](const std::string& t) { return field(t, "goto") == 1 && t.find("\nitem goto/text ") != std::string::npos; },
              "the time window");
    focused();
    xdo({"type", "--delay", "40", "later"});
    xdo({"key", "Return"});
    wait([](const std::string& t) {
        return t.find("\ntext goto/error\tEnter a time like 14:32:05 or 2024-05-01 14:32:05\n") != std::string::npos;
    }, "the time message");
    screenshot("navigation-goto-time-message");
    // The field has the keys again after the refused text.
    wait([](const std::string& t) { return t.find("\nitem goto/typing ") != std::string::npos; }, "the field focused again");
    // Chords do not reach the program while the window holds the keyboard: Ctrl+Shift+T types
    // nothing and leaves the message. Closed and opened again, it starts over with an empty field.
    xdo({"key", "ctrl+shift+t"});
    xdo({"key", "Escape"});
    wait([](const std::string& t) { return field(t, "goto") == 0; }, "the time window closed");
    xdo({"key", "ctrl+shift+t"});
    wait([](const std::string& t) { return t.find("\ntext goto/error\t") == std::string::npos && field(t, "goto") == 1; },
              "the time window afresh");
    focused();
    xdo({"type", "--delay", "40", "2024-05-01 20:00:00"});
    wait([](const std::string& t) { return t.find("\ntext goto/text\t2024-05-01 20:00:00\n") != std::string::npos; }, "typed");
    xdo({"key", "Return"});
    const std::uint64_t at_20h = 20ULL * 3600 * 100 * kLineBytes;
    d = wait([&](const std::string& t) { return field(t, "goto") == 0 && field(t, "caret") == at_20h; },
                  "caret on the first line of 20:00");
    ASSERT_FALSE(rows_of(d).empty());
    screenshot("navigation-goto-time");

    // Ctrl+Alt+Left goes back through the jumps; Ctrl+Alt+Right forward again.
    xdo({"key", "ctrl+alt+Left"});
    wait([](const std::string& t) { return field(t, "caret") == (1ULL << 30); }, "back to 1 GiB");
    xdo({"key", "ctrl+alt+Left"});
    wait([&](const std::string& t) { return field(t, "caret") == line_10m; }, "back to line 10,000,000");
    xdo({"key", "ctrl+alt+Left"});
    d = wait([](const std::string& t) { return field(t, "caret") == 0 && field(t, "top") == 0; }, "back to the start");
    EXPECT_EQ(rows_of(d).at(0).start, 0u);
    screenshot("navigation-back-at-start");
    xdo({"key", "ctrl+alt+Right"});
    wait([&](const std::string& t) { return field(t, "caret") == line_10m; }, "forward to line 10,000,000");

    // Escape closes the window without moving.
    xdo({"key", "ctrl+g"});
    wait([](const std::string& t) { return field(t, "goto") == 1 && t.find("\nitem goto/text ") != std::string::npos; },
              "the go-to window again");
    focused();
    xdo({"type", "--delay", "40", "5"});
    xdo({"key", "Escape"});
    d = wait([](const std::string& t) { return field(t, "goto") == 0; }, "Escape closed it");
    EXPECT_EQ(field(d, "caret"), line_10m);
    stop();
    fs::remove(log);
}

class NavigationWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& t, const std::string& line) { return t.find("\n" + line + "\n") != std::string::npos; }
    // `count` empty files under `root`, a thousand to a folder, made by this process.
    static bool make_empty_files(const fs::path& root, int count) {
        int made = 0;
        for (int f = 0; made < count; ++f) {
            const fs::path sub = root / ("part" + std::to_string(f));
            fs::create_directories(sub);
            for (int i = 0; i < 1000 && made < count; ++i, ++made) {
                const std::string name = (sub / ("module_" + std::to_string(i) + "_service.txt")).string();
                const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0) return false;
                ::close(fd);
            }
        }
        return true;
    }
};

TEST_F(NavigationWindowTest, AChordReboundInTheShortcutsWindowWorksAfterARestart) {
    keep_state = true;
    std::ofstream(dir / "a.txt") << numbered_lines("line", 200);
    start({(dir / "a.txt").string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 a.txt") && t.find("\n0\t") != std::string::npos; }, "a.txt shown");

    // The window is opened from the palette.
    open_palette();
    xdo({"type", "--delay", "40", "keyboard shortcuts"});
    wait_dump([](const std::string& t) { return has(t, "text palette/row/0\tAdvanced: Keyboard shortcuts"); }, "found");
    xdo({"key", "Return"});
    wait_dump([](const std::string& t) { return t.find("\nitem shortcuts/filter ") != std::string::npos; }, "the shortcuts window");
    screenshot("navigation-shortcuts-window");

    click_item("shortcuts/filter");
    xdo({"type", "--delay", "40", "go to line"});
    // The list is filtered as the keys arrive: the row stands where it is once all have come.
    wait_dump([](const std::string& t) {
        return has(t, "text shortcuts/filter\tgo to line") && has(t, "text shortcuts/bind/goto_line\tCtrl+G");
    }, "the Go to line row");
    screenshot("navigation-shortcuts-filtered");
    click_item("shortcuts/bind/goto_line");
    wait_dump([](const std::string& t) { return has(t, "text shortcuts/bind/goto_line\tPress keys\xE2\x80\xA6"); }, "capturing");
    // A reserved chord (the toolkit keeps Shift+Insert for pasting) is refused and the capture
    // waits on.
    xdo({"key", "shift+Insert"});
    wait_dump([](const std::string& t) { return has(t, "text shortcuts/notice\tThat key is reserved."); }, "refused");
    xdo({"key", "ctrl+shift+l"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "text shortcuts/bind/goto_line\tCtrl+Shift+L"); }, "rebound");
    EXPECT_TRUE(has(d, "text shortcuts/notice\tCtrl+Shift+L was reassigned from Log fields.")) << d;
    EXPECT_EQ(field(d, "modified"), 0u) << "the captured keys reached nothing else";
    screenshot("navigation-shortcuts-rebound");
    xdo({"key", "Escape"});
    wait_dump([](const std::string& t) { return t.find("\nitem shortcuts/") == std::string::npos; }, "closed");

    xdo({"key", "ctrl+shift+l"});
    wait_dump([](const std::string& t) { return field(t, "goto") == 1; }, "the new chord opens the go-to window");
    xdo({"key", "Escape"});
    wait_dump([](const std::string& t) { return field(t, "goto") == 0; }, "closed");
    stop();

    const fs::path state = data_dir() / "Pendrasolve" / "state.txt";
    std::ifstream in(state);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\nkey=goto_line=ctrl+shift+L\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nkey=log_fields=none\n"), std::string::npos) << text;

    // After a restart the chord still opens the window.
    start({(dir / "a.txt").string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 a.txt") && t.find("\n0\t") != std::string::npos; }, "shown again");
    xdo({"key", "ctrl+shift+l"});
    wait_dump([](const std::string& t) { return field(t, "goto") == 1; }, "the chord after the restart");
    stop();
}

// What a bracket key with Ctrl+Shift reports, seen through the shortcuts window's capture: the
// brace chords of folding on a US layout and, at the same key positions, on a German one.
TEST_F(NavigationWindowTest, BraceChordsArriveOnUsAndGermanLayouts) {
    std::ofstream(dir / "a.txt") << numbered_lines("line", 20);
    start({(dir / "a.txt").string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 a.txt") && t.find("\n0\t") != std::string::npos; }, "a.txt shown");
    open_palette();
    xdo({"type", "--delay", "40", "keyboard shortcuts"});
    wait_dump([](const std::string& t) { return has(t, "text palette/row/0\tAdvanced: Keyboard shortcuts"); }, "found");
    xdo({"key", "Return"});
    click_item("shortcuts/filter");
    wait_focus("shortcuts/filter");
    xdo({"type", "--delay", "40", "font"});
    // The row can show before the last letters have narrowed the list; it is pressed once they have.
    wait_dump([](const std::string& t) {
        return has(t, "text shortcuts/filter\tfont") && has(t, "text shortcuts/bind/font\t\xE2\x80\x94");
    }, "the Font row");

    const auto capture = [&](const char* keys, const char* shown) {
        // Pressed and released a moment apart: the row is redrawn under the pointer as it changes.
        press_item("shortcuts/bind/font");
        wait_dump([](const std::string& t) { return has(t, "text shortcuts/bind/font\tPress keys\xE2\x80\xA6"); }, "capturing");
        xdo({"key", keys});
        wait_dump([&](const std::string& t) { return has(t, std::string("text shortcuts/bind/font\t") + shown); }, keys);
    };
    capture("ctrl+shift+bracketleft", "Ctrl+Shift+{");
    capture("ctrl+shift+bracketright", "Ctrl+Shift+}");
    capture("ctrl+semicolon", "Ctrl+;");

    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    const test::ToolRun layout = test::run_tool({"setxkbmap", "-display", display, "de"});
    ASSERT_EQ(layout.exit_code, 0) << "setxkbmap";
    capture("ctrl+shift+udiaeresis", "Ctrl+Shift+{");
    capture("ctrl+shift+plus", "Ctrl+Shift+}");
    capture("ctrl+odiaeresis", "Ctrl+;");
    capture("ctrl+alt+minus", "Ctrl+Alt+/");
    screenshot("navigation-german-brace-chord");
    stop();
}

// The Font window: a proportional font file picked through the file dialog is used with a
// warning, the built-in font takes its place again, and an installed monospace font is listed.
TEST_F(NavigationWindowTest, AFontIsChosenInTheFontWindow) {
    const fs::path proportional = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(proportional)) GTEST_SKIP() << "no DejaVu Sans on this system";
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << proportional.string() << "\n";
    std::ofstream(dir / "a.txt") << numbered_lines("line", 20);
    start({(dir / "a.txt").string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 a.txt") && t.find("\n0\t") != std::string::npos; }, "a.txt shown");
    open_palette();
    xdo({"type", "--delay", "40", "view font"});
    wait_dump([](const std::string& t) { return has(t, "text palette/row/0\tView: Font\xE2\x80\xA6"); }, "found");
    xdo({"key", "Return"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "text font/builtin\tBuilt-in (Hack)"); }, "the Font window");
    EXPECT_EQ(d.find("\nitem font/warning "), std::string::npos);
    screenshot("navigation-font-window");

    click_item("font/other");
    d = wait_dump([&](const std::string& t) {
        return has(t, "text font/warning\tThis font is not monospaced, so columns will not line up.") &&
               has(t, "text font/current\t" + proportional.string());
    }, "the picked font in use, with its warning");
    screenshot("navigation-font-proportional");

    click_item("font/builtin");
    wait_dump([](const std::string& t) {
        return t.find("\nitem font/warning ") == std::string::npos && t.find("\nitem font/current ") == std::string::npos;
    }, "the built-in font again");
    stop();
}

// Quick open over the open files: a few letters and a line suffix, Enter, and that file's line.
TEST_F(NavigationWindowTest, QuickOpenGoesToAFileAndLine) {
    std::ofstream(dir / "alpha_report.txt") << numbered_lines("alpha", 50);
    std::ofstream(dir / "beta.txt") << numbered_lines("beta", 50);
    start({(dir / "alpha_report.txt").string(), (dir / "beta.txt").string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 beta.txt") && t.find("\n0\t") != std::string::npos; }, "beta shown");
    xdo({"key", "ctrl+q"});
    wait_dump([](const std::string& t) { return t.find("\nitem quick-open/row/0 ") != std::string::npos; }, "quick open");
    xdo({"type", "--delay", "40", "alrep:20"});
    std::string d = wait_dump([&](const std::string& t) {
        return has(t, "text quick-open/row/0\t" + (dir / "alpha_report.txt").string()) &&
               t.find("\nitem quick-open/row/1 ") == std::string::npos;
    }, "only alpha_report.txt listed");
    screenshot("navigation-quick-open");
    xdo({"key", "Return"});
    const std::string alpha = numbered_lines("alpha", 50);
    const std::uint64_t line20 = alpha.find("alpha 20 of");
    d = wait_dump([&](const std::string& t) {
        return t.starts_with("tab 1/2 alpha_report.txt") && field(t, "caret") == line20 && t.find("\nitem quick-open/") == std::string::npos;
    }, "alpha_report.txt at line 20");
    EXPECT_EQ(field(d, "modified"), 0u);
    stop();
}

// Quick open over a folder of as many files as the walk takes (its limit set to 2,000 here; the
// program's is 200,000): a few letters of one name four folders down find it above a weaker
// match, and Enter opens it. Every wait is long enough for a sanitizer build beside other tests.
TEST_F(NavigationWindowTest, QuickOpenFindsADeepFileAmongAllTheWalkTakes) {
    const fs::path big = dir / "big";
    const fs::path deep = big / "services" / "billing" / "v2" / "internal";
    fs::create_directories(deep);
    fs::create_directories(big / "archive" / "inv");
    // 1,998 empty files in folders, a weaker match and the file sought: 2,000, the most the
    // listing takes, so none is left out.
    ASSERT_TRUE(make_empty_files(big, 1'998));
    std::ofstream(big / "archive" / "inv" / "recent.txt") << "decoy\n";
    std::ofstream(deep / "invoice_reconciler.cpp") << numbered_lines("invoice", 30);
    start({big.string()}, {{"QUORVEL_FOLDER_WALK_LIMIT", "2000"}});
    wait_dump([](const std::string& t) { return has(t, "text folder/header\tbig"); }, "the folder in the side bar", 120);

    xdo({"key", "ctrl+q"});
    wait_focus("quick-open/query", 60);
    xdo({"type", "--delay", "60", "invrec"});
    std::string d = wait_dump([](const std::string& t) {
        return has(t, "text quick-open/query\tinvrec") &&
               has(t, "text quick-open/row/0\tservices/billing/v2/internal/invoice_reconciler.cpp") &&
               has(t, "text quick-open/row/1\tarchive/inv/recent.txt") && t.find("\nitem quick-open/row/2 ") == std::string::npos;
    }, "the deep file first, the weaker match second", 180);
    EXPECT_EQ(d.find("quick-open/truncated"), std::string::npos) << "2,000 files are all listed";
    screenshot("navigation-quick-open-200000");
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) {
        return t.starts_with("tab 1/1 invoice_reconciler.cpp") && t.find("\tinvoice 1 of the file\n") != std::string::npos &&
               t.find("\nitem quick-open/") == std::string::npos;
    }, "invoice_reconciler.cpp open", 60);
    EXPECT_EQ(field(d, "modified"), 0u);
    stop();
}

// One file more than the listing takes: quick open says that only the first 2,000 (the limit
// set here) are listed, whatever the query.
TEST_F(NavigationWindowTest, QuickOpenSaysWhenTheFolderHasMoreFilesThanItLists) {
    const fs::path big = dir / "big";
    ASSERT_TRUE(make_empty_files(big, 2'001));
    start({big.string()}, {{"QUORVEL_FOLDER_WALK_LIMIT", "2000"}});
    wait_dump([](const std::string& t) { return has(t, "text folder/header\tbig"); }, "the folder in the side bar", 120);
    xdo({"key", "ctrl+q"});
    wait_focus("quick-open/query", 60);
    const std::string note = "text quick-open/truncated\tOnly the first 2,000 files of the folder are listed.";
    wait_dump([&](const std::string& t) { return has(t, note) && t.find("\nitem quick-open/row/59 ") != std::string::npos; },
              "the note under the 60 shortest names", 180);
    xdo({"type", "--delay", "60", "zzq"});
    wait_dump([&](const std::string& t) { return has(t, "text quick-open/none\tNo file matches.") && has(t, note); },
              "the note under no match", 60);
    screenshot("navigation-quick-open-truncated");
    stop();
}

TEST_F(ProgramWindowTest, ThePaletteFindsAndRunsWordWrap) {
    const std::string long_line(600, 'w');
    std::ofstream(dir / "a.txt") << long_line << "\n" << numbered_lines("line", 40);
    start({(dir / "a.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 a.txt") && t.find("\n0\t") != std::string::npos; },
                              "a.txt shown");
    const std::uint64_t length = field(d, "length");
    ASSERT_EQ(field(d, "wrap"), 0u);

    xdo({"key", "ctrl+shift+p"});
    d = wait_dump([](const std::string& t) { return t.find("\nitem palette/row/0 ") != std::string::npos; }, "the palette");
    EXPECT_NE(d.find("\ntext palette/row/0\tFile: New\n"), std::string::npos) << "every command, New first";
    wait_focus("palette/query");
    screenshot("navigation-palette-all");
    xdo({"type", "--delay", "40", "wrap  WORD"});
    d = wait_dump([](const std::string& t) {
        return t.find("\ntext palette/row/0\tEdit: Word wrap\n") != std::string::npos &&
               t.find("\nitem palette/row/1 ") == std::string::npos;
    }, "only Word wrap listed");
    screenshot("navigation-palette-word-wrap");
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return field(t, "wrap") == 1 && t.find("\nitem palette/") == std::string::npos; },
                  "Word wrap ran and the palette closed");
    EXPECT_EQ(field(d, "length"), length) << "the typed query never reached the text";
    EXPECT_EQ(field(d, "modified"), 0u);

    // A few of the title's letters in order find it too, at the top, and Enter runs it again.
    xdo({"key", "ctrl+shift+p"});
    wait_dump([](const std::string& t) { return t.find("\nitem palette/row/0 ") != std::string::npos; }, "the palette for wrp");
    wait_focus("palette/query");
    xdo({"type", "--delay", "40", "wrp"});
    wait_dump([](const std::string& t) {
        return t.find("\ntext palette/query\twrp\n") != std::string::npos &&
               t.find("\ntext palette/row/0\tEdit: Word wrap\n") != std::string::npos;
    }, "Word wrap first for wrp");
    screenshot("navigation-palette-wrp");
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return field(t, "wrap") == 0 && t.find("\nitem palette/") == std::string::npos; },
                  "Word wrap ran by wrp and the palette closed");
    EXPECT_EQ(field(d, "length"), length);

    // A query that finds nothing says so; Escape closes the palette.
    xdo({"key", "ctrl+shift+p"});
    wait_dump([](const std::string& t) { return t.find("\nitem palette/row/0 ") != std::string::npos; }, "the palette again");
    wait_focus("palette/query");
    xdo({"type", "--delay", "40", "qqqzz"});
    wait_dump([](const std::string& t) { return t.find("\ntext palette/none\tNo command matches.\n") != std::string::npos; },
              "no command matches");
    xdo({"key", "Escape"});
    d = wait_dump([](const std::string& t) { return t.find("\nitem palette/") == std::string::npos; }, "closed");
    EXPECT_EQ(field(d, "wrap"), 0u);
    EXPECT_EQ(field(d, "length"), length);
}

// A window over the text takes its own clicks: the text under it keeps its caret.
TEST_F(NavigationWindowTest, AClickOnAWindowOverTheTextLeavesTheCaretAlone) {
    const fs::path file = dir / "lines.txt";
    std::ofstream(file) << numbered_lines("line", 2000);
    start({file.string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 lines.txt"); }, "the file open");
    xdo({"key", "ctrl+g"});
    click_item("goto/mode/offset");
    const std::string d = wait_dump([](const std::string& t) { return t.find("\nitem goto/mode/offset ") != std::string::npos; },
                                    "the go-to window after the click");
    EXPECT_EQ(field(d, "caret"), 0u) << d;
}

}  // namespace
}  // namespace quorvel
