// The Font window: the built-in font, the monospace fonts installed on the system or any font
// file for the document text, with a preview, the error of a choice that failed and a warning
// for a font that is not monospaced. Also the interface-language menu's entries and choice.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/status.h"
#include "app/ui/window.h"
#include "i18n.h"
#include "view/fonts/installed_fonts.h"

struct ImGuiContext;

namespace quorvel {

class TextLayer;

// Whether two font paths name the same file, compared component by component.
bool same_font_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A click in the language menu (View tab): sets the interface language, rebuilds the fonts for
// it (a failing font file is left as it was, without a message) and saves the session state.
void choose_ui_language(App& app, ImGuiContext* ui, UiLanguage language);

// Installs the choice through the App's font loader and remembers it; a failure leaves the
// previous font and puts the loader's message into the font window.
void set_font(App& app, ImGuiContext* ui, const FontChoice& choice);
// The same with the UI context kept for the UI thread; without one the choice is dropped.
void set_font_with_thread_context(App& app, const FontChoice& choice);

class FontWindow : public Window {
public:
    std::string_view id() const override { return "font"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    void open() { open_ = true; }
    bool is_open() const { return open_; }
    // What the font loader answered to the last choice: the font is monospaced, or why the
    // file could not be used.
    void note_loaded(const std::expected<bool, std::string>& loaded);
    const std::optional<std::string>& error() const { return error_; }
    bool not_monospaced() const { return not_monospaced_; }

    // The installed fonts as listed when the window was drawn after opening (none while closed).
    const std::optional<std::vector<InstalledFont>>& installed() const { return installed_; }

private:
    bool open_ = false;
    std::optional<std::string> error_;
    bool not_monospaced_ = false;
    ImGuiContext* ui_ = nullptr;  // the frame's context of the last draw
    std::optional<std::vector<InstalledFont>> installed_;
    struct Choose {
        FontChoice font;
    };
    struct PickFile {};
    struct Close {};
    std::optional<std::variant<Choose, PickFile, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
