// "Show whitespace" keeps one setting for code files and one for every other document: the
// command flips the one of the active document, its tick shows that one, and each view reads
// the one of the document it draws.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/appearance/view_commands.h"
#include "app/whitespace_setting.h"
#include "view/highlight/language.h"

namespace quorvel {
namespace {

// Builds a bare App with tabs and drives the whitespace command through the real dispatcher, then
// compares several readings of the outcome: the index of the setting, the two stored switches, the
// tick and what a view would draw. The table test gives each row a fresh fixture, while the other
// test keeps one fixture and moves active_tab between two documents. The order of steps counts
// there, since each flip acts on the state left by the one before.
struct Fixture {
    App app{RepaintNotifier{}};
    Document& add_tab(const std::string& name) {
        // The tabs hold pointers to the documents, so the reference returned stays good when a
        // later call adds another tab.
        app.tabs.push_back(std::make_unique<Document>(app.tab_counters.next_document_id++, name));
        app.active_tab = app.tabs.size() - 1;
        return *app.tabs.back();
    }
    void show_whitespace() {
        CommandContext context{app};
        // ASSERT_EQ returns from this helper only: a refused command is recorded as a failure and
        // the calling test runs on.
        ASSERT_EQ(execute_command(context, Command(cmd::kShowWhitespace)), CommandOutcome::Ran);
    }
};

TEST(WhitespaceSetting, CodeFilesHaveTheirOwnSettingWhileHighlightingIsOn) {
    struct Case {
        const char* what;
        std::string name;
        bool syntax;
        std::uint8_t language_override = kLanguageAutomatic;
        std::optional<LanguageTag> detected;
        bool flips_code;
    };
    const Case cases[] = {
        {"a Python file", "tool.py", true, kLanguageAutomatic, {}, true},
        {"a C file", "main.c", true, kLanguageAutomatic, {}, true},
        {"a Makefile, the last code language", "Makefile", true, kLanguageAutomatic, {}, true},
        {"a log file", "app.log", true, kLanguageAutomatic, {}, false},
        {"a JSON file", "data.json", true, kLanguageAutomatic, {}, false},
        {"highlighting off, even in code", "tool.py", false, kLanguageAutomatic, {}, false},
        {"a log chosen for a Python file", "tool.py", true, std::uint8_t(LanguageTag::Log), {}, false},
        {"Go chosen for a text file", "notes.txt", true, std::uint8_t(LanguageTag::Go), {}, true},
        {"shell detected in a file without a known name", "run", true, kLanguageAutomatic, LanguageTag::Shell, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.app.settings.syntax = c.syntax;
        Document& doc = f.add_tab(c.name);
        doc.language_override = c.language_override;
        if (c.detected) doc.detected_language = Language::of(*c.detected);
        EXPECT_EQ(whitespace_setting_index(f.app), c.flips_code ? 1u : 0u) << c.what;

        f.show_whitespace();
        EXPECT_EQ(f.app.settings.show_ws_code, c.flips_code) << c.what;
        EXPECT_EQ(f.app.settings.show_ws, !c.flips_code) << c.what;
        EXPECT_TRUE(command_checked(f.app, Command(cmd::kShowWhitespace))) << c.what;
        EXPECT_TRUE(shows_whitespace(f.app, doc)) << c.what;
        // This flip has to reach the same setting as the first one, or one of the two would still
        // be on below.
        f.show_whitespace();
        EXPECT_FALSE(f.app.settings.show_ws_code || f.app.settings.show_ws) << c.what;
    }
}

TEST(WhitespaceSetting, EachViewReadsTheSettingOfItsOwnDocument) {
    Fixture f;
    Document& code = f.add_tab("tool.py");
    Document& log = f.add_tab("app.log");
    f.show_whitespace();  // on the log
    EXPECT_TRUE(shows_whitespace(f.app, log));
    EXPECT_FALSE(shows_whitespace(f.app, code)) << "the code file keeps its own setting";
    f.app.active_tab = 0;
    EXPECT_FALSE(command_checked(f.app, Command(cmd::kShowWhitespace))) << "the tick follows the tab";
    f.show_whitespace();  // on the code file
    EXPECT_TRUE(shows_whitespace(f.app, code));
    EXPECT_TRUE(shows_whitespace(f.app, log));
    // Highlighting off: every document follows the general setting.
    f.app.settings.syntax = false;
    // show_ws has been on since the flip on the log, and show_ws_code since the flip on tool.py.
    // With show_ws cleared, only a view that still read the code setting would show whitespace.
    f.app.settings.show_ws = false;
    EXPECT_FALSE(shows_whitespace(f.app, code));
    // No tab: the general setting.
    f.app.tabs.clear();
    // The clear destroyed both documents, so code and log may no longer be used and only the App
    // is asked.
    EXPECT_EQ(whitespace_setting_index(f.app), 0u);
}

}  // namespace
}  // namespace quorvel
