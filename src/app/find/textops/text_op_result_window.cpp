/*
 * Shows the result of a text operation in a read-only text area and carries out the button pressed
 * there. show_text_op_result() stores the result, and its presence is what makes the window count
 * as shown. draw() gets the app as const, so it records the user's choice in choice_ and apply()
 * acts on it afterwards. Opening a tab or closing the window clears the result, while copying
 * leaves it in place.
 */
#include "app/find/textops/text_op_result_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/textops/text_op_commands.h"
#include "app/format.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "view/fonts/widget_font.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"

namespace quorvel {

std::string_view shown_part(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Bytes 80 to BF continue a UTF-8 character, so the cut steps back over them: "aé" is 61 C3
    // A9, and with a limit of 2 the cut moves from A9 to C3, which leaves "a".
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

void show_text_op_result(App& app, TextOp op, TextOpShown shown) {
    app.windows.find<TextOpResultWindow>().show(
        DecodedResult{std::move(shown.text), std::move(shown.bytes), shown.binary, op});
}

void TextOpResultWindow::draw(const App&, WindowFrame&) {
    choice_.reset();
    // Relies on shown(): without a stored result there is nothing to dereference.
    const DecodedResult& r = *result_;
    const std::string title = translate_format("{op}: the result", {{"op", translate(text_op_title(r.op))}});
    ToolWindow window("text-op-result", title, ToolWindowOptions{.fit = ToolWindowFit::First, .collapsible = true});
    if (window.visible()) {
        const std::string first = r.hex ? translate_format("{n} bytes that are not text, shown in hex.",
                                                           {{"n", std::to_string(r.bytes.size())}})
                                        : std::string(translate("Shown here rather than put in the document."));
        outside_text(first);
        note_item("text-op-result/first", true, first);
        shown_.assign(shown_part(r.text));
        // Leaves room under the text area for the buttons, and for the size note as well when the
        // text was cut.
        const float below = ImGui::GetFrameHeightWithSpacing() * (r.text.size() > shown_.size() ? 2.2f : 1.2f);
        // The first time: eighty characters wide (as wide as its lines when they are shorter)
        // and up to sixteen lines tall.
        ImVec2 natural(0, 0);
        if (window_measuring()) {
            float widest = 0;
            int lines = 0;
            // The test is <= so that an empty last line counts: "ab\n" gives two lines and an
            // empty text one. After the last line, at is size + 1, which ends the loop.
            for (std::size_t at = 0; at <= shown_.size() && lines < 16; ++lines) {
                const std::size_t end = std::min(shown_.find('\n', at), shown_.size());
                widest = std::max(widest, text_width(std::string_view(shown_).substr(at, std::min<std::size_t>(end - at, 200))));
                at = end + 1;
            }
            const ImGuiStyle& style = ImGui::GetStyle();
            natural = ImVec2(std::clamp(widest, ImGui::GetFontSize() * 24, ImGui::GetFontSize() * 46) + style.FramePadding.x * 2 +
                                 style.ScrollbarSize,
                             float(std::max(lines, 4)) * ImGui::GetTextLineHeight() + style.FramePadding.y * 2);
        }
        ImGui::InputTextMultiline("##result", &shown_, fill_or_natural(ImVec2(-1, -below), natural), ImGuiInputTextFlags_ReadOnly);
        note_item("text-op-result/text", true, shown_);
        if (r.text.size() > shown_.size())
            outside_text(translate_format("Only the first {size} are shown.", {{"size", format_size(kResultShownBytes)}}));
        if (ImGui::Button(translate("Copy"))) choice_ = Copy{};
        note_item("text-op-result/copy");
        ImGui::SameLine();
        if (ImGui::Button(translate("Open in a new tab"))) choice_ = OpenTab{};
        note_item("text-op-result/open");
    }
    // A button pressed in the same frame wins over closing.
    if (window.closed() && !choice_) choice_ = Close{};
}

void TextOpResultWindow::apply(App& app) {
    // Takes the choice out, so a second call without a draw in between does nothing.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !result_) return;
    if (std::holds_alternative<Copy>(*choice)) (void)copy_or_show_refusal(app, result_->text);
    if (std::holds_alternative<OpenTab>(*choice)) {
        // The result is moved out before the window is cleared, because r still has to fill the
        // new tab.
        DecodedResult r = std::move(*result_);
        result_.reset();
        app.new_untitled_tab();
        Document& doc = *app.active_document();
        doc.replace_range(0, 0, r.hex ? r.bytes : r.text, EditKind::Other);
        if (r.hex) doc.set_hex_view(true);
    }
    if (std::holds_alternative<Close>(*choice)) result_.reset();
}

}  // namespace quorvel
