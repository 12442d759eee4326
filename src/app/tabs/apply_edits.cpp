// Edits prepared on worker threads and large copies, applied when they come back: each checked
// by the drain first, then applied to its document as one undoable step and reported.
#include <array>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/search/search_bar.h"
#include "app/find/textops/text_op_commands.h"
#include "app/find/textops/text_op_result_window.h"
#include "app/format.h"
#include "app/tabs/apply_tabs.h"
#include "app/tabs/saving.h"
#include "app/ui/error.h"
#include "i18n.h"

namespace quorvel {

namespace {

// Installs a batch built on this very text, with the selection collapsed at `at`.
void apply_batch(Document& doc, std::unique_ptr<EditBatch> batch, std::uint64_t at) {
    PieceEdit edit = doc.tree.apply_batch(std::move(*batch));
    const std::uint64_t caret = std::min(at, doc.text_length());
    doc.apply_batch_edit(std::move(edit), caret, caret);
}

}  // namespace

void apply_save_result(App& app, Document* doc, AppMessage& message) { (void)apply_save_message(app, doc, message); }

void apply_cut(App&, Document* doc, AppMessage& message) {
    // The drain found the document unchanged; the copied range goes.
    const auto& m = std::get<msg::CopyText>(message);
    doc->set_selection(m.start, m.end);
    doc->replace_range(m.start, m.end, {}, EditKind::Other);
}

void apply_replace_all_done(App& app, Document* doc, AppMessage& message) {
    auto& m = std::get<msg::ReplaceAllDone>(message);
    if (m.replaced == 0 || !m.batch) {
        set_search_bar_message(app, std::string(translate("No matches")));
        return;
    }
    apply_batch(*doc, std::move(m.batch), doc->selection_start());
    set_search_bar_message(
        app, translate_format("Replaced {n} matches (undo with Ctrl+Z)", {{"n", std::to_string(m.replaced)}}));
}

void apply_lines_to_delete(App& app, Document* doc, AppMessage& message) {
    auto& m = std::get<msg::LinesToDelete>(message);
    if (m.lines == 0 || !m.batch) {
        set_search_bar_message(app, std::string(translate("No line to delete.")));
        return;
    }
    const std::uint64_t at = doc->selection_start();
    apply_batch(*doc, std::move(m.batch), at);
    doc->move_caret(std::min(at, doc->text_length()), false);
    remove_filter(app, *doc);  // its kept lines are gone (or are all that is left)
    set_search_bar_message(app,
                           translate_format("Deleted {n} lines (undo with Ctrl+Z).", {{"n", group_thousands(m.lines)}}));
}

void apply_text_op_done(App& app, Document* doc, AppMessage& message) {
    auto& m = std::get<msg::TextOpDone>(message);
    // Every operation that ends sends its outcome; one without has nothing to apply.
    if (!m.result) return;
    const std::string title(translate(text_op_title(m.op)));
    std::visit(
        [&](auto& outcome) {
            using O = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<O, TextOpFailed>) {
                show_error(app, outcome.error);
            } else if constexpr (std::is_same_v<O, TextOpReplaced>) {
                doc->set_selection(m.start, m.end);
                doc->replace_range(m.start, m.end, outcome.bytes, EditKind::Other);
                doc->set_selection(m.start, m.start + outcome.bytes.size());
                app.set_status(translate_format("{op}: done (Ctrl+Z undoes it).", {{"op", title}}));
            } else if constexpr (std::is_same_v<O, TextOpUnchanged>) {
                app.set_status(translate_format("{op}: nothing to change.", {{"op", title}}));
            } else {
                show_text_op_result(app, m.op, std::move(outcome));
            }
        },
        m.result->value);
}

}  // namespace quorvel
