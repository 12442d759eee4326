/*
 * Hands the active document's path to the desktop through one function that serves three commands,
 * telling them apart by the command it is given. With no document or no path it does nothing.
 */
#include "app/side/folder/tab_system_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/shell/system_actions.h"

namespace quorvel {

void run_tab_system_action(CommandContext& context, Command command) {
    const Document* doc = context.app.active_document();
    if (!doc) return;
    const auto path = doc->origin_path() ? doc->origin_path() : doc->path();
    if (!path) return;
    using platform::SystemAction;
    // The last case has no test of its own: a further command routed here would open the file with
    // its default application.
    const SystemAction action = command.is(cmd::kRevealFile)     ? SystemAction::ShowInFolder
                                : command.is(cmd::kOpenTerminal) ? SystemAction::OpenTerminal
                                                                            : SystemAction::OpenWithDefault;
    open_in_system(context.app, *path, action);
}

bool tab_has_file(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->path().has_value();
}

}  // namespace quorvel
