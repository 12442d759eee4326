// The command palette: which commands a query finds and in what order, the list keys, and what
// choosing a command does.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/navigation/palette.h"
#include "app/find/textops/edit_commands.h"
#include "app/appearance/view_commands.h"
#include "app/input/input_events.h"
#include "app/ops/convert/json_convert_commands.h"
#include "app/tabs/file_commands.h"
#include "i18n.h"

namespace quorvel {
namespace {

std::vector<Command> commands(std::initializer_list<Command> list) { return list; }

TEST(PaletteMatchTest, WordsInAnyOrderAndCaseInCandidateOrder) {
    const std::vector<Command> all = palette_matches("");
    ASSERT_EQ(all.size(), all_commands().size());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), all_commands().begin()));
    EXPECT_EQ(all.front(), Command(cmd::kNew));
    EXPECT_EQ(palette_matches("   ").size(), all_commands().size());

    for (const char* q : {"word wrap", "WORD WRAP", "wrap word", "  word \t  wrap  "}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(palette_matches(q), commands({cmd::kWordWrap}));
    }
    for (const char* q : {"json lines", "LINES Json"}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(palette_matches(q), commands({cmd::kArrayToLines, cmd::kLinesToArray, cmd::kJsonlTable}));
    }
    // The tab's name is searched too: "file" finds every command of the File tab and those with
    // the word in their titles.
    EXPECT_EQ(palette_matches("file").size(), 25u);
    EXPECT_TRUE(palette_matches("zzzq").empty());

    EXPECT_TRUE(text_matches_words("Find  FILES", "Home: Find in files\xE2\x80\xA6"));
    EXPECT_TRUE(text_matches_words("", ""));
    EXPECT_FALSE(text_matches_words("xyz", ""));
    // Unicode: the full lower-case mapping and white space other than ASCII blanks.
    EXPECT_TRUE(text_matches_words("\xC3\x9C" "BER\xE2\x80\x83" "stra\xC3\x9F" "e", "\xC3\xBC" "ber die Stra\xC3\x9F" "e"));
}

// Words typed short: when no command holds the words as typed, each word's letters in order
// inside one word of a command's texts find it, in candidate order.
TEST(PaletteMatchTest, WordsTypedShortFindACommandWhenNoneHoldsThemAsTyped) {
    struct Case {
        const char* query;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"wrp", "Edit: Word wrap", true},        {"WRP", "word wrap", true},
        {"wrp", "Web log report", false},       // the letters lie in different words
        {"wd wrp", "Word wrap", true},          {"wrp zz", "Word wrap", false},
        {"prw", "Word wrap", false},            // out of order
        {"", "", true},                         {"   ", "anything", true},
        {"xyz", "", false},                     {"\xC3\x9F" "e", "Stra\xC3\x9F" "e", true},
        {"\xC3\xBC" "br", "\xC3\x9C" "BER", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + c.text);
        EXPECT_EQ(text_abbreviates_words(c.query, c.text), c.matches);
    }
    EXPECT_EQ(palette_matches("wrp"), commands({cmd::kWordWrap}));
    EXPECT_EQ(palette_matches("WRP"), commands({cmd::kWordWrap}));
    EXPECT_EQ(palette_matches("cmd plt"), commands({cmd::kPalette}));
    // Whole words still give the word list alone, and letters that no word holds in order
    // still give nothing.
    EXPECT_EQ(palette_matches("wrap"), commands({cmd::kWordWrap}));
    EXPECT_EQ(palette_matches("json lines"), commands({cmd::kArrayToLines, cmd::kLinesToArray, cmd::kJsonlTable}));
    EXPECT_TRUE(palette_matches("qqqzz").empty());
}

TEST(PaletteMatchTest, AnotherLanguageFindsTranslatedAndEnglishTitles) {
    const UiLanguage before = current_ui_language();
    set_ui_language(UiLanguage::German);
    const auto finds_wrap = [](const char* q) {
        const auto m = palette_matches(q);
        return std::find(m.begin(), m.end(), Command(cmd::kWordWrap)) != m.end();
    };
    EXPECT_TRUE(finds_wrap("zeilenumbruch"));
    EXPECT_TRUE(finds_wrap("word wrap"));
    EXPECT_TRUE(finds_wrap("bearbeiten zeilen")) << "the translated tab name";
    EXPECT_TRUE(finds_wrap("wrp")) << "letters of a word of the English title";
    set_ui_language(before);
}

