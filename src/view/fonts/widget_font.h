// The widgets' own font (tab names, the status bar, dialogs) in the toolkit's atlas: the
// proportional family of the font set, the system's sans-serif face, then "Hack", then every
// loaded fallback font, merged into one atlas font so that each character comes from the first
// of them that has it. The atlas holds only the characters the interface texts use and those
// that widget texts brought since; a text with characters that no font of the family has hands
// them to the fallback loader. The atlas is rebuilt between frames, never inside one, whenever
// new characters or new fallback fonts arrived.
//
// The toolkit stores characters in 16 bits: a character above U+FFFF is drawn from a glyph of
// our own rasterising, placed at a private-use code point that `for_widgets` puts into the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "view/fonts/font_set.h"
#include "jobs.h"

struct ImFont;
struct ImFontAtlas;

namespace quorvel {

class FallbackFontLoader;

// The pixel size the monospace widget font is drawn at: 13 points, the largest its lists use.
inline constexpr float kMonospaceWidgetPx = 17.0f;

class WidgetFont {
public:
    // `loader` may be null (missing characters then stay missing).
    WidgetFont(float size_px, std::shared_ptr<FallbackFontLoader> loader, RepaintNotifier repaint);

    // Notes the characters of a text drawn in widgets: new ones join the next atlas (and a frame
    // is asked for), those no font of the family has are handed to the fallback loader.
    void note(std::string_view utf8);
    // `note`, then the text as the atlas can draw it (characters above U+FFFF at their slots).
    std::string for_widgets(std::string_view utf8);

    // Whether characters or fallback fonts arrived since the last build.
    bool rebuild_needed() const;
    // Clears and rebuilds the atlas. Only between frames; the caller uploads the texture again.
    void build(ImFontAtlas& atlas);

    // The last build's monospace font (none without the built-in monospace face): for lists
    // whose columns must line up, drawn at kMonospaceWidgetPx and scaled down for smaller text.
    ImFont* monospace() const { return mono_; }

    // What the last build held (tests and diagnostics).
    std::size_t built_fallbacks() const { return built_fallbacks_; }
    bool built_has(char32_t c) const;

private:
    struct FamilyFont {
        FontData data;
        bool primary = false;
    };
    std::vector<FamilyFont> family() const;
    bool family_has(char32_t c) const;
    char32_t take_slot();

    float size_px_;
    std::shared_ptr<FallbackFontLoader> loader_;
    RepaintNotifier repaint_;
    std::vector<bool> interface_chars_;        // the BMP characters of every interface text
    std::unordered_set<char32_t> seen_;        // every character noted so far
    std::vector<char32_t> extra_;              // noted characters the interface texts lack
    std::unordered_map<char32_t, char32_t> slots_;  // characters above U+FFFF → private-use slots
    std::unordered_set<char32_t> built_;       // characters above U+FFFF drawn by the last build
    char32_t next_slot_ = 0xF8FF;
    std::vector<std::uint16_t> ranges_;        // the last build's ranges (the atlas points into them)
    std::vector<std::uint16_t> interface_ranges_;  // those of the interface texts alone
    std::size_t built_extra_ = 0;
    std::size_t built_fallbacks_ = 0;
    bool built_once_ = false;
    ImFont* font_ = nullptr;  // the last build's font (owned by the atlas)
    ImFont* mono_ = nullptr;  // the last build's monospace font (owned by the atlas)
    FontData cjk_;  // a face with the Han characters of the Chinese interface texts
};

// The window's widget font while a window runs; null otherwise.
WidgetFont* current_widget_font();
void set_current_widget_font(WidgetFont* font);

// The window's monospace widget font; null without a window or a monospace face.
ImFont* widget_monospace_font();

// WidgetFont::for_widgets of the window's widget font; the text unchanged without a window.
std::string widget_text(std::string_view utf8);

}  // namespace quorvel
