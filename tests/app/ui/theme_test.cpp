/*
 * Checks the colour rules of the interface as fixed input and output values: accessibility
 * adjustments, the highlight palette, code themes, and the style colours given to Dear ImGui.
 * Functions that take the bits or theme as arguments are tested through tables of cases, while a
 * few tests go through process-wide settings and put them back before they end, because the tests
 * share one process. The later tests measure contrast ratios on blended colours instead of
 * comparing exact values, so they hold a palette to a readable minimum and leave its shades free.
 */
#include "app/ui/theme.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {

// Lets GoogleTest print an Rgba in a failed comparison. It stands in the namespace of Rgba and
// outside the unnamed one, so argument-dependent lookup finds it from GoogleTest's own code. The
// casts to int are needed because a stream writes a uint8_t as a character, not as a number.
std::ostream& operator<<(std::ostream& os, Rgba c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

namespace {

// The settings are separate bits and can be on together; both then apply to the same colour.
constexpr std::uint8_t kBoth = kColourBlindSafe | kHighContrast;

TEST(AccessibleColour, Rules) {
    // `input` and `expected` are premultiplied: for a translucent colour the channels are already
    // scaled by alpha.
    struct Case {
        std::uint8_t bits;
        Rgba input;
        ColourRole role;
        bool dark;
        Rgba expected;
    };
    // Opaque high contrast multiplies by 0.6 on a light theme (90 gives 54, 180 gives 108) and on
    // a dark one moves each channel 30% towards 255, dropping the fraction: 90 + 165 * 0.3 = 139.5
    // gives 139, and 0 gives 76. Translucent colours get alpha times 1.5, at most 230, and their
    // channels grow by the same factor: alpha 200 becomes 230, so 100 becomes 115 and 50 becomes
    // 58. With both bits, Good on dark at alpha 100 is (0, 170, 125) at alpha 150, which is (0,
    // 100, 74).
    const Case cases[] = {
        // No bits: unchanged, also translucent premultiplied input.
        {0, {45, 90, 45, 128}, ColourRole::Good, false, {45, 90, 45, 128}},
        {0, {255, 0, 0, 0}, ColourRole::Bad, true, {255, 0, 0, 0}},
        // Colour-blind-safe replaces the channels by the role's colour.
        {kColourBlindSafe, rgb(90, 180, 90), ColourRole::Good, true, rgb(0, 170, 125)},
        {kColourBlindSafe, rgb(1, 2, 3), ColourRole::Good, true, rgb(0, 170, 125)},
        {kColourBlindSafe, rgb(220, 90, 90), ColourRole::Bad, false, rgb(200, 80, 0)},
        {kColourBlindSafe, rgb(30, 120, 200), ColourRole::Accent, false, rgb(0, 70, 140)},
        {kColourBlindSafe, rgb(120, 200, 255), ColourRole::Accent, true, rgb(200, 200, 255)},
        {kColourBlindSafe, rgb(230, 180, 30), ColourRole::Highlight, true, rgb(240, 228, 66)},
        {kColourBlindSafe, rgb(90, 160, 220), ColourRole::Info, false, rgb(0, 100, 170)},
        // Translucent: alpha kept, premultiplied again.
        {kColourBlindSafe, {20, 39, 20, 55}, ColourRole::Good, false, {0, 25, 17, 55}},
        // High contrast on opaque colours.
        {kHighContrast, rgb(90, 180, 90), ColourRole::Good, false, rgb(54, 108, 54)},
        {kHighContrast, rgb(90, 180, 90), ColourRole::Good, true, rgb(139, 202, 139)},
        {kHighContrast, rgb(255, 255, 255), ColourRole::Info, true, rgb(255, 255, 255)},
        {kHighContrast, rgb(0, 0, 0), ColourRole::Info, true, rgb(76, 76, 76)},
        // High contrast on translucent colours raises alpha, capped at 230.
        {kHighContrast, {100, 50, 0, 200}, ColourRole::Bad, false, {115, 58, 0, 230}},
        {kHighContrast, {0, 0, 0, 100}, ColourRole::Bad, false, {0, 0, 0, 150}},
        {kHighContrast, {30, 60, 90, 100}, ColourRole::Bad, false, {45, 90, 135, 150}},
        {kHighContrast, {50, 60, 70, 0}, ColourRole::Bad, false, {0, 0, 0, 0}},
        // Both bits.
        {kBoth, rgb(220, 150, 60), ColourRole::Warning, true, rgb(237, 187, 76)},
        {kBoth, rgb(220, 150, 60), ColourRole::Warning, false, rgb(102, 60, 0)},
        {kBoth, {10, 10, 10, 100}, ColourRole::Good, true, {0, 100, 74, 150}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accessible_colour_with(c.bits, c.input, c.role, c.dark), c.expected)
            << "bits " << int(c.bits) << " input " << c.input << " role " << int(c.role) << " dark " << c.dark;
    }
}

// The version without a bits argument reads the setting on each call, so the same input gives two
// results around the change. The last setting is 0, which leaves no bits on for the tests that
// follow.
TEST(AccessibleColour, ReadsTheProcessWideBits) {
    set_accessibility_bits(kColourBlindSafe);
    EXPECT_EQ(accessible_colour(rgb(90, 180, 90), ColourRole::Good, true), rgb(0, 170, 125));
    set_accessibility_bits(0);
    EXPECT_EQ(accessible_colour(rgb(90, 180, 90), ColourRole::Good, true), rgb(90, 180, 90));
}

TEST(PaletteColour, KindsAndSettings) {
    struct Case {
        std::uint8_t bits, kind, index;
        bool dark;
        Rgba expected;
    };
    // `index` matters for kind 13 only: the case with kind 12 and index 9 gives that kind's usual
    // colour. An unknown kind such as 200 gives the same (171, 178, 191) as kind 12 on a dark
    // theme, so a kind byte out of range is still painted.
    const Case cases[] = {
        {0, 0, 0, false, rgb(152, 24, 160)},
        {0, 0, 0, true, rgb(198, 120, 221)},
        {kColourBlindSafe, 0, 0, false, rgb(160, 60, 120)},
        {kColourBlindSafe, 1, 0, true, rgb(100, 200, 160)},
        {0, 7, 0, false, rgb(200, 0, 0)},
        {kColourBlindSafe, 9, 0, true, rgb(86, 180, 233)},
        {0, 12, 9, true, rgb(171, 178, 191)},  // index ignored outside kind 13
        {0, 17, 0, false, rgb(0, 120, 160)},
        {kColourBlindSafe, 17, 0, true, rgb(204, 121, 167)},
        {kHighContrast, 3, 0, false, rgb(72, 72, 72)},
        {kBoth, 3, 0, false, rgb(66, 66, 66)},
        {kHighContrast, 3, 0, true, rgb(165, 168, 175)},
        {0, 13, 0, false, rgb(150, 100, 0)},
        {0, 13, 5, true, rgb(224, 108, 117)},
        {kColourBlindSafe, 13, 2, false, rgb(0, 115, 80)},
        {kColourBlindSafe, 13, 4, true, rgb(240, 228, 66)},
        {0, 200, 0, true, rgb(171, 178, 191)},  // unknown kind paints as plain text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(palette_colour_with(c.bits, c.kind, c.index, c.dark), c.expected)
            << "bits " << int(c.bits) << " kind " << int(c.kind) << " index " << int(c.index);
    }
}

TEST(PaletteColour, RotatingIndexWrapsAtSix) {
    // The first element is spelled as uint8_t because a braced list in a range-for needs a single
    // element type; a plain 0 would be an int and not compile.
    for (std::uint8_t bits : {std::uint8_t{0}, kColourBlindSafe, kHighContrast, kBoth}) {
        for (bool dark : {false, true}) {
            EXPECT_EQ(palette_colour_with(bits, 13, 6, dark), palette_colour_with(bits, 13, 0, dark));
            // The largest index a byte can hold: 255 = 42 * 6 + 3, so it takes colour 3.
            EXPECT_EQ(palette_colour_with(bits, 13, 255, dark), palette_colour_with(bits, 13, 3, dark));
            for (std::uint8_t kind = 0; kind < kHighlightKindCount; ++kind) {
                // Palette colours stay opaque for each known kind under each mix of settings; the
                // alpha rules for translucent colours must not touch them.
                EXPECT_EQ(palette_colour_with(bits, kind, 1, dark).a, 255);
            }
        }
    }
}

TEST(SyntaxPaletteTest, CodeThemes) {
    // The right-hand sides pass the opposite `dark` flag on purpose: only Auto looks at it, while
    // a named theme gives the same palette for either value.
    EXPECT_EQ(syntax_palette_of(CodeTheme::Auto, false), syntax_palette_of(CodeTheme::OneLight, true));
    EXPECT_EQ(syntax_palette_of(CodeTheme::Auto, true), syntax_palette_of(CodeTheme::OneDark, false));
    EXPECT_EQ(syntax_palette_of(CodeTheme::Monokai, false), syntax_palette_of(CodeTheme::Monokai, true));

    const SyntaxPalette monokai = syntax_palette_of(CodeTheme::Monokai, false);
    EXPECT_EQ(monokai.background, rgb(0x27, 0x28, 0x22));
    EXPECT_EQ(monokai.caret, rgb(0xF8, 0xF8, 0xF0));
    // The palette carries its own `dark`, which tells about the code theme and not the interface:
    // Monokai is dark though it was asked for with false, and One Light is light though asked for
    // with true.
    EXPECT_TRUE(monokai.dark);
    const SyntaxPalette one_light = syntax_palette_of(CodeTheme::OneLight, true);
    EXPECT_EQ(one_light.caret, rgb(0x52, 0x6F, 0xFF));
    EXPECT_FALSE(one_light.dark);
    const SyntaxPalette solarized = syntax_palette_of(CodeTheme::SolarizedLight, true);
    EXPECT_EQ(solarized.indent_guide, rgb(0xE4, 0xDD, 0xC8));
    EXPECT_EQ(solarized.current_line_number, rgb(0x58, 0x6E, 0x75));

    // Indexed by the numeric value of CodeTheme. Entry 0 stands for Auto, which has no fixed
    // answer, so the loop starts at 1. A new theme needs an entry here, in the order of the enum,
    // or the loop reads past the end.
    const bool dark_flags[] = {false, true, false, true, true, false, true, false};
    for (std::uint8_t t = 1; t < kCodeThemeCount; ++t) {
        EXPECT_EQ(syntax_palette_of(static_cast<CodeTheme>(t), false).dark, dark_flags[t]) << int(t);
    }
}

TEST(SyntaxPaletteTest, FollowsTheCodeThemeByte) {
    // From here to the reset below the theme is process-wide state, read by `syntax_palette`,
    // which takes only the `dark` flag.
    set_code_theme(CodeTheme::Monokai);
    EXPECT_EQ(syntax_palette(false), syntax_palette_of(CodeTheme::Monokai, false));
    set_code_theme_byte(8);  // unknown: auto
    EXPECT_EQ(code_theme(), CodeTheme::Auto);
    // After the fallback to Auto the flag decides again: true gives One Dark, where Monokai would
    // have come back before.
    EXPECT_EQ(syntax_palette(true), syntax_palette_of(CodeTheme::OneDark, true));
    set_code_theme(CodeTheme::Auto);
    EXPECT_EQ(code_theme_id(CodeTheme::SolarizedLight), "solarized-light");
    EXPECT_EQ(code_theme_title(CodeTheme::GitHubDark), "GitHub Dark");
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST(SpanColourTest, CodeThemeSlotsAndTheInterfacePalette) {
    // Kind numbers given short names for the table; they must match the numbering that
    // `span_colour` uses.
    constexpr std::uint8_t keyword = 0, key = 6, level_error = 7, punctuation = 12, column = 13, type = 14;
    struct Case {
        const char* what;
        std::uint8_t kind;
        bool code_look;
        CodeTheme theme;
        bool dark;
        std::uint8_t bits;
        Rgba expected;
    };
    // Expected values come in two forms: a literal where the code theme's own token colour
    // applies, and a call of `palette_colour_with` where the interface palette must take over.
    // Monokai shows the difference for keywords, F92672 against the palette's C678DD on dark.
    // Under Auto the two sources agree for keywords, (198, 120, 221) being C678DD, so those cases
    // test only the choice between light and dark.
    const std::vector<Case> cases{
        {"Monokai keyword on a light interface", keyword, true, CodeTheme::Monokai, false, 0, rgb_hex(0xF92672)},
        {"Monokai keyword on a dark one", keyword, true, CodeTheme::Monokai, true, 0, rgb_hex(0xF92672)},
        {"auto follows dark", keyword, true, CodeTheme::Auto, true, 0, rgb_hex(0xC678DD)},
        {"auto follows light", keyword, true, CodeTheme::Auto, false, 0, rgb_hex(0x9818A0)},
        {"a stored value above 7 is auto", keyword, true, CodeTheme(9), true, 0, rgb_hex(0xC678DD)},
        {"keys take the tag slot", key, true, CodeTheme::GitHubLight, false, 0, rgb_hex(0x116329)},
        {"both Solarized themes share tokens", type, true, CodeTheme::SolarizedLight, false, 0, rgb_hex(0xB58900)},
        {"no code look: the interface palette", keyword, false, CodeTheme::Monokai, true, 0,
         palette_colour_with(0, keyword, 0, true)},
        {"levels have no slot", level_error, true, CodeTheme::Monokai, true, 0,
         palette_colour_with(0, level_error, 0, true)},
        {"punctuation has no slot", punctuation, true, CodeTheme::OneDark, true, 0,
         palette_colour_with(0, punctuation, 0, true)},
        {"columns rotate by their number", column, false, CodeTheme::Auto, false, 0,
         palette_colour_with(0, column, 8, false)},
        {"colour-blind-safe colours take the palette", keyword, true, CodeTheme::Monokai, true, kColourBlindSafe,
         palette_colour_with(kColourBlindSafe, keyword, 0, true)},
        {"high contrast takes the palette", keyword, true, CodeTheme::Monokai, true, kHighContrast,
         palette_colour_with(kHighContrast, keyword, 0, true)},
    };
    for (const Case& c : cases) {
        // Only columns carry a number. The 8 must equal the index in the expected value of the
        // column case, and being above 5 it also passes through the wrap at six: 8 gives colour 2.
        const std::uint8_t sub = c.kind == column ? 8 : 0;
        EXPECT_EQ(span_colour(c.kind, sub, c.code_look, c.theme, c.dark, c.bits), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace quorvel

#include <imgui.h>

namespace quorvel {
namespace {

TEST(HighlightColourTest, PaletteAlphaAndPremultiplication) {
    // Index 9 is index 1; colour-blind-safe 0 is E69F00 at alpha 95 on a dark theme.
    EXPECT_EQ(highlight_colour(0, 9, true), highlight_colour(0, 1, true));
    const Rgba safe = highlight_colour(kColourBlindSafe, 0, true);
    // The stored channels are premultiplied: E6 is 230, and 230 * 95 / 255 = 85.7 rounds to 86; 9F
    // is 159 and gives 59. The whole value is therefore (86, 59, 0, 95).
    EXPECT_EQ(safe, (Rgba{std::uint8_t(std::lround(0xE6 * 95 / 255.0)), std::uint8_t(std::lround(0x9F * 95 / 255.0)), 0, 95}));
    EXPECT_EQ(highlight_colour(0, 2, false).a, 110);
    // High contrast raises alpha by half: 95 on dark becomes 142.5, kept as 142, and 110 on light
    // becomes 165.
    EXPECT_EQ(highlight_colour(kHighContrast, 2, true).a, 142);
    EXPECT_EQ(highlight_colour(kHighContrast, 2, false).a, 165);
    EXPECT_EQ(highlight_colour(0, 0, true).r, std::uint8_t(std::lround(0xE6 * 95 / 255.0)));
}

TEST(UiThemeColoursTest, DarkPaletteAndHighContrastSets) {
    // Packs a float colour into 0xRRGGBB so that it compares with a hex literal, leaving alpha
    // out. Rounding matters: a channel stored as n / 255 can come back slightly below n, and a
    // plain cast would lose one.
    const auto rgb_of = [](const ImVec4& c) {
        return std::uint32_t(std::lround(c.x * 255)) << 16 | std::uint32_t(std::lround(c.y * 255)) << 8 |
               std::uint32_t(std::lround(c.z * 255));
    };
    // One style object goes through three themes in turn, so each call must write the entries
    // checked after it; one left over from the theme before would show as a wrong value.
    ImGuiStyle style;
    ui_theme_colours(UiTheme::Dark, style);
    EXPECT_EQ(rgb_of(style.Colors[ImGuiCol_WindowBg]), 0x171C27u);
    EXPECT_EQ(rgb_of(style.Colors[ImGuiCol_FrameBg]), 0x11151Eu);
    EXPECT_EQ(rgb_of(style.Colors[ImGuiCol_TextSelectedBg]), 0x2A5270u);
    ui_theme_colours(UiTheme::HighContrastDark, style);
    EXPECT_EQ(rgb_of(style.Colors[ImGuiCol_Text]), 0xC8C8C8u);
    EXPECT_EQ(rgb_of(style.Colors[ImGuiCol_WindowBg]), 0x000000u);
    EXPECT_EQ(rgb_of(style.Colors[ImGuiCol_TableRowBgAlt]), 0x1C1C1Cu);
    ui_theme_colours(UiTheme::HighContrastLight, style);
    EXPECT_EQ(rgb_of(style.Colors[ImGuiCol_Text]), 0x373737u);
    EXPECT_EQ(rgb_of(style.Colors[ImGuiCol_WindowBg]), 0xFFFFFFu);
    EXPECT_EQ(rgb_of(style.Colors[ImGuiCol_TextSelectedBg]), 0xA8CBFFu);
    ImGuiStyle light, standard;
    ui_theme_colours(UiTheme::Light, light);
    // The light theme is held to Dear ImGui's own light window colour, not to a literal, so this
    // check follows the library if that colour changes.
    ImGui::StyleColorsLight(&standard);
    EXPECT_EQ(rgb_of(light.Colors[ImGuiCol_WindowBg]), rgb_of(standard.Colors[ImGuiCol_WindowBg]));
}


// Every text the interface paints reads at 4.5:1 against what it is painted on, in each of the
// four interface themes: the toolkit's text and weak text on windows, panels, fields, buttons,
// selected rows, tabs and progress bars, and the meaning colours of text (errors, warnings,
// notes) with and without colour-blind-safe colours. Translucent backgrounds are laid over the
// window colour first, as the toolkit paints them.
TEST(UiThemeColoursTest, EveryTextReadsAgainstItsBackground) {
    // Lays `c` over the opaque colour `under` and gives the opaque result, since a contrast ratio
    // has a meaning only between colours as they appear. Style colours are floats from 0 to 1 with
    // alpha apart, not premultiplied: white at alpha 0.5 over black gives 127.5, rounded to 128.
    const auto opaque = [](const ImVec4& c, Rgba under) {
        const auto mix = [&](float v, std::uint8_t u) {
            return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255 * c.w + u * (1 - c.w)));
        };
        return rgb(mix(c.x, under.r), mix(c.y, under.g), mix(c.z, under.b));
    };
    // `dark` and `bits` repeat what the theme implies because `role_text_colour_with` takes them
    // as arguments and does not know the UiTheme; each row must keep them in step with its theme.
    struct Theme {
        UiTheme theme;
        const char* name;
        bool dark;
        std::uint8_t bits;
    };
    const Theme themes[] = {
        {UiTheme::Dark, "dark", true, 0},
        {UiTheme::Light, "light", false, 0},
        {UiTheme::HighContrastDark, "high-contrast dark", true, kHighContrast},
        {UiTheme::HighContrastLight, "high-contrast light", false, kHighContrast},
    };
    const std::pair<ImGuiCol, const char*> text_grounds[] = {
        {ImGuiCol_WindowBg, "window"},       {ImGuiCol_ChildBg, "panel"},       {ImGuiCol_PopupBg, "popup"},
        {ImGuiCol_FrameBg, "field"},         {ImGuiCol_MenuBarBg, "menu bar"},  {ImGuiCol_Button, "button"},
        {ImGuiCol_ButtonHovered, "hovered button"}, {ImGuiCol_Header, "selected row"},
        {ImGuiCol_TextSelectedBg, "selected text"}, {ImGuiCol_Tab, "tab"},      {ImGuiCol_TabActive, "active tab"},
        {ImGuiCol_PlotHistogram, "progress bar"},   {ImGuiCol_TitleBgActive, "title"},
    };
    // Weak text and the meaning colours are held to these four backgrounds only; buttons, tabs and
    // selections are checked with the normal text colour alone.
    const std::pair<ImGuiCol, const char*> weak_grounds[] = {
        {ImGuiCol_WindowBg, "window"}, {ImGuiCol_ChildBg, "panel"}, {ImGuiCol_PopupBg, "popup"}, {ImGuiCol_FrameBg, "field"},
    };
    const std::pair<ColourRole, const char*> roles[] = {
        {ColourRole::Good, "good"}, {ColourRole::Warning, "warning"}, {ColourRole::Bad, "bad"},
        {ColourRole::Info, "info"}, {ColourRole::Highlight, "highlight"}, {ColourRole::Accent, "accent"},
    };
    // Failures are gathered and reported together at the end, so one run shows each pair that a
    // palette change has broken.
    std::vector<std::string> failing;
    const auto check = [&](const std::string& what, Rgba fg, Rgba bg) {
        const double ratio = contrast_ratio(fg, bg);
        // A ratio of exactly 4.5 passes.
        if (ratio < 4.5) {
            std::ostringstream line;
            line << what << ": " << fg << " on " << bg << " is " << ratio << ":1";
            failing.push_back(line.str());
        }
    };
    for (const Theme& t : themes) {
        ImGuiStyle style;
        ui_theme_colours(t.theme, style);
        // The window colour must be worked out first, because the other backgrounds and the text
        // colours are laid over it. Black lies under it only to complete the formula, and has no
        // effect when the window is opaque.
        const Rgba window = opaque(style.Colors[ImGuiCol_WindowBg], rgb(0, 0, 0));
        const auto ground = [&](ImGuiCol col) { return opaque(style.Colors[col], window); };
        const Rgba text = opaque(style.Colors[ImGuiCol_Text], window);
        const Rgba weak = opaque(style.Colors[ImGuiCol_TextDisabled], window);
        for (const auto& [col, name] : text_grounds) check(std::string(t.name) + " text on " + name, text, ground(col));
        for (const auto& [col, name] : weak_grounds) check(std::string(t.name) + " weak text on " + name, weak, ground(col));
        // Adds the colour-blind-safe bit to the theme's own bits, so the high-contrast themes are
        // also tried with both on. The sum for each theme is 13 + 4 + 2 * 6 * 4 = 65 pairs.
        for (const std::uint8_t safe : {std::uint8_t(0), kColourBlindSafe}) {
            for (const auto& [role, role_name] : roles) {
                // The `|` of two uint8_t values gives an int, so it is cast back to the
                // parameter's type.
                const Rgba fg = role_text_colour_with(std::uint8_t(t.bits | safe), role, t.dark);
                for (const auto& [col, name] : weak_grounds)
                    check(std::string(t.name) + (safe ? " colour-blind-safe " : " ") + role_name + " text on " + name, fg,
                          ground(col));
            }
        }
    }
    // The lambda is called on the spot to build the message, and GoogleTest evaluates what is
    // streamed only when the expectation fails.
    EXPECT_TRUE(failing.empty()) << [&] {
        std::string all;
        for (const std::string& f : failing) all += "\n  " + f;
        return all;
    }();
}

// The active tab stands out from the others by its own brightness, not by a shade of the same
// blue.
TEST(UiThemeColoursTest, ActiveTabStandsOut) {
    for (const UiTheme theme : {UiTheme::Dark, UiTheme::Light, UiTheme::HighContrastDark, UiTheme::HighContrastLight}) {
        ImGuiStyle style;
        ui_theme_colours(theme, style);
        // Blends a tab colour over the window background, as tabs may be translucent; comparing
        // the raw style values would ignore how much of the window shows through.
        const auto flat = [&](ImGuiCol col) {
            const ImVec4 c = style.Colors[col];
            const ImVec4 w = style.Colors[ImGuiCol_WindowBg];
            const auto mix = [&](float v, float u) { return std::uint8_t(std::lround((v * c.w + u * (1 - c.w)) * 255)); };
            return rgb(mix(c.x, w.x), mix(c.y, w.y), mix(c.z, w.z));
        };
        // The ratio does not depend on the order of the two colours, so the active tab may be the
        // lighter or the darker one. The minimum is 1.5 and not 4.5, because this compares two
        // surfaces and not text with its background.
        EXPECT_GE(contrast_ratio(flat(ImGuiCol_TabActive), flat(ImGuiCol_Tab)), 1.5) << int(theme);
    }
}

TEST(ContrastRatio, KnownPairs) {
    // Black and white give the largest possible ratio, (1 + 0.05) / (0 + 0.05) = 21, and both
    // orders must give it.
    EXPECT_NEAR(contrast_ratio(rgb(0, 0, 0), rgb(255, 255, 255)), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(rgb(255, 255, 255), rgb(0, 0, 0)), 21.0, 1e-9);
    // A grey just under the 4.5 limit used above: a small error in the luminance formula could
    // lift it over the line, so the tolerance is tight.
    EXPECT_NEAR(contrast_ratio(rgb(0x77, 0x77, 0x77), rgb(255, 255, 255)), 4.48, 0.01);
    // The status bar's table field as it was painted on the light theme.
    EXPECT_NEAR(contrast_ratio(rgb_hex(0x69A8DE), rgb_hex(0xF0F0F0)), 2.23, 0.01);
}

}  // namespace
}  // namespace quorvel
