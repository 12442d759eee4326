/*
 * Switches the active document between text and hex dump; running without a ready document does
 * nothing, the same condition that enables the command.
 */
#include "app/code/code_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"

namespace quorvel {

void run_hex_view(CommandContext& c, Command) {
    Document* doc = c.app.active_document();
    if (!doc || !doc->ready()) return;
    doc->set_hex_view(!doc->hex_view());
    // Set on both switches, to hex and back.
    doc->scroll_to_caret = true;
}

bool hex_view_on(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->hex_view();
}

bool hex_view_possible(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->ready();
}

}  // namespace quorvel
