#include "app/find/textops/text_op_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/textops/column_editor.h"
#include "app/find/textops/copy_as.h"
#include "app/find/textops/run_command.h"
#include "app/find/textops/split_export.h"
#include "app/find/textops/text_op_runner.h"

namespace quorvel {

void run_text_command(CommandContext& context, Command command) { run_text_op(context.app, command.text_op()); }

bool when_text_op(const App& app, Command command) {
    const Document* doc = app.active_document();
    if (command.text_op() != TextOp::JoinLines) return doc && doc->editable();
    return doc && doc->can_edit_selection();
}

void run_run_command(CommandContext& context, Command) {
    context.app.windows.find<RunCommandWindow>().open(context.app);
}

bool when_document_loaded(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->ready();
}

void run_copy_markdown(CommandContext& context, Command) { copy_selection_as_markdown(context.app); }
void run_copy_html(CommandContext& context, Command) { copy_selection_as_html(context.app); }
void run_copy_file_line(CommandContext& context, Command) { copy_file_location(context.app); }

bool when_selection_made(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->has_selection();
}

void run_column_editor(CommandContext& context, Command) {
    context.app.windows.find<ColumnEditorWindow>().open(context.app);
}

bool when_column_editor(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->editable() && !doc->wrap;
}

void run_split_file(CommandContext& context, Command) { context.app.windows.find<SplitFileWindow>().open(); }
void run_export_lines(CommandContext& context, Command) {
    const Document* doc = context.app.active_document();
    context.app.windows.find<ExportLinesWindow>().open(doc && doc->ready() ? doc : nullptr);
}

}  // namespace quorvel
