// The font set: the family lists built from the built-in fonts, the user's font and the
// fallback fonts, the checks of a user's font file, the Chinese rule and where system font
// files are looked for. The font files are the ones the install script puts on the machine.
#include <gtest/gtest.h>

#include "view/fonts/font_set.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

const fs::path kHack = "/usr/share/fonts/truetype/hack/Hack-Regular.ttf";
const fs::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
const fs::path kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

bool have_fonts() {
    for (const fs::path& p : {kHack, kDejaVuSans, kSymbola, kNotoCjk}) {
        if (!fs::exists(p)) return false;
    }
    return true;
}

// A small stand-in for the built-in set: Hack for monospace, DejaVu Sans for the rest.
FontSet defaults() {
    FontSet s;
    s.fonts["Hack"] = FontData{read_font_file(kHack).value(), 0, kHack};
    s.fonts["sans"] = FontData{read_font_file(kDejaVuSans).value(), 0, kDejaVuSans};
    s.proportional = {"sans"};
    s.monospace = {"Hack"};
    return s;
}

FontDirSettings no_system_lookup() { return FontDirSettings{std::nullopt, std::nullopt, false}; }

std::vector<fs::path> paths_of(const FallbackFontList& list) {
    std::vector<fs::path> out;
    for (const FallbackFont& f : list.entries()) out.push_back(f.path);
    return out;
}

class FontSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_fonts()) GTEST_SKIP() << "the fonts of scripts/install-deps.sh are not installed";
        base = defaults();
    }
    std::expected<BuiltFontSet, std::string> build(std::optional<fs::path> user, bool chinese = false) {
        return build_font_set(FontSetInputs{&base, std::move(user), chinese, no_system_lookup(), &list});
    }
    FontSet base;
    FallbackFontList list;
};

TEST_F(FontSetTest, FamilyListsFromDefaultsUserFontAndFallbacksInOrder) {
    auto plain = build(std::nullopt);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_TRUE(plain->monospaced);
    EXPECT_EQ(plain->set.monospace, (std::vector<std::string>{"Hack"}));
    EXPECT_EQ(plain->set.proportional, (std::vector<std::string>{"sans", "Hack"}));

    // Three fallback fonts loaded as A, B, C become fallback-0, -1, -2 behind both families.
    EXPECT_TRUE(add_fallback_font(list, kDejaVuSans, U'\u05D0', false));
    EXPECT_TRUE(add_fallback_font(list, kNotoCjk, U'\u4E2D', false));
    EXPECT_TRUE(add_fallback_font(list, kSymbola, U'\U0001D11E', false));
    auto with_user = build(kHack);
    ASSERT_TRUE(with_user.has_value()) << with_user.error();
    EXPECT_EQ(with_user->set.monospace,
              (std::vector<std::string>{"user-mono", "Hack", "fallback-0", "fallback-1", "fallback-2"}));
    EXPECT_EQ(with_user->set.proportional,
              (std::vector<std::string>{"sans", "Hack", "fallback-0", "fallback-1", "fallback-2"}));
    EXPECT_EQ(with_user->set.fonts.at("fallback-0").path, kDejaVuSans);
    EXPECT_EQ(with_user->set.fonts.at("fallback-2").path, kSymbola);
    EXPECT_EQ(with_user->set.fonts.at("user-mono").path, kHack);
    // Every set shares the fallback bytes read once.
    auto again = build(std::nullopt);
    EXPECT_EQ(again->set.fonts.at("fallback-1").bytes.get(), with_user->set.fonts.at("fallback-1").bytes.get());
}

TEST_F(FontSetTest, AddingAFallbackFontNeedsTheCharacterAndKeepsOneEntryPerPath) {
    EXPECT_FALSE(add_fallback_font(list, kHack, U'\u4E2D', false)) << "Hack has no Han characters";
    EXPECT_FALSE(add_fallback_font(list, "/nonexistent/font.ttf", U'a', false));
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(add_fallback_font(list, kDejaVuSans, U'\u05D0', false));
    EXPECT_TRUE(add_fallback_font(list, fs::path("/usr/share/fonts/truetype//dejavu/DejaVuSans.ttf"), U'\u05D0', true))
        << "the same path, written differently, is already there";
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(add_fallback_font(list, kNotoCjk, U'\u4E2D', true));
    EXPECT_EQ(paths_of(list), (std::vector<fs::path>{kNotoCjk, kDejaVuSans})) << "at the front when asked";
    EXPECT_TRUE(list.any_has_char(U'\u4E2D'));
    EXPECT_FALSE(list.any_has_char(U'\U0010FFFD'));
}

