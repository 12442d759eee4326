/*
 * Fills a column with numbers or a fixed text, either on the block's rows as an edit in memory or
 * on every line to the end of the file as a rewrite on disk. The window's draw edits its fields
 * and records a choice; apply then checks the fields and passes them on. The rows are filled at
 * once, while the rewrite first asks a question, whose action holds the finished edit for
 * fill_column_on_disk. Both ways start from the tab's block or, without one, from the caret.
 */
#include "app/find/textops/column_editor.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/document/multi_cursor.h"
#include "app/tabs/saving.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "text/rows.h"

namespace quorvel {

namespace {

// The tab's block, or, without one, a block of no width at the caret's display column on its
// visual row; none when a read fails.
std::optional<Block> block_or_caret(const Document& doc) {
    if (doc.block) return *doc.block;
    const VisualLine line = visual_line_at(doc.tree, doc.caret(), false, 0);
    if (line.row.ending == kRowFailed) return std::nullopt;
    const std::optional<std::uint32_t> column = display_column(doc.tree, line.start, line.end, doc.caret());
    if (!column) return std::nullopt;
    // Anchor and caret are the same point, so the callers need no separate case for a missing
    // block: it is one row high and no cells wide.
    return Block{line.start, *column, line.start, *column};
}

// Asks before the file is rewritten with the column put on every line from the block's first
// row on; false when the tab has no file or its rows cannot be read.
bool ask_fill_to_end(App& app, Document& doc, const ColumnEditorFields& fields) {
    if (!doc.path()) {
        show_error(app, std::string(translate("Save the document to a file first; then the column is filled on disk.")));
        return false;
    }
    const auto fill = parse_number_sequence_fields(fields);
    if (!fill) return false;
    const std::optional<Block> block = block_or_caret(doc);
    if (!block) return false;
    // The block may have been dragged upwards, with its caret above its anchor; the smaller offset
    // is the upper row in either case.
    const VisualLine first = visual_line_at(doc.tree, std::min(block->anchor, block->caret), false, 0);
    if (first.row.ending == kRowFailed) return false;
    auto edit = std::make_shared<ColumnFillEdit>();
    edit->start = first.start;
    // The cells are put in order too: a block dragged left from cell 12 to cell 5 gives 5 to 12,
    // and a lone caret at cell 7 gives 7 to 7.
    edit->from = std::min(block->anchor_cell, block->caret_cell);
    edit->to = std::max(block->anchor_cell, block->caret_cell);
    edit->fill = *fill;
    PendingConfirm question;
    question.title = std::string(translate("Column editor"));
    question.message = translate_format(
        "Every line from the block's first row to the end of \xE2\x80\x9C{file}\xE2\x80\x9D gets the column; the result "
        "atomically replaces the file and undo will not be available.",
        {{"file", doc.tab_name()}});
    if (doc.modified()) question.message += translate(" Your unsaved edits are included.");
    question.checkbox = std::string(translate("Keep a backup (.bak)"));
    question.checked = true;
    // Nothing is written yet. The document goes along by its id rather than by pointer, because
    // the tab may be closed before the question is answered.
    question.action = confirm::FillColumnOnDisk{doc.id(), std::move(edit)};
    ask_confirm(app, std::move(question));
    // True means that the question was asked, not that the file was rewritten.
    return true;
}

}  // namespace

// Makes one value for each row of the block and inserts them as a single column edit. The error
// text is set only when the fields give no values; a failed read or edit returns false without
// one, and a caller that wants no text passes null.
bool fill_block_column(Document& doc, const ColumnEditorFields& fields, std::string* error) {
    const std::optional<Block> found = block_or_caret(doc);
    if (!found) return false;
    Block block = *found;
    const auto rows = block_rows(doc, block);
    if (!rows) return false;
    auto values = column_values(fields, rows->size());
    if (!values) {
        if (error) *error = values.error();
        return false;
    }
    if (!apply_column_edit(doc, block, ColumnEdit::insert_each(std::move(*values)))) return false;
    // Stored only after the edit succeeded. When the tab had no block, the one made at the caret
    // becomes its block here.
    doc.block = block;
    return true;
}

bool apply_column_editor(App& app, const ColumnEditorFields& fields, bool to_end) {
    Document* doc = app.active_document();
    if (!doc) return false;
    if (to_end) return ask_fill_to_end(app, *doc, fields);
    // No error text is asked for: the window has already tried the fields and shown what is wrong
    // with them.
    return fill_block_column(*doc, fields, nullptr);
}

void fill_column_on_disk(App& app, const confirm::FillColumnOnDisk& fill, bool keep_backup) {
    Document* doc = app.find_tab(fill.document_id);
    // Everything is looked up again, since the tab may have been closed while the question was
    // open; then nothing is written.
    if (!doc || !doc->path() || !fill.edit) return;
    DiskOpKind summary;
    summary.kind = DiskOpKind::Kind::FillColumn;
    // A file changed on disk since it was opened stops the rewrite.
    start_save_job(app, doc->id(), *doc->path(), DiskOp{column_edit_save_op(*fill.edit), summary}, keep_backup, true,
                   DiskCheck::UnsavedOwnPath);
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
    // Reached only when the document can be edited without wrap. Each opening starts from default
    // fields, the block's rows as the target and no error left from the last time.
    open_ = true;
    fields_ = ColumnEditorFields{};
    to_end_ = false;
    error_.reset();
}

void ColumnEditorWindow::draw(const App& app, WindowFrame&) {
    // A choice lasts for one frame; without this, one that was never applied would count again.
    choice_.reset();
    ToolWindow window("column-editor", translate("Column editor"), ToolWindowOptions{});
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
            // The "+ 2" skips the "##" that hides an ImGui label, so "##first" is noted as
            // "column-editor/first". An id passed to this helper must therefore begin with these
            // two characters.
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
        if (ImGui::RadioButton(translate("The block's rows (one undo step)"), !to_end_)) to_end_ = false;
        note_item("column-editor/rows");
        if (ImGui::RadioButton(translate("Every line from there to the end of the file (rewritten on disk)"), to_end_))
            to_end_ = true;
        note_item("column-editor/to-end");
        const bool dark = is_dark(UiTheme(app.settings.theme));
        if (error_) {
            ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(role_text_colour(ColourRole::Bad, dark)));
            outside_text(*error_);
            ImGui::PopStyleColor();
            note_item("column-editor/error", true, *error_);
        }
        // Computed anew each frame from the fields as they are, and left out while they give no
        // values. Three values are requested, so the indexes 0 to 2 exist.
        if (const auto preview = column_values(fields_, 3)) {
            const std::string values = (*preview)[0] + ", " + (*preview)[1] + ", " + (*preview)[2];
            const std::string text = translate_format("Rows get: {values}, …", {{"values", values}});
            ImGui::TextDisabled("%s", text.c_str());
            note_item("column-editor/preview", true, text);
        }
        if (ImGui::Button(translate("Fill"))) choice_ = Fill{};
        note_item("column-editor/fill");
    }
    // A press of Fill in the same frame takes precedence over closing the window.
    if (window.closed() && !choice_) choice_ = Close{};
}

void ColumnEditorWindow::apply(App& app) {
    // Taking the choice out empties it, so one press is carried out once.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    if (std::holds_alternative<Close>(*choice)) {
        open_ = false;
        return;
    }
    // One value is enough to find out whether the fields can be used, and it yields the error text
    // before the document is touched; apply_column_editor only returns a bool.
    if (const auto values = column_values(fields_, 1); !values) {
        error_ = values.error();
        return;
    }
    // On failure the window stays open with its fields kept. For the rewrite on disk it closes as
    // soon as the question is asked, whatever the answer will be.
    if (apply_column_editor(app, fields_, to_end_)) open_ = false;
}

}  // namespace quorvel
