/*
 * Works out the packed colours in which the text view paints a document, and prepares the frame of
 * the hex view. The colours come from the settings, the document's language, the theme and the
 * accessibility bits, and are computed anew on each call, so nothing here has to be refreshed when
 * one of them changes. The highlighting checkpoints are only looked up here, not built.
 */
#include "app/ops/code/code_paint.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/ui/confirm.h"
#include "app/commands/dispatcher.h"
#include "app/appearance/view_commands.h"
#include "app/document/document.h"
#include "app/kit/central_area.h"
#include "app/shell/view_frame.h"
#include "app/ops/code/highlight_index.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/ui/error.h"
#include "app/ui/theme.h"
#include "ui_theme.h"
#include "view/highlight/hl_index.h"
#include "view/hex_view.h"

namespace quorvel {

namespace {

std::uint32_t packed(Rgba c) { return pack_abgr(c); }

// The view's text colour with every channel times 0.4: the guides under high contrast.
std::uint32_t faded(Rgba c) {
    // Alpha is scaled with the colours, which suits channels already multiplied by alpha: opaque
    // white, 255 in all four, becomes 102 in all four.
    const auto scale = [](std::uint8_t v) { return std::uint8_t(std::lround(float(v) * 0.4f)); };
    return packed({scale(c.r), scale(c.g), scale(c.b), scale(c.a)});
}

}  // namespace

bool interface_dark(const App& app) {
    const AppSettings& s = app.settings;
    // The remainder keeps a stored number within 0 to 3, so a 5 counts as 1.
    return is_dark(UiTheme(s.theme % 4));  // the desktop's while the theme follows it
}

std::optional<CodePaint> code_paint_for(const App& app, Document& doc) {
    if (!app.settings.syntax) return std::nullopt;
    const Language language = doc.language();
    if (language.tag == LanguageTag::Plain) return std::nullopt;
    CodePaint paint;
    paint.language = language;
    // This is null while the tab has no checkpoints for its current version and language.
    paint.checkpoints = highlight_checkpoints(app, doc, language);
    const std::uint8_t bits = accessibility_bits();
    const bool high_contrast = (bits & kHighContrast) != 0;
    // High contrast overrides the language's own look, which leaves palette empty and the paint's
    // background and text colours unset.
    const bool code_look = language.has_code_look() && !high_contrast;
    bool dark = interface_dark(app);
    const CodeTheme theme = code_theme();
    std::optional<SyntaxPalette> palette;
    if (code_look) {
        palette = syntax_palette(dark);
        // From here on the palette's darkness counts instead of the interface's, so that the span
        // colours below suit the background they are painted on. This has to come before the
        // loops.
        dark = palette->dark;
        paint.background = packed(palette->background);
        paint.text = packed(palette->text);
    }
    // Every kind is resolved here with column 0; the next loop resolves the Column kind again for
    // each of the column colours.
    for (std::uint8_t k = 0; k < kSpanKindCount; ++k) paint.kinds[k] = packed(span_colour(k, 0, code_look, theme, dark, bits));
    for (std::uint8_t c = 0; c < paint.columns.size(); ++c)
        paint.columns[c] = packed(span_colour(std::uint8_t(SpanKind::Column), c, code_look, theme, dark, bits));
    // Guides depend on the language alone and not on high contrast, so their colour needs a source
    // for the case without a palette.
    paint.guides = language.has_code_look();
    if (paint.guides) {
        if (palette) {
            paint.guide_colour = packed(palette->indent_guide);
        } else {
            // High contrast: the interface's text colour, faded.
            const ImVec4 t = ImGui::GetCurrentContext() ? ImGui::GetStyle().Colors[ImGuiCol_Text] : ImVec4(0, 0, 0, 1);
            // Clamping comes first, as a value above 1 would not fit in a byte. For example, 0.5
            // gives 127.5, which rounds to 128.
            const auto byte = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
            // Each colour is multiplied by its alpha before packing: a red of 1 at alpha 0.5 gives
            // 128, which faded then turns into 51.
            paint.guide_colour = faded({byte(t.x * t.w), byte(t.y * t.w), byte(t.z * t.w), byte(t.w)});
        }
    }
    return paint;
}

std::string code_view_dump_lines(const Document& doc) {
    if (doc.hex_view())
        return fmt::format("hex {} {} {}\nhex-scroll {:.0f}\n", doc.code_view.hex_top_row,
                           hex_row_count(doc.text_length()), hex_address_digits(doc.text_length()),
                           doc.code_view.hex_hscroll);
    return fmt::format("guides {}\n", doc.code_view.guide_segments);
}

void paint_hex_view(App& app, Document& doc, const CentralArea& area, FrameContext& ctx) {
    HexViewFrame frame{central_view_frame(area.left, area.top, area.right, area.bottom, ctx)};
    // A modal window takes all input.
    if (pending_confirm(app) || error_shown(app)) frame.input = nullptr;
    frame.has_keyboard = area.has_keyboard;
    frame.font_points = app.settings.font_size;
    show_hex_view(frame, doc);
}

}  // namespace quorvel
