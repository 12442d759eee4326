/*
 * Shows the rows of a replace preview, old text beside new, each with a line number that leads to
 * its match. A message fills `preview_`, and the window is shown for as long as that holds a
 * value. `draw` sees the App as const and records a click or the closing in `choice_`; `apply`
 * then moves the caret or drops the preview. The preview keeps its document's id, so the links
 * work only while that document is active.
 */
#include "app/find/search/replace_preview_window.h"

#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/search/search_routes.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

// Puts a text on a single line by drawing a sign for each line break.
std::string preview_row_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the '\r' of a "\r\n" pair is dropped, so the pair gives one sign: "a\r\nb" becomes
        // "a↵b". A '\r' on its own is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') {
            out += "\xE2\x86\xB5";
        } else {
            out += text[i];
        }
    }
    return out;
}

bool ReplacePreviewWindow::shown(const App&) const { return preview_.has_value(); }

// False means the message is of another kind and was left untouched; after true its rows and line
// numbers have been moved out.
bool ReplacePreviewWindow::take(App&, Document*, AppMessage& message) {
    auto* m = std::get_if<msg::ReplacePreview>(&message);
    if (!m) return false;
    // A newer preview replaces the one shown.
    preview_ = Preview{std::move(m->rows), std::move(m->line_numbers), m->document_id};
    return true;
}

void take_replace_preview(App& app, Document* doc, AppMessage& message) {
    (void)app.windows.find<ReplacePreviewWindow>().take(app, doc, message);
}

void ReplacePreviewWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    // Needs a preview, so `draw` may be called only while `shown` answers true.
    const Preview& p = *preview_;
    const Document* active = app.active_document();
    const bool same_document = active && active->id() == p.document_id;
    const std::string title = translate_format("Replace preview (first {n})", {{"n", std::to_string(p.rows.size())}});
    ToolWindow window("replace-preview", title, ToolWindowOptions{.fit = ToolWindowFit::First, .collapsible = true});
    note_item("replace-preview/title", true, title);
    if (window.visible()) {
        if (p.rows.empty()) {
            ImGui::TextUnformatted(translate("No matches."));
            note_item("replace-preview/empty");
        } else {
            draw_rows(p, same_document);
        }
    }
    // A click on a line number in the same frame wins, and the closing is then not recorded.
    if (window.closed() && !choice_) choice_ = Close{};
}

void ReplacePreviewWindow::draw_rows(const Preview& p, bool same_document) {
    // The child is ended whether or not it is drawn; the table only when it began.
    // The first time: as wide as the rows (each side within reason), up to sixteen rows tall.
    ImVec2 natural(0, 0);
    // Measuring walks through every row, so it is done only when the window asks for its size;
    // otherwise `natural` stays zero.
    if (window_measuring()) {
        float number = 0, old_side = 0, new_side = 0;
        for (std::size_t k = 0; k < p.rows.size(); ++k) {
            const std::uint64_t line = k < p.line_numbers.size() ? p.line_numbers[k] : 0;
            number = std::max(number, text_width(std::to_string(line)));
            old_side = std::max(old_side, text_width(preview_row_text(p.rows[k].matched)));
            new_side = std::max(new_side, text_width(preview_row_text(p.rows[k].replacement)));
        }
        // Each text column gets at most 24 font sizes: at a font size of 16 that is 384, however
        // long the row is.
        const float most = ImGui::GetFontSize() * 24;
        natural = table_natural_size({number, std::min(old_side, most), text_width("\xE2\x86\x92"), std::min(new_side, most)},
                                     std::min(int(p.rows.size()), 16), false);
    }
    if (ImGui::BeginChild("preview-rows", fill_or_natural(ImVec2(0, 0), natural)) &&
        ImGui::BeginTable("preview", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            // Only the rows in view are built. The clipper reckons with rows of equal height,
            // which holds because preview_row_text takes the line breaks out.
            ImGuiListClipper clipper;
            clipper.Begin(int(p.rows.size()));
            while (clipper.Step()) {
                for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
                    const PreviewRow& row = p.rows[std::size_t(k)];
                    const std::uint64_t line = k < int(p.line_numbers.size()) ? p.line_numbers[std::size_t(k)] : 0;
                    const std::string id = fmt::format("replace-preview/row/{}", k);
                    ImGui::PushID(k);
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    const std::string number = std::to_string(line);
                    // A link only while the previewed document is the one shown.
                    if (same_document) {
                        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_ButtonActive));
                        ImGui::TextUnformatted(number.c_str());
                        ImGui::PopStyleColor();
                        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                        // The click belongs to the number just drawn. The jump waits for `apply`,
                        // because the document cannot be changed from here.
                        if (ImGui::IsItemClicked()) choice_ = GoTo{row.start};
                    } else {
                        ImGui::TextDisabled("%s", number.c_str());
                    }
                    note_item(id + "/line", true, number);
                    const std::string old_text = preview_row_text(row.matched);
                    const std::string new_text = preview_row_text(row.replacement);
                    ImGui::TableNextColumn();
                    outside_text(old_text);
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted("\xE2\x86\x92");
                    ImGui::TableNextColumn();
                    outside_text(new_text);
                    note_item(id, true, old_text + " \xE2\x86\x92 " + new_text);
                    ImGui::PopID();
                }
            }
            ImGui::EndTable();
    }
    ImGui::EndChild();
}

void ReplacePreviewWindow::apply(App& app) {
    if (!preview_) return;
    const auto choice = std::exchange(choice_, std::nullopt);
    if (const GoTo* go_to = chosen<GoTo>(choice)) {
        Document* active = app.active_document();
        // The id is compared again, since the active document may have changed after the row was
        // drawn; an offset from one text means nothing in another.
        if (active && active->id() == preview_->document_id) active->jump_to_offset(go_to->offset);
        notify(app.repaint);
    }
    if (chosen<Close>(choice)) {
        // Dropping the preview is what hides the window, and it frees the rows as well. The
        // repaint that follows makes it disappear without waiting for other input.
        preview_.reset();
        notify(app.repaint);
    }
}

}  // namespace quorvel
