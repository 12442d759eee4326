#include "app/find/textops/edit_commands.h"

#include <imgui.h>
#include <string>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/line_commands.h"
#include "app/document/multi_cursor.h"
#include "app/input/input_events.h"
#include "app/ui/ui_context.h"
#include "app/ui/error.h"
#include "i18n.h"
#include "view/highlight/language.h"
#include "view/text_view.h"

namespace quorvel {

namespace edit_commands {

Document* active(CommandContext& c) { return c.app.active_document(); }

// Commands that read or move through a document act only on one that has loaded.
Document* loaded_document(CommandContext& c) {
    Document* doc = c.app.active_document();
    return doc && doc->ready() ? doc : nullptr;
}

bool editable(const Document* doc) { return doc && doc->editable(); }

bool loaded(const Document* doc) { return doc && doc->ready(); }

bool still_unpacking(const Document& doc) {
    return doc.load_state.phase == LoadPhase::Loading && doc.packed_path.has_value();
}

const Document* doc_of(const App& app) { return app.active_document(); }

// Whether the active tab is shown as a table.
bool table_shown(const App& app) { return doc_of(app) && doc_of(app)->table_view; }

bool when_editable(const App& app, Command) { return editable(doc_of(app)); }

bool when_editable_text(const App& app, Command) { return editable(doc_of(app)) && !table_shown(app); }

bool when_text_shown(const App& app, Command) {
    const Document* doc = doc_of(app);
    return loaded(doc) && !table_shown(app) && !doc->hex_view();
}

bool when_undo(const App& app, Command) {
    const Document* doc = doc_of(app);
    return doc && (!doc->undo_steps.empty() || doc->undo_refusal);
}

bool when_redo(const App& app, Command) { return doc_of(app) && !doc_of(app)->redo_steps.empty(); }

bool when_bookmarks(const App& app, Command) { return doc_of(app) && !doc_of(app)->bookmarks.empty(); }

bool when_read_only_switchable(const App& app, Command) { return !doc_of(app) || !still_unpacking(*doc_of(app)); }

bool on_read_only(const App& app, Command) { return doc_of(app) && doc_of(app)->read_only(); }

// The line commands edit the active tab's text as one undo step each.
void run_delete_line(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && doc->editable()) delete_line(*doc);
}

void run_duplicate_line(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && doc->editable()) duplicate_line(*doc);
}

void run_delete_to_line_start(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && doc->editable()) delete_to_line_edge(*doc, false);
}

void run_delete_to_line_end(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && doc->editable()) delete_to_line_edge(*doc, true);
}

void run_toggle_comment(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc || !doc->editable()) return;
    // Languages without comments (plain text, logs, JSON, tables) leave the text alone.
    const auto style = comment_style_of(doc->language());
    if (!style) {
        c.app.set_status(std::string(translate("This kind of file has no comments.")));
        return;
    }
    // A refusal of the toggle itself (a line too long, too much text, a read error) is an error.
    if (const auto refused = toggle_comment(*doc, *style)) show_error(c.app, std::string(translate(*refused)));
}

// Undo, Redo and the whole-selection commands act on the main selection only: a block or extra
// cursors made before would no longer fit the text they leave.
void drop_extra_selections(Document& doc) {
    doc.block.reset();
    doc.selections.clear();
}

void run_undo(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc) return;
    if (doc->undo_steps.empty() && doc->undo_refusal) {
        c.app.set_status(*doc->undo_refusal);
        return;
    }
    drop_extra_selections(*doc);
    doc->undo();
}

void run_redo(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc) return;
    drop_extra_selections(*doc);
    doc->redo();
}

// Cut, Copy and Paste reach the text view as the events a keyboard would give it.
void give_up_widget_focus(CommandContext& c) {
    if (c.ui && !ctx_viewport_flag(c.ui)) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(c.ui);
        ImGui::SetWindowFocus(nullptr);
        ImGui::SetCurrentContext(previous);
    }
}

void post_clipboard_event(CommandContext& c, InputKind kind) {
    if (!c.input) return;
    give_up_widget_focus(c);
    c.input->events.push_back(InputEvent::simple(kind));
}

void run_cut(CommandContext& c, Command) { post_clipboard_event(c, InputKind::Cut); }

void run_copy(CommandContext& c, Command) { post_clipboard_event(c, InputKind::Copy); }

void run_paste(CommandContext& c, Command) {
    if (!c.input || !c.ui) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(c.ui);
    const char* clip = ImGui::GetClipboardText();
    std::string text = clip ? clip : "";
    ImGui::SetCurrentContext(previous);
    if (text.empty()) return;
    give_up_widget_focus(c);
    InputEvent e = InputEvent::simple(InputKind::Paste);
    e.text = fold_crlf(text);
    c.input->events.push_back(std::move(e));
}

void run_select_all(CommandContext& c, Command) {
    Document* doc = loaded_document(c);
    if (!doc) return;
    drop_extra_selections(*doc);
    doc->set_selection(doc->text_start(), doc->text_length());
    doc->scroll_to_caret = true;
}

bool shows_text(const Document& doc) { return doc.ready() && !doc.hex_view(); }

void run_select_word(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc || !shows_text(*doc)) return;
    select_word_at(*doc, doc->caret(), false, 0);
}

void run_select_line(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc || !shows_text(*doc)) return;
    drop_extra_selections(*doc);
    doc->select_line(doc->caret());
}

void run_insert_date_time(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc || !doc->editable() || doc->table_view) return;
    const std::string text = local_date_time_text();
    // A block gets the text on each of its rows and stays; cursors made for this version get it
    // at each cursor.
    if (doc->block) {
        apply_column_edit(*doc, *doc->block, ColumnEdit::insert(text));
        return;
    }
    if (!doc->selections.empty() && doc->selections_version == doc->version()) {
        edit_selections(*doc, ColumnEdit::insert(text));
        return;
    }
    doc->type_text(text);
}

void run_read_only(CommandContext& c, Command) {
    if (Document* doc = active(c)) doc->set_read_only(!doc->read_only());
    c.app.session_changed();
}

void run_toggle_bookmark(CommandContext& c, Command) {
    if (Document* doc = loaded_document(c)) doc->toggle_bookmark();
}

void jump_bookmark(CommandContext& c, bool forward, bool extend) {
    if (Document* doc = loaded_document(c)) doc->jump_to_bookmark(forward, extend);
}

void run_next_bookmark(CommandContext& c, Command) { jump_bookmark(c, true, false); }

void run_prev_bookmark(CommandContext& c, Command) { jump_bookmark(c, false, false); }

void run_select_next_bookmark(CommandContext& c, Command) { jump_bookmark(c, true, true); }

void run_select_prev_bookmark(CommandContext& c, Command) { jump_bookmark(c, false, true); }

void run_clear_bookmarks(CommandContext& c, Command) {
    if (Document* doc = active(c)) doc->bookmarks.clear();
}

}  // namespace edit_commands

}  // namespace quorvel
