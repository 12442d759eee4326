/*
 * Connects the command table to the features: one command flips the panel's switch, which
 * `log_fields_on` reads back for the check mark, and the id commands hand the app on to id
 * tracing.
 */
#include "app/logs/fields/logfields_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/logs/fields/id_tracing.h"
#include "app/logs/fields/log_fields_panel.h"

namespace quorvel {

void run_log_fields(CommandContext& context, Command) {
    LogFieldsPanel& panel = context.app.windows.find<LogFieldsPanel>();
    panel.set_switched_on(!panel.switched_on());
}

bool log_fields_on(const App& app, Command) { return app.windows.find<LogFieldsPanel>().switched_on(); }

void run_follow_id(CommandContext& context, Command) { follow_id_command(context.app); }

void run_id_patterns(CommandContext& context, Command) { open_id_patterns(context.app); }

}  // namespace quorvel
