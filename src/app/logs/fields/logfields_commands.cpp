#include "app/logs/fields/logfields_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/logs/fields/id_tracing.h"

namespace quorvel {

void run_log_fields(CommandContext& context, Command) {
    bool& on = context.app.windows.switches.fields;
    on = !on;
}

bool log_fields_on(const App& app, Command) { return app.windows.switches.fields; }

void run_follow_id(CommandContext& context, Command) { follow_id_command(context.app); }

void run_id_patterns(CommandContext& context, Command) { open_id_patterns(context.app); }

}  // namespace quorvel
