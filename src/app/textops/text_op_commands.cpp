/*
 * Hands a command's text operation to the runner and decides when it is available.
 */
#include "app/textops/text_op_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/textops/text_op_runner.h"

namespace quorvel {

void run_text_command(CommandContext& context, Command command) { run_text_op(context.app, command.text_op()); }

bool when_text_op(const App& app, Command command) {
    const Document* doc = app.active_document();
    // JoinLines depends on can_edit_selection instead of editable; without a document both give
    // false.
    if (command.text_op() != TextOp::JoinLines) return doc && doc->editable();
    return doc && doc->can_edit_selection();
}

}  // namespace quorvel
