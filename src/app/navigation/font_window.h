// The Font window: the built-in font, the monospace fonts installed on the system or any font
// file for the document text, with a preview, the error of a choice that failed and a warning
// for a font that is not monospaced. Also the interface-language menu's entries and choice.
#pragma once

#include <filesystem>
#include <optional>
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

class FontWindow : public Window {
public:
    std::string_view id() const override { return "font"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The installed fonts as listed when the window was drawn after opening (none while closed).
    const std::optional<std::vector<InstalledFont>>& installed() const { return installed_; }

private:
    ImGuiContext* ui_ = nullptr;  // the frame's context of the last draw
    std::optional<std::vector<InstalledFont>> installed_;
    std::optional<FontChoice> choice_;
    bool pick_file_ = false;
    bool closed_ = false;
};

}  // namespace quorvel
