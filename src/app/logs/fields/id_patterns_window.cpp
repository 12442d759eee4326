/*
 * Draws the key list as editable text and acts on the user's choice in a second step. Drawing gets
 * a read-only App, so it only records the choice, and `apply` then changes the settings or the
 * text. The optional text doubles as the open flag: dropping it closes the window.
 */
#include "app/logs/fields/id_patterns_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/ui_text.h"
#include "app/ui/widgets.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace {

constexpr int kTextRows = 12;

// "OK" at the right end of the row and "Reset to defaults" to its left.
void id_patterns_buttons(bool& ok, bool& reset) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string ok_text(ui_text("OK"));
    const std::string reset_text(ui_text("Reset to defaults"));
    const float ok_width = ImGui::CalcTextSize(ok_text.c_str()).x + style.FramePadding.x * 2;
    const float reset_width = ImGui::CalcTextSize(reset_text.c_str()).x + style.FramePadding.x * 2;
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Right-aligned, but never left of the current cursor: with a right edge of 320 and widths of
    // 30, 8 and 120 the row starts at 162, while an edge of 100 would give -58 and the cursor
    // stays.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - ok_width - style.ItemSpacing.x - reset_width));
    // ImGui takes the widget's id from the part after "###", so the button keeps its identity in
    // every language.
    if (ImGui::Button((reset_text + "###reset").c_str())) reset = true;
    note_item("id-patterns/reset", true, reset_text);
    ImGui::SameLine();
    if (ImGui::Button((ok_text + "###ok").c_str())) ok = true;
    note_item("id-patterns/ok", true, ok_text);
}

}  // namespace

bool IdPatternsWindow::shown(const App&) const { return text_.has_value(); }

void IdPatternsWindow::draw(const App&, WindowFrame&) {
    choice_.reset();
    // As wide as the keys' lines usually are, as tall as its content, and resized by the user.
    ToolWindow window("id-patterns", ui_text("Id patterns"),
                      ToolWindowOptions{.fit = ToolWindowFit::First, .first_size = ImVec2(320, 0)});
    if (window.visible()) {
        const std::string intro(ui_text("Keys whose values are ids, one per line (key=value, key: value, \"key\": "
                                        "\"value\"). UUIDs count when no key matches."));
        ImGui::PushTextWrapPos(0);
        outside_text(intro);
        ImGui::PopTextWrapPos();
        // The keys in the monospace font: key names such as "Id" and "ld" must read apart.
        ImFont* mono = widget_monospace_font();
        if (mono) ImGui::PushFont(mono);
        const float height = ImGui::GetTextLineHeight() * kTextRows + ImGui::GetStyle().FramePadding.y * 2;
        // Edits `text_` in place, so it must hold a value here; `shown` is true only then.
        ImGui::InputTextMultiline("##id-keys", &*text_, ImVec2(-1, height));
        if (mono) ImGui::PopFont();
        note_item("id-patterns/text", true, *text_);
        bool ok = false, reset = false;
        id_patterns_buttons(ok, reset);
        if (reset) choice_ = Reset{};
        if (ok) choice_ = Ok{};
    }
    // A button pressed in the same frame wins over closing, so an OK is not lost.
    if (window.closed() && !choice_) choice_ = Close{};
}

void IdPatternsWindow::apply(App& app) {
    // Taking the choice out clears it, so one click is applied once.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !text_) return;
    // Reset changes only the text and leaves the window open; the settings stay as they are until
    // OK.
    if (std::holds_alternative<Reset>(*choice)) {
        *text_ = id_keys_text(default_id_keys());
    } else if (std::holds_alternative<Ok>(*choice)) {
        // The keys are parsed before `text_` is dropped below.
        app.settings.id_keys = id_keys_from_text(*text_);
        app.session_changed();
        text_.reset();
    } else {
        text_.reset();
    }
    if (app.repaint) app.repaint();
}

}  // namespace quorvel
