/*
 * Turns a meaning, a highlight kind or a code-theme slot into the colour to paint, and fills
 * ImGui's style for an interface theme. A lookup picks a row from a constant table, then a light
 * or dark, normal or colour-blind-safe column, and high contrast adjusts the result last. The
 * `_with` functions and `span_colour` take the accessibility bits as an argument; their short
 * forms read the shared byte and pass it on. `syntax_palette_of` supplies the grounds of a code
 * theme and `token_colours` its token colours, and both resolve Auto from `dark` so that the two
 * match.
 */
#include "app/ui/theme.h"
#include "view/match_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quorvel {

namespace {

// Relaxed access is enough because each byte stands alone and guards no other data. The two bytes
// are not updated together: a reader on another thread may see the new accessibility bits with the
// old code theme for a moment.
std::atomic<std::uint8_t> g_accessibility_bits{0};
// Holds the byte as it was given, unchecked; `code_theme` does the range check when it reads.
std::atomic<std::uint8_t> g_code_theme{0};

struct RolePair {
    // `accessible_colour_with` copies r, g and b from here and keeps the alpha of the caller's
    // colour, so the 255 that `rgb` puts in these rows has no effect on a translucent fill.
    Rgba light, dark;
};

// Colour-blind-safe colours by ColourRole.
constexpr std::array<RolePair, 6> kSafeRoleColours{{
    {rgb(0, 115, 80), rgb(0, 170, 125)},    // Good
    {rgb(170, 100, 0), rgb(230, 159, 0)},   // Warning
    {rgb(200, 80, 0), rgb(230, 110, 30)},   // Bad
    {rgb(0, 100, 170), rgb(86, 180, 233)},  // Info
    {rgb(180, 140, 0), rgb(240, 228, 66)},  // Highlight
    {rgb(0, 70, 140), rgb(200, 200, 255)},  // Accent
}};

// Text colours by ColourRole, on the window, panel and field backgrounds of the light and the
// dark theme: normal and colour-blind-safe.
struct RoleText {
    // Plain 0xRRGGBB values that pass through `rgb_hex`, so text from this table is opaque.
    std::uint32_t light, dark, safe_light, safe_dark;
};
// The `safe_dark` column repeats the dark colours of `kSafeRoleColours`. The `safe_light` column
// is darker than its light colours for Warning, Bad and Highlight, as text on a pale ground needs
// more contrast than a bar or a mark: Bad is 0xA33F00 (163, 63, 0) here and (200, 80, 0) there.
constexpr std::array<RoleText, 6> kRoleText{{
    {0x23702A, 0x6CC46C, 0x007350, 0x00AA7D},  // Good
    {0x8A5300, 0xDC963C, 0x8A5000, 0xE69F00},  // Warning
    {0xB02A2A, 0xF07070, 0xA33F00, 0xE66E1E},  // Bad
    {0x1A6AAE, 0x5AA0DC, 0x0064AA, 0x56B4E9},  // Info
    {0x7A5C00, 0xE6B41E, 0x806400, 0xF0E442},  // Highlight
    {0x1A5FA0, 0x78C8FF, 0x00468C, 0xC8C8FF},  // Accent
}};

// One row holds the four variants of a kind; `palette_colour_with` picks by the colour-blind-safe
// bit first and by `dark` second.
struct KindColours {
    Rgba normal_light, normal_dark, safe_light, safe_dark;
};

// The position of a row is its kind number, so a row can't be moved or left out. Row 13 is a
// placeholder that keeps 14 to 17 in place; `palette_colour_with` goes to `kRotating` for that
// kind. If the count grew without a new row here, the missing one would be opaque black, the
// default `Rgba`.
constexpr std::array<KindColours, kHighlightKindCount> kKindColours{{
    {rgb(152, 24, 160), rgb(198, 120, 221), rgb(160, 60, 120), rgb(204, 121, 167)},  // 0 keyword
    {rgb(40, 120, 30), rgb(152, 195, 121), rgb(0, 128, 95), rgb(100, 200, 160)},     // 1 string
    {rgb(170, 90, 0), rgb(209, 154, 102), rgb(170, 100, 0), rgb(230, 159, 0)},       // 2 number
    {rgb(120, 120, 120), rgb(127, 132, 142), rgb(110, 110, 110), rgb(128, 128, 128)},  // 3 comment
    {rgb(20, 70, 180), rgb(86, 156, 214), rgb(0, 100, 170), rgb(86, 180, 233)},      // 4 tag, section
    {rgb(150, 60, 30), rgb(156, 220, 254), rgb(130, 110, 0), rgb(240, 228, 66)},     // 5 constant
    {rgb(10, 90, 170), rgb(97, 175, 239), rgb(0, 100, 170), rgb(86, 180, 233)},      // 6 key, attribute
    {rgb(200, 0, 0), rgb(240, 90, 90), rgb(200, 80, 0), rgb(230, 110, 30)},          // 7 level error
    {rgb(170, 110, 0), rgb(229, 192, 123), rgb(150, 120, 0), rgb(240, 228, 66)},     // 8 level warning
    {rgb(0, 120, 50), rgb(120, 200, 120), rgb(0, 100, 170), rgb(86, 180, 233)},      // 9 level info
    {rgb(130, 130, 130), rgb(128, 128, 128), rgb(120, 120, 120), rgb(128, 128, 128)},  // 10 level debug
    {rgb(0, 110, 130), rgb(86, 182, 194), rgb(0, 110, 80), rgb(0, 158, 115)},        // 11 cyan
    {rgb(90, 90, 90), rgb(171, 178, 191), rgb(90, 90, 90), rgb(171, 178, 191)},      // 12 plain text
    {},                                                                             // 13: kRotating
    {rgb(150, 100, 0), rgb(229, 192, 123), rgb(0, 100, 170), rgb(86, 180, 233)},     // 14 type
    {rgb(40, 95, 210), rgb(97, 175, 239), rgb(130, 110, 0), rgb(240, 228, 66)},      // 15 function
    {rgb(200, 50, 40), rgb(224, 108, 117), rgb(200, 80, 0), rgb(230, 110, 30)},      // 16 variable
    {rgb(0, 120, 160), rgb(86, 182, 194), rgb(160, 60, 120), rgb(204, 121, 167)},    // 17 operator
}};

// The rotating colours of table columns and labels (kind 13).
constexpr std::array<KindColours, 6> kRotating{{
    {rgb(150, 100, 0), rgb(229, 192, 123), rgb(170, 100, 0), rgb(230, 159, 0)},
    {rgb(10, 90, 170), rgb(97, 175, 239), rgb(0, 100, 170), rgb(86, 180, 233)},
    {rgb(40, 120, 30), rgb(152, 195, 121), rgb(0, 115, 80), rgb(0, 158, 115)},
    {rgb(152, 24, 160), rgb(198, 120, 221), rgb(160, 60, 120), rgb(204, 121, 167)},
    {rgb(0, 110, 130), rgb(86, 182, 194), rgb(130, 110, 0), rgb(240, 228, 66)},
    {rgb(180, 30, 50), rgb(224, 108, 117), rgb(200, 80, 0), rgb(230, 110, 30)},
}};

// The views point at string literals, so what `code_theme_id` and `code_theme_title` return stays
// valid for the whole run.
struct CodeThemeInfo {
    std::string_view id;
    std::string_view title;
    SyntaxPalette palette;
};

// The arguments follow the field order of `SyntaxPalette`, which is filled by position. Seven of
// them share one type, so two swapped colours would still compile.
constexpr SyntaxPalette palette_row(std::uint32_t background, std::uint32_t text, std::uint32_t line_number,
                                    std::uint32_t current_line_number, std::uint32_t current_line,
                                    std::uint32_t indent_guide, std::uint32_t caret, bool dark) {
    return {rgb_hex(background),   rgb_hex(text),         rgb_hex(line_number), rgb_hex(current_line_number),
            rgb_hex(current_line), rgb_hex(indent_guide), rgb_hex(caret),       dark};
}

// Named apart from the table because `syntax_palette_of` also returns One Dark and One Light
// directly for Auto.
constexpr SyntaxPalette kOneDark =
    palette_row(0x23272E, 0xABB2BF, 0x5F687A, 0xC8CDD7, 0x2C313C, 0x404650, 0xC8CDD7, true);
constexpr SyntaxPalette kOneLight =
    palette_row(0xFAFAFA, 0x383A42, 0x9D9D9F, 0x383A42, 0xF0F0F2, 0xDEDEE0, 0x526FFF, false);

// Rows are found by casting `CodeTheme` to an index, so their order must match its numeric values.
// The palette in row 0 just fills the field: `syntax_palette_of` answers for index 0 before it
// reads the table.
constexpr std::array<CodeThemeInfo, kCodeThemeCount> kCodeThemes{{
    {"auto", "As the theme (One Dark / One Light)", kOneLight},  // palette chosen by `dark`
    {"one-dark", "One Dark", kOneDark},
    {"one-light", "One Light", kOneLight},
    {"monokai", "Monokai",
     palette_row(0x272822, 0xF8F8F2, 0x90908A, 0xF8F8F2, 0x3E3D32, 0x464741, 0xF8F8F0, true)},
    {"github-dark", "GitHub Dark",
     palette_row(0x0D1117, 0xE6EDF3, 0x6E7681, 0xE6EDF3, 0x161B22, 0x21262D, 0xE6EDF3, true)},
    {"github-light", "GitHub Light",
     palette_row(0xFFFFFF, 0x1F2328, 0x8C959F, 0x1F2328, 0xF6F8FA, 0xD0D7DE, 0x1F2328, false)},
    {"solarized-dark", "Solarized Dark",
     palette_row(0x002B36, 0x839496, 0x586E75, 0x93A1A1, 0x073642, 0x0E4250, 0x93A1A1, true)},
    {"solarized-light", "Solarized Light",
     palette_row(0xFDF6E3, 0x657B83, 0x93A1A1, 0x586E75, 0xEEE8D5, 0xE4DDC8, 0x586E75, false)},
}};

// The token colours of a code theme by slot: keyword, string, number, comment, tag (also keys),
// attribute, type, function, variable, meta.
using TokenColours = std::array<std::uint32_t, 10>;
// In both One tables the colours of keyword, string, number, comment, type, function, variable and
// kind 17 equal the normal ones in `kKindColours`. Tag, key and attribute differ, so those are the
// spans that change with the code look.
constexpr TokenColours kOneDarkTokens{0xC678DD, 0x98C379, 0xD19A66, 0x7F848E, 0xE06C75,
                                      0xD19A66, 0xE5C07B, 0x61AFEF, 0xE06C75, 0x56B6C2};
constexpr TokenColours kOneLightTokens{0x9818A0, 0x28781E, 0xAA5A00, 0x787878, 0xC83228,
                                       0xAA5A00, 0x966400, 0x285FD2, 0xC83228, 0x0078A0};
constexpr TokenColours kMonokaiTokens{0xF92672, 0xE6DB74, 0xAE81FF, 0x88846F, 0xF92672,
                                      0xA6E22E, 0x66D9EF, 0xA6E22E, 0xFD971F, 0xA6E22E};
constexpr TokenColours kGitHubDarkTokens{0xFF7B72, 0xA5D6FF, 0x79C0FF, 0x8B949E, 0x7EE787,
                                         0x79C0FF, 0xFFA657, 0xD2A8FF, 0xFFA657, 0xD2A8FF};
constexpr TokenColours kGitHubLightTokens{0xCF222E, 0x0A3069, 0x0550AE, 0x59636E, 0x116329,
                                          0x0550AE, 0x953800, 0x8250DF, 0x953800, 0x8250DF};
// Serves both Solarized themes: their token colours are the same and just the grounds in
// `kCodeThemes` differ.
constexpr TokenColours kSolarizedTokens{0x859900, 0x2AA198, 0xD33682, 0x6C8A91, 0x268BD2,
                                        0xB58900, 0xB58900, 0x268BD2, 0xCB4B16, 0x6C71C4};

// The slot of a span kind, or none (levels, times, punctuation and columns have none).
constexpr int token_slot(std::uint8_t kind) {
    // Slots follow the order of `TokenColours`, not the kind numbers: kind 14 gives slot 6, which
    // is 0xE5C07B in One Dark.
    switch (kind) {
    case 0: return 0;   // keyword
    case 1: return 1;   // string
    case 2: return 2;   // number
    case 3: return 3;   // comment
    case 4: return 4;   // tag
    // Keys share the tag's slot, so kinds 4 and 6 look the same under a code theme though
    // `kKindColours` has a row for each.
    case 6: return 4;   // key
    case 5: return 5;   // attribute
    case 14: return 6;  // type
    case 15: return 7;  // function
    case 16: return 8;  // variable
    case 17: return 9;  // meta
    // Also reached by kinds above 17. The caller must test for -1 before it uses the slot as an
    // index.
    default: return -1;
    }
}

// Returns a reference to a constant table, so nothing is copied for a span and the result may be
// kept.
const TokenColours& token_colours(CodeTheme theme, bool dark) {
    switch (theme) {
    case CodeTheme::OneDark: return kOneDarkTokens;
    case CodeTheme::OneLight: return kOneLightTokens;
    case CodeTheme::Monokai: return kMonokaiTokens;
    case CodeTheme::GitHubDark: return kGitHubDarkTokens;
    case CodeTheme::GitHubLight: return kGitHubLightTokens;
    case CodeTheme::SolarizedDark:
    case CodeTheme::SolarizedLight: return kSolarizedTokens;
    // Auto and values outside the enum end here, the same choice that `syntax_palette_of` makes
    // for the grounds.
    default: return dark ? kOneDarkTokens : kOneLightTokens;
    }
}

// High contrast on an opaque colour: darker on a light theme, 30% of the
// way to white on a dark one.
constexpr std::uint8_t high_contrast_channel(std::uint8_t c, bool dark) {
    // The sum is done in `int`, so it can't wrap at 8 bits. 100 becomes 100 + 155 * 3 / 10 = 146,
    // 0 becomes 76 and 255 stays 255.
    if (dark) return static_cast<std::uint8_t>(c + (255 - c) * 3 / 10);
    // Keeps three fifths of the channel: 100 becomes 60 and 255 becomes 153, while black stays
    // black.
    return static_cast<std::uint8_t>(c * 3 / 5);
}

// Sets alpha to 255 whatever came in, so a translucent colour must not be passed here;
// `accessible_colour_with` checks the alpha first.
Rgba high_contrast_opaque(Rgba c, bool dark) {
    return {high_contrast_channel(c.r, dark), high_contrast_channel(c.g, dark), high_contrast_channel(c.b, dark),
            255};
}

// Undoes the alpha multiplication, rounding to nearest. `alpha` must not be 0, as it is the
// divisor. A channel of 60 at alpha 128 gives 120; one larger than its alpha is clamped to 255
// instead of wrapping.
std::uint8_t unpremultiply_channel(std::uint8_t c, std::uint8_t alpha) {
    const float scaled = static_cast<float>(c) * (255.0f / static_cast<float>(alpha)) + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

std::uint8_t premultiply_channel(std::uint8_t c, std::uint8_t alpha) {
    // Integer form of c * alpha / 255 rounded to nearest, without a division. For 120 at alpha
    // 128, t is 15360, the inner shift gives 60, and (15360 + 60 + 128) >> 8 is 60.
    const unsigned t = static_cast<unsigned>(c) * alpha;
    return static_cast<std::uint8_t>((t + ((t + 128) >> 8) + 128) >> 8);
}

}  // namespace

std::uint8_t accessibility_bits() { return g_accessibility_bits.load(std::memory_order_relaxed); }
void set_accessibility_bits(std::uint8_t bits) { g_accessibility_bits.store(bits, std::memory_order_relaxed); }

// Any byte can be stored, for instance from `set_code_theme_byte`, so the check sits on the read:
// 200 comes back as Auto and the cast can't yield an unknown theme.
CodeTheme code_theme() {
    const std::uint8_t value = g_code_theme.load(std::memory_order_relaxed);
    return value < kCodeThemeCount ? static_cast<CodeTheme>(value) : CodeTheme::Auto;
}
void set_code_theme(CodeTheme theme) { set_code_theme_byte(static_cast<std::uint8_t>(theme)); }
void set_code_theme_byte(std::uint8_t value) { g_code_theme.store(value, std::memory_order_relaxed); }

std::string_view code_theme_id(CodeTheme theme) {
    const auto index = static_cast<std::size_t>(theme);
    // A value outside the table falls back to row 0, so the result is "auto" and not a read past
    // the end.
    return kCodeThemes[index < kCodeThemeCount ? index : 0].id;
}

std::string_view code_theme_title(CodeTheme theme) {
    const auto index = static_cast<std::size_t>(theme);
    return kCodeThemes[index < kCodeThemeCount ? index : 0].title;
}

Rgba accessible_colour(Rgba colour, ColourRole role, bool dark) {
    return accessible_colour_with(accessibility_bits(), colour, role, dark);
}

// Works on plain channels between an unpremultiply and a premultiply, since the role colours are
// plain and the alpha may change on the way. Under high contrast alone, (60, 0, 0, 128) becomes
// red 120, alpha 192, and is returned as (90, 0, 0, 192).
Rgba accessible_colour_with(std::uint8_t bits, Rgba colour, ColourRole role, bool dark) {
    if ((bits & (kColourBlindSafe | kHighContrast)) == 0) return colour;

    Rgba c = colour;
    // Alpha 0 has no colour to recover and would divide by zero; at 255 the channels are plain
    // already.
    if (c.a != 0 && c.a != 255) {
        c.r = unpremultiply_channel(c.r, c.a);
        c.g = unpremultiply_channel(c.g, c.a);
        c.b = unpremultiply_channel(c.b, c.a);
    }
    if (bits & kColourBlindSafe) {
        // A role beyond the table is read as the last one, Accent.
        const auto index = std::min<std::size_t>(static_cast<std::size_t>(role), kSafeRoleColours.size() - 1);
        const Rgba safe = dark ? kSafeRoleColours[index].dark : kSafeRoleColours[index].light;
        c.r = safe.r;
        c.g = safe.g;
        c.b = safe.b;
    }
    // Runs after the role colour is in place, so with both bits set it is the safe colour that is
    // strengthened: opaque Bad on light goes from (200, 80, 0) to (120, 48, 0).
    if (bits & kHighContrast) {
        if (c.a == 255) {
            c = high_contrast_opaque(c, dark);
        } else {
            // A translucent fill gains contrast through opacity and keeps its hue: 128 becomes
            // 192, and 200 would be 300 but stops at 230. The cap keeps it below 255, so what lies
            // under it still shows.
            c.a = static_cast<std::uint8_t>(std::min(c.a + c.a / 2, 230));
        }
    }
    // Clears the channels too, as a role colour may have been written into them above.
    if (c.a == 0) return {0, 0, 0, 0};
    if (c.a == 255) return c;
    return {premultiply_channel(c.r, c.a), premultiply_channel(c.g, c.a), premultiply_channel(c.b, c.a), c.a};
}

Rgba role_text_colour(ColourRole role, bool dark) { return role_text_colour_with(accessibility_bits(), role, dark); }

Rgba role_text_colour_with(std::uint8_t bits, ColourRole role, bool dark) {
    const RoleText& row = kRoleText[std::min<std::size_t>(static_cast<std::size_t>(role), kRoleText.size() - 1)];
    const bool safe = (bits & kColourBlindSafe) != 0;
    // With both bits set, Bad on light starts at 0xA33F00, or (163, 63, 0), and is darkened to
    // (97, 37, 0) below.
    const Rgba c = rgb_hex(dark ? (safe ? row.safe_dark : row.dark) : (safe ? row.safe_light : row.light));
    // High contrast moves it further from the background: darker on light, lighter on dark.
    return (bits & kHighContrast) ? high_contrast_opaque(c, dark) : c;
}

// Reads r, g and b alone, so a translucent colour has to be blended onto its ground before it is
// measured. The order of the arguments doesn't matter.
double contrast_ratio(Rgba a, Rgba b) {
    const auto linear = [](std::uint8_t v) {
        const double s = double(v) / 255.0;
        // Decodes sRGB to linear light, with a straight segment near black and a power curve above
        // it; the weights below apply to linear values.
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](Rgba c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 keeps the divisor above zero for black: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgba palette_colour(std::uint8_t kind, std::uint8_t index, bool dark) {
    return palette_colour_with(accessibility_bits(), kind, index, dark);
}

// `index` matters for kind 13 alone: 8 picks row 8 % 6 = 2 of `kRotating`. Number (kind 2) on dark
// with both bits set starts at (230, 159, 0) and is lightened to (237, 187, 76).
Rgba palette_colour_with(std::uint8_t bits, std::uint8_t kind, std::uint8_t index, bool dark) {
    // Must come before the table is indexed, as `kind` may be any byte.
    if (kind >= kHighlightKindCount) kind = 12;
    const KindColours& row = kind == kPaletteKind ? kRotating[index % kRotating.size()] : kKindColours[kind];
    Rgba c;
    if (bits & kColourBlindSafe) {
        c = dark ? row.safe_dark : row.safe_light;
    } else {
        c = dark ? row.normal_dark : row.normal_light;
    }
    if (bits & kHighContrast) c = high_contrast_opaque(c, dark);
    c.a = 255;
    return c;
}

Rgba span_colour(std::uint8_t kind, std::uint8_t sub, bool code_look, CodeTheme theme, bool dark, std::uint8_t bits) {
    const int slot = token_slot(kind);
    // Code themes have one colour per slot and no safe or high-contrast variant, so either bit
    // sends the span to the interface colours, which have both.
    if (code_look && (bits & (kColourBlindSafe | kHighContrast)) == 0 && slot >= 0)
        return rgb_hex(token_colours(theme, dark)[std::size_t(slot)]);
    return palette_colour_with(bits, kind, sub, dark);
}

// Looks at the red channel alone, which is enough for the near-neutral window fills that
// `ui_theme_colours` sets. It needs a current ImGui context and follows the style in use, not a
// stored setting.
bool style_is_dark() { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f; }

std::uint32_t error_text_colour() { return pack_abgr(role_text_colour(ColourRole::Bad, style_is_dark())); }

Rgba highlight_colour(std::uint8_t bits, std::uint32_t index, bool dark) {
    // The one palette the view's own painters use too.
    const HighlightRgb c = highlight_rgb(index, (bits & kColourBlindSafe) != 0);
    const bool high_contrast = (bits & kHighContrast) != 0;
    // On a dark theme the mark covers about 37% of what is under it, and 56% under high contrast;
    // on a light one 43% and 65%.
    const std::uint8_t alpha = dark ? (high_contrast ? 142 : 95) : (high_contrast ? 165 : 110);
    const auto premultiplied = [alpha](std::uint8_t v) {
        // Keeps each channel at or below alpha, as premultiplied colours require: 200 at alpha 95
        // is 74.5 and rounds to 75.
        return std::uint8_t(std::lround(double(v) * double(alpha) / 255.0));
    };
    return {premultiplied(c.r), premultiplied(c.g), premultiplied(c.b), alpha};
}

namespace {

// ImGui's style wants floats from 0 to 1 with alpha kept apart, unlike the premultiplied `Rgba`:
// 0x666666 gives 0.4 in each channel.
ImVec4 colour4(std::uint32_t rrggbb, float alpha = 1.0f) {
    return ImVec4(float((rrggbb >> 16) & 255) / 255.0f, float((rrggbb >> 8) & 255) / 255.0f,
                  float(rrggbb & 255) / 255.0f, alpha);
}

// Filled by position in `ui_theme_colours`, so the field order is part of the contract: in the
// dark set the fourth value, 0x00449A, is the selection and the last, 0xFFD200, the hovered
// outline.
struct HighContrastSet {
    std::uint32_t text, background, faint, selection, outline, inactive_fill, inactive_outline, hovered_fill,
        hovered_outline;
};

// Overwrites just the entries named here, so a standard style must be loaded first. Tabs, weak
// text and the progress fill are not among them; the caller sets those it needs afterwards.
void high_contrast(ImGuiStyle& style, const HighContrastSet& set) {
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = colour4(set.text);
    for (ImGuiCol col : {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_FrameBg, ImGuiCol_MenuBarBg,
                         ImGuiCol_TitleBg, ImGuiCol_TitleBgCollapsed, ImGuiCol_ScrollbarBg})
        c[col] = colour4(set.background);
    c[ImGuiCol_TableRowBgAlt] = colour4(set.faint);
    c[ImGuiCol_TextSelectedBg] = colour4(set.selection);
    c[ImGuiCol_Header] = colour4(set.selection);
    c[ImGuiCol_Border] = colour4(set.outline);
    c[ImGuiCol_Separator] = colour4(set.outline);
    c[ImGuiCol_Button] = colour4(set.inactive_fill);
    c[ImGuiCol_ScrollbarGrab] = colour4(set.inactive_outline);
    c[ImGuiCol_CheckMark] = colour4(set.hovered_outline);
    c[ImGuiCol_NavHighlight] = colour4(set.hovered_outline);
    // Hovered and pressed states share one fill, so pressing a hovered button doesn't change its
    // colour.
    for (ImGuiCol col : {ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive,
                         ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive, ImGuiCol_TitleBgActive})
        c[col] = colour4(set.hovered_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = colour4(set.hovered_outline);
    c[ImGuiCol_ScrollbarGrabActive] = colour4(set.hovered_outline);
}

}  // namespace

// Each branch first loads a complete standard colour set and then overrides parts of it. That
// order matters: the standard call would wipe earlier overrides, and without it colours of the
// previous theme would remain after a switch.
void ui_theme_colours(UiTheme theme, ImGuiStyle& style) {
    switch (theme) {
    case UiTheme::Light:
        ImGui::StyleColorsLight(&style);
        // The standard light grey of weak text reads at 2.5:1 on the window colour.
        style.Colors[ImGuiCol_TextDisabled] = colour4(0x666666);
        // The standard tabs are two shades of one pale blue: the active tab is white here.
        style.Colors[ImGuiCol_Tab] = colour4(0xC4CAD3);
        style.Colors[ImGuiCol_TabUnfocused] = colour4(0xC4CAD3);
        style.Colors[ImGuiCol_TabHovered] = colour4(0xD8DDE5);
        style.Colors[ImGuiCol_TabActive] = colour4(0xFFFFFF);
        style.Colors[ImGuiCol_TabUnfocusedActive] = colour4(0xF5F5F5);
        return;
    case UiTheme::HighContrastDark:
        ImGui::StyleColorsDark(&style);
        high_contrast(style, {0xC8C8C8, 0x000000, 0x1C1C1C, 0x00449A, 0xAAAAAA, 0x141414, 0xBEBEBE, 0x2D2D2D, 0xFFD200});
        // About 7.5:1 on the black background, so weak text stays readable and still dimmer than
        // normal text.
        style.Colors[ImGuiCol_TextDisabled] = colour4(0x9A9A9A);
        // The standard yellow progress fill leaves the light text over it unreadable.
        style.Colors[ImGuiCol_PlotHistogram] = colour4(0x00449A);
        style.Colors[ImGuiCol_Tab] = colour4(0x1C1C1C);
        style.Colors[ImGuiCol_TabUnfocused] = colour4(0x1C1C1C);
        style.Colors[ImGuiCol_TabActive] = colour4(0x00449A);
        style.Colors[ImGuiCol_TabUnfocusedActive] = colour4(0x00449A);
        style.Colors[ImGuiCol_TabHovered] = colour4(0x2D2D2D);
        return;
    case UiTheme::HighContrastLight:
        ImGui::StyleColorsLight(&style);
        high_contrast(style, {0x373737, 0xFFFFFF, 0xE3E3E3, 0xA8CBFF, 0x555555, 0xEBEBEB, 0x414141, 0xD2D2D2, 0x0046C8});
        // About 7:1 on the white background.
        style.Colors[ImGuiCol_TextDisabled] = colour4(0x595959);
        style.Colors[ImGuiCol_Tab] = colour4(0xBEBEBE);
        style.Colors[ImGuiCol_TabUnfocused] = colour4(0xBEBEBE);
        style.Colors[ImGuiCol_TabActive] = colour4(0xFFFFFF);
        style.Colors[ImGuiCol_TabUnfocusedActive] = colour4(0xFFFFFF);
        style.Colors[ImGuiCol_TabHovered] = colour4(0xD2D2D2);
        return;
    case UiTheme::Dark:
    // A value outside the enum gets the dark theme too.
    default: {
        ImGui::StyleColorsDark(&style);
        ImVec4* c = style.Colors;
        // `style_is_dark` judges by this entry: red 0x17 is 23 / 255 = 0.09, well under its limit
        // of 0.5. A new window fill must stay on the right side of that limit, or
        // `error_text_colour` picks the wrong column.
        c[ImGuiCol_WindowBg] = colour4(0x171C27);
        c[ImGuiCol_MenuBarBg] = colour4(0x1E2431);
        c[ImGuiCol_ChildBg] = colour4(0x1E2431);
        c[ImGuiCol_PopupBg] = colour4(0x1E2431);
        c[ImGuiCol_FrameBg] = colour4(0x11151E);
        c[ImGuiCol_Button] = colour4(0x212837);
        // The pressed variants of these three are not set in this branch and keep the standard
        // dark colours.
        for (ImGuiCol col : {ImGuiCol_ButtonHovered, ImGuiCol_FrameBgHovered, ImGuiCol_HeaderHovered})
            c[col] = colour4(0x2D3A4E);
        c[ImGuiCol_TextSelectedBg] = colour4(0x2A5270);
        c[ImGuiCol_Header] = colour4(0x2A5270);
        c[ImGuiCol_NavHighlight] = colour4(0xDAF0FC);
        // Weak text a little lighter than the standard grey, which reads at 3.9:1 on the panels.
        c[ImGuiCol_TextDisabled] = colour4(0x939AA7);
        // The standard yellow progress fill under white text reads at 1.9:1 ("Indexing 27%").
        c[ImGuiCol_PlotHistogram] = colour4(0x2F67A8);
        c[ImGuiCol_PlotHistogramHovered] = colour4(0x3A78C0);
        // The standard tabs are two shades of one blue: the active tab is the bright one here.
        c[ImGuiCol_Tab] = colour4(0x222A3A);
        c[ImGuiCol_TabUnfocused] = colour4(0x222A3A);
        c[ImGuiCol_TabHovered] = colour4(0x2D3A4E);
        c[ImGuiCol_TabActive] = colour4(0x2F67A8);
        // The active tab of an unfocused window takes the selection colour, duller than the
        // focused one but still distinct from the inactive tabs.
        c[ImGuiCol_TabUnfocusedActive] = colour4(0x2A5270);
        return;
    }
    }
}

SyntaxPalette syntax_palette(bool dark) { return syntax_palette_of(code_theme(), dark); }

SyntaxPalette syntax_palette_of(CodeTheme theme, bool dark) {
    const auto index = static_cast<std::size_t>(theme);
    // `dark` counts for Auto and unknown values alone. A named theme keeps its own grounds, so
    // Solarized Dark stays dark in a light interface, and callers can read the `dark` field of the
    // result.
    if (index == 0 || index >= kCodeThemeCount) return dark ? kOneDark : kOneLight;
    return kCodeThemes[index].palette;
}

}  // namespace quorvel
