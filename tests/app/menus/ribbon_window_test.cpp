// The ribbon of the real program under a virtual display, driven with real clicks and keys:
// every tab opens by a click and by its key (in English and in German), and an entry of each
// kind (command, check box, radio, submenu, recent file, open document, encoding reopen,
// line-ending change, theme and scale) changes what the window shows and what the state file
// holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/program_window.h"
#include "support/wait.h"

namespace quorvel {
namespace {

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class RibbonWindowTest : public ProgramWindowTest {
protected:
    fs::path state_file() const { return data_dir() / "Pendrasolve" / "state.txt"; }

    std::string wait_visible(const std::string& id) {
        return wait_dump([&](const std::string& t) { return visible_item(t, id); }, id.c_str());
    }
    void wait_gone(const std::string& id) {
        wait_dump([&](const std::string& t) { return !visible_item(t, id); }, ("closed: " + id).c_str());
    }
    void point(const std::string& id) { point_item(id); }
    // Opens the tab, then each submenu on the way by resting the pointer on it, and clicks the
    // last item of the path.
    void choose(const std::string& tab, const std::vector<std::string>& path) {
        click_item("menu/" + tab);
        std::string at = "menu/" + tab;
        for (std::size_t i = 0; i < path.size(); ++i) {
            at += "/" + path[i];
            if (i + 1 < path.size()) point(at);
            else click_item(at);
        }
    }
    void wait_state(const std::string& line) {
        if (test::wait_until([&] { return read_text(state_file()).find("\n" + line + "\n") != std::string::npos; },
                             std::chrono::seconds(10)))
            return;
        ADD_FAILURE() << "the state file never held " << line << "\n" << read_text(state_file());
    }
};

struct TabCase {
    const char* title;
    const char* first;  // the name of its first entry
    const char* key;    // xdotool's name of the chord that opens it
};
constexpr TabCase kTabs[] = {
    {"File", "new", "alt+f"},          {"Home", "paste", "alt+o"},         {"Edit", "select_all", "alt+e"},
    {"Format", "Text", "alt+m"},       {"View", "line_numbers", "alt+v"},  {"Coding", "syntax", "alt+d"},
    {"Project", "open_folder", "alt+p"}, {"Layout", "sidebar", "alt+l"},   {"Window", "next_tab", "alt+w"},
    {"Advanced", "shortcuts", "alt+a"}, {"Help", "palette", "alt+h"},
};

TEST_F(RibbonWindowTest, EveryTabOpensByClickAndByItsKeyInTwoLanguages) {
    const fs::path file = dir / "notes.txt";
    write_text(file, numbered_lines("line", 50));
    struct Language {
        const char* name;
        const char* locale;
        const char* file_title;
        const char* new_title;
    };
    const Language languages[] = {{"en", "C", "File", "New"}, {"de", "de_DE.UTF-8", "Datei", nullptr}};
    for (const Language& lang : languages) {
        SCOPED_TRACE(lang.name);
        // The dump of the run before would answer for this one until the new program writes its own.
        fs::remove(dir / "view.txt");
        start({file.string()}, {{"LC_ALL", lang.locale}});
        const std::string first = wait_visible("menu/File");
        EXPECT_EQ(text_of(first, "menu/File"), lang.file_title);
        for (const TabCase& tab : kTabs) {
            const std::string title = tab.title;
            click_item("menu/" + title);
            const std::string open = wait_visible("menu/" + title + "/" + tab.first);
            if (title == "File" && lang.new_title) {
                EXPECT_EQ(text_of(open, "menu/File/new"), lang.new_title);
            }
            screenshot(std::string("ribbon-") + lang.name + "-" + title);
            xdo({"key", "Escape"});
            wait_gone("menu/" + title + "/" + tab.first);
        }
        // A pointer resting on a title opens that tab whenever a drop-down is open, as the
        // toolkit's menus do: it goes to the text for the keys.
        xdo({"mousemove", "--window", window, "400", "400"});
        for (const TabCase& tab : kTabs) {
            const std::string title = tab.title;
            xdo({"key", tab.key});
            wait_visible("menu/" + title + "/" + tab.first);
            xdo({"key", "Escape"});
            wait_gone("menu/" + title + "/" + tab.first);
        }
        stop();
    }
}

TEST_F(RibbonWindowTest, EntriesOfEachKindChangeTheWindowAndTheStateFile) {
    keep_state = true;
    const fs::path a = dir / "alpha.txt";
    const fs::path b = dir / "beta.txt";
    write_text(a, numbered_lines("alpha", 30));
    write_text(b, std::string("caf\xE9 au lait\n") + numbered_lines("beta", 30));
    start({a.string(), b.string()});
    wait_dump([](const std::string& t) { return t.find("beta 1 of the file") != std::string::npos; }, "beta shown");

    // A command: Show whitespace is a switch drawn as a check box.
    choose("View", {"show_whitespace"});
    wait_state("show_ws=1");

    // A check box that the dispatcher ticks: word wrap of the active tab.
    choose("Edit", {"word_wrap"});
    click_item("menu/Edit");
    wait_dump([](const std::string& t) { return t.find("\ntext menu/Edit/word_wrap\tWord wrap") != std::string::npos; },
              "the Edit tab drawn");
    xdo({"key", "Escape"});

    // A radio of a submenu: the light theme; the switch then offers the dark one.
    choose("View", {"Theme", "theme.light"});
    wait_state("theme=light");
    wait_dump([](const std::string& t) { return t.find("\ntext menu/theme-switch\tDark\n") != std::string::npos; },
              "the switch offers Dark");
    screenshot("ribbon-light-theme");
    // The scale.
    choose("View", {"Interface scale", "125"});
    wait_state("scale=125");

    // An open document: the first tab again.
    choose("Window", {"Open documents", "0"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 alpha.txt\n"); }, "alpha shown");

    // A recent file: beta.txt, which a tab shows already, becomes the active tab.
    // The files joined the list as each finished opening: the entry is found by its text.
    click_item("menu/File");
    point("menu/File/Open recent");
    const std::string listed = wait_dump([&](const std::string& t) { return t.find(b.string() + "\n") != std::string::npos; },
                                         "beta in the recent files");
    const std::string key = "\ntext menu/File/Open recent/";
    const auto entry = listed.rfind(key, listed.find(b.string() + "\n"));
    ASSERT_NE(entry, std::string::npos);
    const std::string index = listed.substr(entry + key.size(), listed.find('\t', entry) - entry - key.size());
    click_item("menu/File/Open recent/" + index);
    wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 beta.txt\n"); }, "beta shown again");

    // Reopen with an encoding: the status bar names it and the file's options remember it.
    choose("Format", {"Reopen with encoding", "Windows-1252"});
    wait_dump([](const std::string& t) { return t.find("\ntext status/encoding\tWindows-1252") != std::string::npos; },
              "the encoding in the status bar");
    wait_dump([](const std::string& t) { return t.find("caf\xC3\xA9") != std::string::npos; }, "decoded as 1252");

    // A line-ending change, then Save: the file is written with CRLF.
    choose("Format", {"Line endings on save", "crlf"});
    wait_dump([](const std::string& t) { return t.find("\ntext status/line-breaks\tLF \xE2\x86\x92 CRLF") != std::string::npos; },
              "the conversion in the status bar");
    xdo({"key", "ctrl+s"});
    test::wait_until([&] { return read_text(b).find("\r\n") != std::string::npos; }, std::chrono::seconds(10));
    EXPECT_NE(read_text(b).find("beta 1 of the file\r\n"), std::string::npos) << "written with CRLF";
    stop();
    const std::string state = read_text(state_file());
    EXPECT_NE(state.find("\ntheme=light\n"), std::string::npos);
    EXPECT_NE(state.find("\nscale=125\n"), std::string::npos);
}

TEST_F(RibbonWindowTest, ATabsMenuClosesTheOthers) {
    std::vector<std::string> files;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        write_text(dir / name, numbered_lines(name, 5));
        files.push_back((dir / name).string());
    }
    start(files);
    wait_dump([](const std::string& t) { return t.starts_with("tab 3/3 three.txt\n"); }, "three tabs");
    press_item("tabs/1", 3);
    const std::string menu = wait_visible("tabs/menu/Close other tabs");
    EXPECT_TRUE(visible_item(menu, "tabs/menu/Link scrolling with this tab"));
    EXPECT_TRUE(visible_item(menu, "tabs/menu/Copy path"));
    screenshot("tab-menu");
    click_item("tabs/menu/Close other tabs");
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 two.txt\n"); }, "only the tab of the menu left");
}

}  // namespace
}  // namespace quorvel