TEST_F(FontSetTest, UserFontChecksLeaveTheFallbacksAsTheyWere) {
    test::ScratchDir dir("user-font");
    const fs::path text = dir.write("notes.ttf", "this is not a font at all");
    EXPECT_TRUE(add_fallback_font(list, kSymbola, U'\U0001D11E', false));
    struct Case {
        const char* what;
        fs::path path;
        std::optional<bool> monospaced;  // none: fails
        std::string error_start;
    };
    const std::vector<Case> cases = {
        // The failures come first: the list must still be without a Chinese font after them.
        {"not a font", text, std::nullopt, "Not a usable font file: "},
        {"missing file", dir / "absent.ttf", std::nullopt, "File not found: "},
        // A font of Chinese characters only (fonts-droid-fallback, where installed).
        {"no Latin letters", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", std::nullopt,
         "The font has no Latin letters."},
        {"monospace font", kHack, true, ""},
        {"proportional font", kDejaVuSans, false, ""},
        {"font collection (first face)", kNotoCjk, false, ""},
    };
    for (const Case& c : cases) {
        if (std::string_view(c.what) == "no Latin letters" && !fs::exists(c.path)) continue;
        auto built = build(c.path, true);
        if (!c.monospaced) {
            ASSERT_FALSE(built.has_value()) << c.what;
            EXPECT_EQ(built.error().rfind(c.error_start, 0), 0u) << c.what << ": " << built.error();
            // A failed user font stops before the Chinese rule touches the list.
            EXPECT_EQ(paths_of(list), (std::vector<fs::path>{kSymbola})) << c.what;
            continue;
        }
        ASSERT_TRUE(built.has_value()) << c.what << ": " << built.error();
        EXPECT_EQ(built->monospaced, *c.monospaced) << c.what;
        EXPECT_EQ(built->set.monospace.front(), "user-mono") << c.what;
    }
}

TEST_F(FontSetTest, ChineseInterfacePutsAChineseFontFirst) {
    // None loaded: the first file of the table that exists and has U+4E2D goes to the front.
    EXPECT_TRUE(add_fallback_font(list, kSymbola, U'\U0001D11E', false));
    auto first = build(std::nullopt, true);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(paths_of(list), (std::vector<fs::path>{kNotoCjk, kSymbola}));
    EXPECT_EQ(first->set.fonts.at("fallback-0").path, kNotoCjk);

    // Loaded third: moved to the front, the others keeping their order; a second build changes
    // nothing, and an English interface afterwards keeps it first.
    FallbackFontList other;
    EXPECT_TRUE(add_fallback_font(other, kSymbola, U'\U0001D11E', false));
    EXPECT_TRUE(add_fallback_font(other, kDejaVuSans, U'\u05D0', false));
    EXPECT_TRUE(add_fallback_font(other, kNotoCjk, U'\u4E2D', false));
    for (bool chinese : {true, true, false}) {
        auto built = build_font_set(FontSetInputs{&base, std::nullopt, chinese, no_system_lookup(), &other});
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(paths_of(other), (std::vector<fs::path>{kNotoCjk, kSymbola, kDejaVuSans}));
    }
}

TEST(SystemFontPathTest, NamesResolveByTheirFolderSettings) {
    const FontDirSettings windows{fs::path("C:\\Windows"), std::nullopt, false};
    struct Case {
        const char* name;
        FontDirSettings settings;
        std::optional<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {"arial.ttf", windows, fs::path("C:\\Windows") / "Fonts" / "arial.ttf"},
        {"arial.ttf", no_system_lookup(), std::nullopt},
        {"/usr/share/fonts/x.ttf", windows, fs::path("/usr/share/fonts/x.ttf")},
        {"/usr/share/fonts/x.ttf", no_system_lookup(), fs::path("/usr/share/fonts/x.ttf")},
    };
    for (const Case& c : cases) EXPECT_EQ(system_font_path(c.name, c.settings), c.expected) << c.name;
    // On Linux a bare name is the installed file of that name that fontconfig lists.
    if (fs::exists(kDejaVuSans)) {
        EXPECT_EQ(system_font_path("DejaVuSans.ttf", FontDirSettings{}), kDejaVuSans);
    }
    EXPECT_EQ(system_font_path("no-such-font-file.ttf", FontDirSettings{}), std::nullopt);
}

}  // namespace
}  // namespace quorvel
