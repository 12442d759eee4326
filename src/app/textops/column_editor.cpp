/*
 * Fills a column of the document with one value per row, numbers or a fixed text, from a small
 * tool window. Opening the window checks the document and starts with fresh fields. Drawing has
 * only const access to the App, so it records button presses in flags, and apply, called after it,
 * carries them out. The edit itself goes through fill_block_column, which also works without the
 * window.
 */
#include "app/textops/column_editor.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/document/multi_cursor.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "text/rows.h"

namespace quorvel {

// Sets the error text only when column_values refuses the fields; the other failures return false
// and leave it untouched.
bool fill_block_column(Document& doc, const ColumnEditorFields& fields, std::string* error) {
    Block block;
    if (doc.block) {
        block = *doc.block;
    } else {
        // Without a block, the caret's line and display column make a block of one row and no
        // width: both corners are the same point.
        const VisualLine line = visual_line_at(doc.tree, doc.caret(), false, 0);
        if (line.row.ending == kRowFailed) return false;
        const std::optional<std::uint32_t> column = display_column(doc.tree, line.start, line.end, doc.caret());
        if (!column) return false;
        block = Block{line.start, *column, line.start, *column};
    }
    const auto rows = block_rows(doc, block);
    if (!rows) return false;
    // The row count has to be known first, because insert_each takes one value for each row: a
    // block over five rows asks for five values.
    auto values = column_values(fields, rows->size());
    if (!values) {
        if (error) *error = values.error();
        return false;
    }
    if (!apply_column_edit(doc, block, ColumnEdit::insert_each(std::move(*values)))) return false;
    // Reached only after the edit went through; a block made from the caret becomes the document's
    // block here.
    doc.block = block;
    return true;
}

void ColumnEditorWindow::open(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (doc->wrap) {
        app.set_status(std::string(translate("The column editor works without word wrap (View → Word wrap).")));
        return;
    }
    if (!doc->editable()) {
        app.set_status(std::string(translate("The document is read-only")));
        return;
    }
    // Both refusals above return before this point, so a window that is already open keeps its
    // fields and error.
    open_ = true;
    fields_ = ColumnEditorFields{};
    error_.reset();
}

void ColumnEditorWindow::draw(const App& app) {
    // Cleared on every draw, so a flag tells only of this frame's press.
    fill_ = closed_ = false;
    ToolWindow window("column-editor", translate("Column editor"), ToolWindowOptions{ImVec2(440, 0)});
    if (window.visible()) {
        ImGui::TextDisabled("%s", translate("Fills the block's column (Alt+drag or Shift+Alt+arrows), or a column at the caret."));
        if (ImGui::RadioButton(translate("Numbers"), fields_.numbers)) fields_.numbers = true;
        note_item("column-editor/numbers");
        ImGui::SameLine();
        if (ImGui::RadioButton(translate("Text"), !fields_.numbers)) fields_.numbers = false;
        note_item("column-editor/text-mode");
        const auto field = [&](const char* label, const char* id, std::string& value, const char* hint, float width) {
            ImGui::AlignTextToFramePadding();
            outside_text(translate(label));
            ImGui::SameLine(130);
            ImGui::SetNextItemWidth(width);
            ImGui::InputTextWithHint(id, hint, &value);
            // Skips the two characters "##" that hide the id from display, so "##first" is noted
            // as "column-editor/first".
            note_item(std::string("column-editor/") + (id + 2), true, value);
        };
        if (fields_.numbers) {
            field("First number", "##first", fields_.first, "", 90);
            field("Step", "##step", fields_.step, "", 90);
            field("Digits at least", "##digits", fields_.digits, "0", 90);
            ImGui::Checkbox(translate("Hexadecimal"), &fields_.hexadecimal);
        } else {
            ImGui::SetNextItemWidth(240);
            ImGui::InputTextWithHint("##text", translate("the same text on every row"), &fields_.text);
            note_item("column-editor/text", true, fields_.text);
        }
        ImGui::Separator();
        const bool dark = app.settings.theme == 0 || app.settings.theme == 2;
        if (error_) {
            ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(accessible_colour(rgb(220, 80, 80), ColourRole::Bad, dark)));
            outside_text(*error_);
            ImGui::PopStyleColor();
            note_item("column-editor/error", true, *error_);
        }
        // The same function that makes the real values makes the three shown here, so the preview
        // matches the first three rows of a fill. While the fields are refused there is no preview
        // line.
        if (const auto preview = column_values(fields_, 3)) {
            const std::string values = (*preview)[0] + ", " + (*preview)[1] + ", " + (*preview)[2];
            const std::string text = translate_format("Rows get: {values}, …", {{"values", values}});
            ImGui::TextDisabled("%s", text.c_str());
            note_item("column-editor/preview", true, text);
        }
        if (ImGui::Button(translate("Fill"))) fill_ = true;
        note_item("column-editor/fill");
    }
    closed_ = window.closed();
}

void ColumnEditorWindow::apply(App& app) {
    // Reading the flag also clears it, so one press fills once.
    if (std::exchange(fill_, false)) {
        // One value is enough to learn whether the fields are accepted, and it gives the error
        // text even when there is no document to fill. The call below can therefore pass no place
        // for an error.
        if (const auto values = column_values(fields_, 1); !values) {
            error_ = values.error();
            return;
        }
        Document* doc = app.active_document();
        if (doc && fill_block_column(*doc, fields_, nullptr)) {
            // Closes only after a successful fill; otherwise the window stays open with what was
            // typed.
            open_ = false;
            return;
        }
    }
    if (std::exchange(closed_, false)) open_ = false;
}

}  // namespace quorvel
