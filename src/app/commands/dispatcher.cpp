/*
 * Resolves a command to its row and answers from that row: whether it has an operation, may run,
 * is a switch or is ticked, and runs it. The queries and the runner share row_of, so a command
 * without a row gets the same answers everywhere. Two text helpers for commands stand at the end.
 */
#include "app/commands/dispatcher.h"

#include <ctime>

#include <fmt/format.h>

#include "app/app.h"
#include "i18n.h"

namespace quorvel {

namespace {

// A default-made command has no row; it behaves as one this build does not have.
constexpr CommandRow kNoRow{};

// Callers may read the result without a null test; the empty row has null function pointers and
// is_switch false.
const CommandRow& row_of(Command command) { return command.row ? *command.row : kNoRow; }

constexpr std::string_view kNotAvailable = "Not available in this version.";

}  // namespace

bool command_available(Command command) { return row_of(command).run != nullptr; }

std::optional<std::string_view> command_unavailable_reason(Command command) {
    if (command_available(command)) return std::nullopt;
    return kNotAvailable;
}

CommandOutcome execute_command(CommandContext& context, Command command) {
    const auto run = row_of(command).run;
    if (!run) {
        context.app.set_refusal(translate_format("{title} is not available in this version.",
                                                {{"title", std::string(translate(command_title(command)))}}));
        return CommandOutcome::Unavailable;
    }
    run(context, command);
    return CommandOutcome::Ran;
}

bool command_enabled(const App& app, Command command) {
    const CommandRow& row = row_of(command);
    if (!row.run) return false;
    // A row without a predicate counts as enabled; the run test above has already ruled out
    // commands with no operation.
    return !row.enabled || row.enabled(app, command);
}

bool is_switch_command(Command command) { return row_of(command).is_switch; }

bool command_checked(const App& app, Command command) {
    const CommandRow& row = row_of(command);
    return row.checked && row.checked(app, command);
}

std::string fold_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the CR of a pair is skipped; its LF is copied on the next pass. "a\r\nb\r" gives
        // "a\nb\r": the last CR has no successor, and the bounds test keeps it.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::string local_date_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace quorvel