class PaletteTest : public ::testing::Test {
protected:
    App app{RepaintNotifier{}};
    CommandPalette& palette = app.windows.find<CommandPalette>();
    void SetUp() override {
        app.new_untitled_tab();
        execute(cmd::kPalette);
    }
    void execute(Command c) {
        CommandContext context{app, nullptr, nullptr};
        execute_command(context, c);
    }
    // One frame of the palette with these keys.
    std::vector<Command> frame(ListKeys keys = {}) {
        auto matches = palette.step_keys(keys);
        palette.apply(app);
        return matches;
    }
};

TEST_F(PaletteTest, HighlightStaysInsideTheList) {
    ASSERT_TRUE(palette.is_open());
    frame({.up = 1});
    EXPECT_EQ(palette.selected(), 0u) << "Up on the first row stays";
    palette.set_query("json lines");
    frame({.down = 5});
    EXPECT_EQ(palette.selected(), 2u) << "Down on the last row stays";
    // Typing brings the highlight back to the first row.
    palette.set_query("json");
    EXPECT_EQ(palette.selected(), 0u);
}

TEST_F(PaletteTest, ChoosingRunsOnlyWhatMayRunAndEscapeCloses) {
    Document& doc = *app.active_document();
    ASSERT_FALSE(doc.wrap);
    // Undo with nothing to undo cannot run: the palette stays open and nothing runs.
    palette.set_query("undo");
    auto m = frame({.enter = true});
    ASSERT_FALSE(m.empty());
    ASSERT_EQ(m[0], Command(cmd::kUndo));
    EXPECT_TRUE(palette.is_open());
    EXPECT_EQ(*palette.query(), "undo");

    // Enter with an empty list chooses nothing.
    palette.set_query("zzzq");
    frame({.enter = true});
    EXPECT_TRUE(palette.is_open());

    palette.set_query("wrap word");
    frame({.enter = true});
    EXPECT_FALSE(palette.is_open());
    EXPECT_TRUE(doc.wrap);

    execute(cmd::kPalette);
    palette.set_query("some");
    execute(cmd::kPalette);  // opening again starts over
    EXPECT_EQ(*palette.query(), "");
    frame({.escape = true});
    EXPECT_FALSE(palette.is_open());
}

TEST(PaletteKeysTest, ListKeysAreTakenOutOfTheFrameWithoutCtrl) {
    FrameInput input;
    input.events.push_back(InputEvent::key_press(Key::Down));
    input.events.push_back(InputEvent::key_release(Key::Down));
    input.events.push_back(InputEvent::key_press(Key::Down, Modifiers{.shift = true}));
    input.events.push_back(InputEvent::key_press(Key::Up, Modifiers{.alt = true}));
    input.events.push_back(InputEvent::key_press(Key::Enter));
    input.events.push_back(InputEvent::key_press(Key::Down, Modifiers{.command = true}));
    input.events.push_back(InputEvent::key_press(Key::A));
    // The toolkit glue hides what the listener is told of from the widgets drawn after the list.
    std::vector<Key> hidden;
    input.set_removal_listener([&](const InputEvent& e) {
        if (e.pressed) hidden.push_back(e.key);
    });
    const ListKeys keys = take_list_keys(input);
    EXPECT_EQ(hidden, (std::vector<Key>{Key::Down, Key::Down, Key::Up, Key::Enter}));
    EXPECT_EQ(keys.down, 2);
    EXPECT_EQ(keys.up, 1);
    EXPECT_TRUE(keys.enter);
    EXPECT_FALSE(keys.escape);
    ASSERT_EQ(input.events.size(), 2u) << "Ctrl+Down and A stay for the commands and the view";
    EXPECT_EQ(input.events[0].key, Key::Down);
    EXPECT_EQ(input.events[1].key, Key::A);
}

}  // namespace
}  // namespace quorvel
