/*
 * Lets the user pick the font of the document text and loads it. Drawing sees the App as const, so
 * a click is only noted in choice_, and apply carries it out afterwards with an App it may change.
 * Loading goes through set_font, which reports the outcome back to the window and touches the
 * settings on success alone. The list of installed fonts is read once per opening and dropped when
 * the window closes.
 */
#include "app/find/navigation/font_window.h"

#include <imgui.h>

#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/ui_context.h"
#include "app/ui/widgets.h"
#include "app/ui/window_frame.h"
#include "file/paths.h"
#include "view/text_layer.h"
#include "view/text_view.h"

namespace quorvel {

namespace {

constexpr const char* kPreview = "0O 1lI| {}[] => != ~ -- ...\nThe quick brown fox \xC2\xB7 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC2\xB7 O'zbekcha";

ImVec4 to_vec(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
// Judges the theme by the red channel of the window background, to pick readable error and warning
// colours.
bool dark_theme() { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f; }

}  // namespace

// Purely lexical, without touching the disk: a link to the same file counts as another path, while
// /a//b equals /a/b because both split into the same components.
bool same_font_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void choose_ui_language(App& app, ImGuiContext* ui, UiLanguage language) {
    // The language is set before the loader runs, as the fonts are rebuilt for the language in
    // force. The loader's answer is dropped on purpose, so the font window's error stays as it
    // was.
    set_ui_language(language);
    if (app.services.load_user_font) (void)app.services.load_user_font(ui, app.settings.user_font);
    app.session_changed();
}

void set_font(App& app, ImGuiContext* ui, const FontChoice& choice) {
    // No text layer yet (the first frame installs the loader): no font to load into.
    if (!app.services.load_user_font) return;
    auto loaded = app.services.load_user_font(ui, choice);
    // The outcome is noted before the early return so that a failure reaches the window, while the
    // settings keep naming the last font that loaded.
    app.windows.find<FontWindow>().note_loaded(loaded);
    if (!loaded) return;
    app.settings.user_font = choice;
    app.session_changed();
}

void set_font_with_thread_context(App& app, const FontChoice& choice) {
    if (ImGuiContext* ui = thread_ui_context()) set_font(app, ui, choice);
}

// The bool inside a successful answer says whether the font is monospaced. A failure leaves
// not_monospaced_ untouched; draw shows the error in preference to the warning, so an older flag
// does not show beside it.
void FontWindow::note_loaded(const std::expected<bool, std::string>& loaded) {
    if (!loaded) {
        error_ = loaded.error();
        return;
    }
    error_.reset();
    not_monospaced_ = !*loaded;
}

bool FontWindow::shown(const App&) const { return open_; }

void FontWindow::draw(const App& app, WindowFrame& window_frame) {
    ui_ = window_frame.ui;  // the fonts chosen are installed into it by `apply`
    TextLayer* const text = window_frame.text;
    choice_.reset();
    // Every opening lists the font folders again.
    if (!installed_) installed_ = list_system_fonts(font_dirs(font_dir_settings_from_environment()));
    const std::optional<std::filesystem::path>& current = app.settings.user_font;
    ToolWindow frame("font", translate("Font"), ToolWindowOptions{.fit = ToolWindowFit::First, .collapsible = true});
    if (frame.visible()) {
        const std::string label(translate("Font of the text (monospaced fonts keep columns aligned):"));
        ImGui::TextUnformatted(label.c_str());
        const float row = ImGui::GetTextLineHeightWithSpacing();
        // The built-in row, one per installed font, and one spare for a font in use that is not
        // installed. Ten fonts make 12 rows; at 20 pixels a row that is 248 with the margin, and
        // past 260 the list scrolls.
        const std::size_t rows = 1 + installed_->size() + 1;
        // As wide as the longest name (within reason) the first time; then as wide as the window.
        float widest = text_width(translate("Built-in (Hack)"));
        // Measuring every name costs time, so it is done only while the window works out its
        // natural size.
        if (window_measuring()) {
            for (const InstalledFont& f : *installed_) widest = std::max(widest, text_width(f.name));
        }
        const float list_width = std::min(widest, ImGui::GetFontSize() * 36) + ImGui::GetStyle().WindowPadding.x * 2;
        ImGui::BeginChild("font-list", ImVec2(fill_or_natural(ImVec2(0, 0), ImVec2(list_width, 0)).x,
                                              std::min(260.0f, float(rows) * row + 8)),
                          true);
        const std::string builtin(translate("Built-in (Hack)"));
        // An empty FontChoice stands for the built-in font, which is also why this row is selected
        // when no font is set. ImGui does not draw what follows the ##.
        if (ImGui::Selectable(fmt::format("{}##builtin", builtin).c_str(), !current)) choice_ = Choose{FontChoice{}};
        note_item("font/builtin", true, builtin);
        // Stays false when the font in use came from elsewhere, such as a picked file; it then
        // gets a row of its own below.
        bool listed = false;
        for (std::size_t i = 0; i < installed_->size(); ++i) {
            const InstalledFont& f = (*installed_)[i];
            const bool selected = current && same_font_path(*current, f.path);
            listed = listed || selected;
            // The index keeps the ImGui ids apart when two installed fonts share a name.
            ImGui::PushID(int(i));
            if (outside_row(f.name, selected)) choice_ = Choose{FontChoice{f.path}};
            // The path goes in as an argument, not as the format, so a percent sign in it is shown
            // as it is.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", display_path(f.path).c_str());
            note_item(fmt::format("font/installed/{}", i), true, f.name);
            ImGui::PopID();
        }
        if (current && !listed) {
            ImGui::PushID("current-file");
            (void)outside_row(display_path(*current), true);  // the font in use; choosing it again does nothing
            note_item("font/current", true, display_path(*current));
            ImGui::PopID();
        }
        ImGui::EndChild();
        const std::string other(translate("Other font file\xE2\x80\xA6"));
        const RowButton buttons[] = {{.name = "other", .text = other}};
        if (button_row("font", buttons).pressed) choice_ = PickFile{};
        if (error_) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec(role_text_colour(ColourRole::Bad, dark_theme())));
            outside_text(*error_);
            ImGui::PopStyleColor();
            note_item("font/error", true, *error_);
        } else if (not_monospaced_) {
            const std::string warning(translate("This font is not monospaced, so columns will not line up."));
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec(role_text_colour(ColourRole::Warning, dark_theme())));
            ImGui::TextUnformatted(warning.c_str());
            ImGui::PopStyleColor();
            note_item("font/warning", true, warning);
        }
        ImGui::Separator();
        // The preview in the document text's own font and size.
        const float px = text_pixels(std::clamp(app.settings.font_size, 6.0f, 72.0f));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (text) {
            const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
            text->draw_text(ImGui::GetWindowDrawList(), at.x, at.y, "0O 1lI| {}[] => != ~ -- ...", px, colour);
            text->draw_text(ImGui::GetWindowDrawList(), at.x, at.y + px * 1.3f,
                             "The quick brown fox \xC2\xB7 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC2\xB7 O'zbekcha", px, colour);
            // The sample's own width while the window measures: it is not laid out as an item.
            const float sample = px * 0.62f * 44;
            // Drawing into the draw list does not move ImGui's cursor, so the space is reserved
            // here. At 20 pixels the second line starts 26 down and 52 are reserved; without this
            // the next item would overlap the sample.
            ImGui::Dummy(ImVec2(fill_or_natural(ImVec2(ImGui::GetContentRegionAvail().x, 0), ImVec2(sample, 0)).x, px * 2.6f));
        } else {
            ImGui::TextUnformatted(kPreview);
        }
        note_item("font/preview", true, kPreview);
    }
    // Closing gives way to a choice made in the same frame, which it would otherwise overwrite.
    if (frame.closed() && !choice_) choice_ = Close{};
}

