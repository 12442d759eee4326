// The widget font's atlas: characters noted in widget texts join it at the next build, fallback
// fonts join the family, and a character above U+FFFF is drawn from a glyph of its own placed at
// a private-use slot that the widget text carries instead.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

#include "view/fonts/fallback_fonts.h"
#include "view/fonts/widget_font.h"
#include "view/fonts/font_file.h"
#include "view/fonts/font_set.h"

// fontconfig keeps the configuration it parsed at its first use for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class WidgetFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }
    ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }
    ImGuiContext* context_ = nullptr;
};

constexpr std::string_view kClef = "\xF0\x9D\x84\x9E";  // U+1D11E
constexpr char32_t kClefCode = 0x1D11E;
const fs::path kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// Lists with padded columns are drawn in the monospace font: every digit, letter and space
// advances by the same width there, unlike in the widget font.
TEST_F(WidgetFontTest, TheMonospaceFontAdvancesEveryCharacterAlike) {
    if (built_in_font_set().proportional.empty()) GTEST_SKIP() << "no sans-serif system font";
    WidgetFont font(15.0f, nullptr, RepaintNotifier{});
    font.note("A 1 \xE2\x88\x92" "1");  // a comparison row's label brings the minus sign
    font.build(atlas());
    ASSERT_NE(font.monospace(), nullptr);
    EXPECT_EQ(font.monospace()->FontSize, kMonospaceWidgetPx);
    const auto advance = [](ImFont* f, char c) {
        const ImFontGlyph* g = f->FindGlyphNoFallback(ImWchar(c));
        return g ? g->AdvanceX : -1.0f;
    };
    const ImFont* widget = atlas().Fonts[0];
    EXPECT_NE(advance(const_cast<ImFont*>(widget), 'i'), advance(const_cast<ImFont*>(widget), 'M')) << "the widget font is proportional";
    const float m = advance(font.monospace(), 'M');
    EXPECT_GT(m, 0);
    for (const char c : std::string_view("iW0 1+"))
        EXPECT_EQ(advance(font.monospace(), c), m) << c;
    EXPECT_NE(font.monospace()->FindGlyphNoFallback(0x2212), nullptr) << "noted characters join it too";
}

TEST_F(WidgetFontTest, NotedCharactersAndFallbackFontsJoinTheNextBuild) {
    if (built_in_font_set().proportional.empty()) GTEST_SKIP() << "no sans-serif system font";
    WidgetFont font(15.0f, nullptr, RepaintNotifier{});
    font.build(atlas());
    EXPECT_FALSE(font.rebuild_needed());
    EXPECT_TRUE(font.built_has(U'M'));
    EXPECT_TRUE(font.built_has(0x0192)) << "the function mark of the go-to-symbol rows";
    EXPECT_FALSE(font.built_has(0x05E9)) << "Hebrew is in no interface text";

    font.note("\xD7\xA9 and M");  // U+05E9 and ASCII
    EXPECT_TRUE(font.rebuild_needed());
    font.build(atlas());
    EXPECT_FALSE(font.rebuild_needed());
    EXPECT_TRUE(font.built_has(0x05E9)) << "the sans-serif face has Hebrew";
    font.note("\xD7\xA9");
    EXPECT_FALSE(font.rebuild_needed()) << "a character is noted once";

    // Without a font that has it, a character above U+FFFF stays as it is.
    EXPECT_EQ(font.for_widgets(std::string("a") + std::string(kClef)), std::string("a") + std::string(kClef));
    font.build(atlas());
    if (!fs::exists(kSymbola)) GTEST_SKIP() << "no font with U+1D11E at " << kSymbola;
    if (!font.built_has(kClefCode)) {
        ASSERT_TRUE(add_fallback_font(fallback_font_list(), kSymbola, kClefCode, false));
        EXPECT_TRUE(font.rebuild_needed()) << "a new fallback font asks for a build";
        font.build(atlas());
    }
    EXPECT_EQ(font.built_fallbacks(), fallback_font_list().size());
    ASSERT_TRUE(font.built_has(kClefCode));
    const std::string shown = font.for_widgets(std::string("a") + std::string(kClef));
    ASSERT_EQ(shown.size(), 4u) << "a three-byte private-use character in place of the four-byte one";
    const char32_t slot = char32_t((shown[1] & 0x0F) << 12 | (shown[2] & 0x3F) << 6 | (shown[3] & 0x3F));
    EXPECT_GE(slot, 0xE000u);
    EXPECT_LE(slot, 0xF8FFu);
    const ImFontGlyph* glyph = atlas().Fonts[0]->FindGlyphNoFallback(ImWchar(slot));
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->Visible);
    EXPECT_GT(glyph->AdvanceX, 4.0f);
    // The glyph stands on the baseline: its top above it, inside the line.
    EXPECT_GE(glyph->Y0, 0.0f);
    EXPECT_LE(glyph->Y1, atlas().Fonts[0]->FontSize + 4.0f);
    // Its pixels are in the atlas.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas().GetTexDataAsAlpha8(&pixels, &width, &height);
    int lit = 0;
    for (int y = int(glyph->V0 * float(height)); y < int(glyph->V1 * float(height)); ++y) {
        for (int x = int(glyph->U0 * float(width)); x < int(glyph->U1 * float(width)); ++x) lit += pixels[y * width + x] > 128;
    }
    EXPECT_GT(lit, 10);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The atlas reads TrueType and OpenType fonts only; the fallback list also takes what FreeType
// reads for the text view, such as a Type 1 font, which the atlas must leave out, not stop at.
TEST(SfntFontBytes, TrueTypeOpenTypeAndCollectionsOnly) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head;
        bool sfnt;
    };
    const auto with = [](std::initializer_list<std::uint8_t> tag) {
        std::vector<std::uint8_t> bytes(tag);
        bytes.resize(16, 0);
        return bytes;
    };
    const Case cases[] = {
        {"TrueType 1.0", with({0x00, 0x01, 0x00, 0x00}), true},
        {"Apple true", with({'t', 'r', 'u', 'e'}), true},
        {"OpenType CFF", with({'O', 'T', 'T', 'O'}), true},
        {"a collection", with({'t', 't', 'c', 'f'}), true},
        {"Type 1 (pfb)", with({0x80, 0x01, 0x16, 0x00}), false},
        {"Type 1 (pfa)", with({'%', '!', 'P', 'S'}), false},
        {"WOFF", with({'w', 'O', 'F', 'F'}), false},
        {"too short", {0x00, 0x01, 0x00, 0x00}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(sfnt_font_bytes(c.head), c.sfnt) << c.name;
}

TEST_F(WidgetFontTest, AType1FallbackFontIsLeftOutOfTheAtlas) {
    if (built_in_font_set().proportional.empty()) GTEST_SKIP() << "no sans-serif system font";
    const fs::path type1 = "/usr/share/fonts/X11/Type1/StandardSymbolsPS.pfb";
    if (!fs::exists(type1)) GTEST_SKIP() << "no Type 1 font at " << type1;
    ASSERT_TRUE(add_fallback_font(fallback_font_list(), type1, 0x2205, false));  // EMPTY SET
    WidgetFont font(15.0f, nullptr, RepaintNotifier{});
    font.note("\xE2\x88\x85");
    font.build(atlas());  // the toolkit's rasteriser stopped the program on the Type 1 bytes
    EXPECT_NE(atlas().Fonts.Size, 0);
    EXPECT_TRUE(font.built_has(U'M'));
}

}  // namespace
}  // namespace quorvel
