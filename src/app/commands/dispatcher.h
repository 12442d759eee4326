// The command dispatcher: the one place where a Command (from a key chord, a menu entry, the
// palette or a test) becomes the App operation behind it, and the command state that menus and
// the key handling read (enabled, checked). Every command row has its operation (the command
// table checks it when the program is built), so every command runs; the refusal below stays
// for a command value that names no row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command.h"

struct ImGuiContext;

namespace quorvel {

struct App;
class FrameInput;

// What a command runs with: the App, the interface context of the current frame (none in
// tests) and the frame's input, to which the clipboard commands append their events.
struct CommandContext {
    App& app;
    ImGuiContext* ui = nullptr;
    FrameInput* input = nullptr;
};

enum class CommandOutcome : std::uint8_t {
    Ran,          // the command's handler ran (it may still have found nothing to do)
    Unavailable,  // its row has no operation (the built table has none such); the status line says so
};

// Runs the command at once on the UI thread. It does not ask command_enabled; the operations
// check their own preconditions and do nothing when those fail.
CommandOutcome execute_command(CommandContext& context, Command command);

// Whether the command's row has its operation: true for every command of the built table.
bool command_available(Command command);
// The reason shown beside a command that is not available, or none.
std::optional<std::string_view> command_unavailable_reason(Command command);

// Whether the command may run now (greyed out otherwise); false for unavailable commands.
bool command_enabled(const App& app, Command command);
// The tick of the 25 switch commands; false for every other command.
bool command_checked(const App& app, Command command);
// Whether the command is one of the switch commands drawn as a check box.
bool is_switch_command(Command command);

// A pasted text with every CR LF pair made a single LF (lone CRs stay).
std::string fold_crlf(std::string_view text);

// The local date and time as "YYYY-MM-DD HH:MM:SS" (24-hour clock, no zone).
std::string local_date_time_text();

}  // namespace quorvel
