// The Font window's path comparison and the interface-language choice.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/find/navigation/font_window.h"

namespace quorvel {
namespace {

// A doubled separator makes no difference, but letter case does, and a folder is not equal to a
// file inside it.
TEST(FontWindowTest, PathsAreComparedByComponent) {
    EXPECT_TRUE(same_font_path("/usr/share/fonts/a.ttf", "/usr/share/fonts/a.ttf"));
    EXPECT_TRUE(same_font_path("/usr/share//fonts/a.ttf", "/usr/share/fonts/a.ttf"));
    EXPECT_FALSE(same_font_path("/usr/share/fonts/a.ttf", "/usr/share/fonts/A.ttf"));
    EXPECT_FALSE(same_font_path("/usr/share/fonts/a.ttf", "/usr/share/fonts"));
}

TEST(FontWindowTest, ChoosingALanguageRebuildsTheFontsAndSaves) {
    App app{RepaintNotifier{}};
    // The language is global and not part of the app, so it is put back at the end for the tests
    // that run later in this process.
    const UiLanguage before = current_ui_language();
    app.run.session_saving = true;
    int saves = 0;
    std::vector<FontChoice> loaded;
    app.services.save_session = [&](App&) { ++saves; };
    // Records what was asked for and then fails, which makes the test cover a font file that can
    // no longer be read.
    app.services.load_user_font = [&](ImGuiContext*, const FontChoice& choice) -> std::expected<bool, std::string> {
        loaded.push_back(choice);
        return std::unexpected(std::string("the file is gone"));  // dropped without a message
    };
    app.settings.user_font = std::filesystem::path("/fonts/mine.ttf");
    choose_ui_language(app, nullptr, UiLanguage::Chinese);
    EXPECT_EQ(current_ui_language(), UiLanguage::Chinese);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], app.settings.user_font);
    EXPECT_EQ(saves, 1);
    // The failed load leaves no error in the window and does not erase the chosen path, so the
    // user's setting survives.
    EXPECT_FALSE(app.windows.find<FontWindow>().error().has_value());
    EXPECT_EQ(app.settings.user_font, std::filesystem::path("/fonts/mine.ttf"));
    set_ui_language(before);
}

}  // namespace
}  // namespace quorvel