void FontWindow::apply(App& app) {
    // Covers a window that is closed by now, so the next opening lists the fonts afresh.
    if (!open_) {
        installed_.reset();
        return;
    }
    if (chosen<PickFile>(choice_)) {
        // Cleared before asking, so the dialog is requested once per click. The callback keeps a
        // pointer to this window, which therefore has to outlive the dialog. A cancelled dialog
        // brings no paths and changes nothing; of several paths the first is taken.
        choice_.reset();
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::OpenFiles;
        request.title = std::string(translate("Font"));
        request.filters = {FileDialogFilter{std::string(translate("Fonts")), {"*.ttf", "*.otf", "*.ttc"}}};
        // The chosen font is installed by the next frame's apply.
        ask_file_dialog(app, std::move(request), [this](App& app, FileDialogAnswer answer) {
            if (answer.error) app.set_status(*answer.error);
            if (!answer.paths.empty()) choice_ = Choose{FontChoice{answer.paths.front()}};
        });
    }
    bool changed = false;
    // Taken out of the member before acting, so one choice is carried out once. The pointer below
    // refers into this local copy, which lives until the end of the function.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (const Choose* choose = chosen<Choose>(choice)) {
        set_font(app, ui_, choose->font);
        changed = true;
    }
    if (chosen<Close>(choice)) {
        open_ = false;
        installed_.reset();
        changed = true;
    }
    if (changed) notify(app.repaint);
}

}  // namespace quorvel
