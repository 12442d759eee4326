// Colours that every painter shares: meaning colours that honour the
// colour-blind-safe and high-contrast settings, the colours of highlight kinds,
// and the palettes of the code themes.
//
// All of it reads two process-wide appearance bytes (written on the UI thread
// whenever the appearance is applied, read from any thread without a lock) and
// constant tables; nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ui_theme.h"

struct ImGuiStyle;

namespace quorvel {

// 8-bit RGBA, premultiplied alpha. Opaque colours have a = 255.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend constexpr bool operator==(Rgba, Rgba) = default;
};

constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
constexpr Rgba rgb_hex(std::uint32_t rrggbb) {
    return {static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
            static_cast<std::uint8_t>(rrggbb), 255};
}
// ImGui's packed colour layout (A in the top byte, R in the lowest).
constexpr std::uint32_t pack_abgr(Rgba c) {
    return static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
           static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24;
}

// Accessibility bits.
inline constexpr std::uint8_t kColourBlindSafe = 1;  // the `cvd` setting
inline constexpr std::uint8_t kHighContrast = 2;     // a high-contrast interface theme

// Whether an interface theme has dark backgrounds: the dark theme and the high-contrast dark one.
constexpr bool is_dark(UiTheme theme) { return theme == UiTheme::Dark || theme == UiTheme::HighContrastDark; }

std::uint8_t accessibility_bits();
void set_accessibility_bits(std::uint8_t bits);

// The stored code-theme byte; above 7 reads as Auto.
CodeTheme code_theme();
void set_code_theme(CodeTheme theme);
void set_code_theme_byte(std::uint8_t value);
// "auto", "one-dark", … as stored in the settings, and the menu title.
std::string_view code_theme_id(CodeTheme theme);
std::string_view code_theme_title(CodeTheme theme);

// The meaning of a colour handed to `accessible_colour`.
enum class ColourRole : std::uint8_t {
    Good = 0,
    Warning = 1,
    Bad = 2,
    Info = 3,
    Highlight = 4,
    Accent = 5,
};

// The colour actually painted for `colour` with that meaning, under the
// current accessibility bits. `dark`: the interface is in a dark theme.
Rgba accessible_colour(Rgba colour, ColourRole role, bool dark);
// Same with the bits given, for callers that hold their own copy.
Rgba accessible_colour_with(std::uint8_t bits, Rgba colour, ColourRole role, bool dark);

// The colour of text that carries a meaning (an error, a warning, a count that is good news, a
// note) on the interface's own backgrounds: read at 4.5:1 or more on the light and on the dark
// theme, also with colour-blind-safe colours and under high contrast. Painters of text use this;
// `accessible_colour` is for marks, bars and fills.
Rgba role_text_colour(ColourRole role, bool dark);
// Whether the toolkit's current style is a dark one (its window fill is dark).
bool style_is_dark();
// The text colour of an error in the current style, packed for the toolkit.
std::uint32_t error_text_colour();
Rgba role_text_colour_with(std::uint8_t bits, ColourRole role, bool dark);

// The contrast ratio of two opaque colours as the accessibility guidelines define it: 1 (the
// same) to 21 (black on white). Body text needs 4.5.
double contrast_ratio(Rgba a, Rgba b);

// Highlight kinds 0 to 17; kind 13 is the rotating palette chosen by index mod 6.
inline constexpr std::uint8_t kHighlightKindCount = 18;
inline constexpr std::uint8_t kPaletteKind = 13;
// Opaque colour of a highlight kind. A kind above 17 paints as plain text (12).
Rgba palette_colour(std::uint8_t kind, std::uint8_t index, bool dark);
Rgba palette_colour_with(std::uint8_t bits, std::uint8_t kind, std::uint8_t index, bool dark);

struct SyntaxPalette {
    Rgba background;
    Rgba text;
    Rgba line_number;
    Rgba current_line_number;
    Rgba current_line;
    Rgba indent_guide;
    Rgba caret;
    bool dark = false;
    friend constexpr bool operator==(const SyntaxPalette&, const SyntaxPalette&) = default;
};

// The colour of a highlighted span of kind `kind` (column number `sub` for table columns): the
// code theme's colour of its slot under the code look, unless high contrast or colour-blind-safe
// colours are on or the kind has no slot; else the interface's colour of the kind.
Rgba span_colour(std::uint8_t kind, std::uint8_t sub, bool code_look, CodeTheme theme, bool dark, std::uint8_t bits);

// The colour of numbered highlight `index` (index mod 8 of the normal or colour-blind-safe
// palette), translucent and premultiplied: more opaque on a light theme and under high contrast.
Rgba highlight_colour(std::uint8_t bits, std::uint32_t index, bool dark);

// The palette of the current code theme; `dark` decides the Auto theme.
SyntaxPalette syntax_palette(bool dark);
SyntaxPalette syntax_palette_of(CodeTheme theme, bool dark);

// The toolkit colours of an interface theme: the standard dark colours with the program's own
// blue-grey palette, the standard light colours, and the two high-contrast sets.
void ui_theme_colours(UiTheme theme, ImGuiStyle& style);

}  // namespace quorvel
