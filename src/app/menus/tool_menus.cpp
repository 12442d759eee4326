// The Advanced tab's groups: the file settings, the saved external tools, comparing and the
// data tools.
#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/comparison/compare/compare_commands.h"
#include "app/comparison/compare/compare_state.h"
#include "app/comparison/compare/patch_commands.h"
#include "app/comparison/onlyin/only_in_commands.h"
#include "app/document/document.h"
#include "app/find/textops/run_command.h"
#include "app/appearance/view_commands.h"
#include "app/logs/tools/logtools_commands.h"
#include "app/menus/external_tools.h"
#include "app/menus/submenus.h"
#include "app/ops/convert/json_convert_commands.h"
#include "app/structure/json/json_panel_commands.h"
#include "app/structure/sqldump/sql_dump_commands.h"
#include "app/tables/conversions_log_table_commands.h"
#include "app/tables/join_tables_commands.h"
#include "app/tables/problems_commands.h"
#include "app/tables/table_export.h"
#include "app/tabs/archive/unpacked_commands.h"
#include "i18n.h"

namespace quorvel {

namespace {

std::string tr(std::string_view english) { return std::string(translate(english)); }

// The check mark shows the value at the time the row is built; the action has to change the
// setting itself.
MenuLine check_line(std::string name, std::string text, bool on, std::function<void(CommandContext&)> action) {
    MenuLine line = action_line(std::move(name), std::move(text), std::move(action));
    line.kind = MenuLine::Kind::Check;
    line.checked = on;
    return line;
}

// The rows appear in the order of this array, and the same holds for kDataCommands below.
constexpr Command kCompareCommands[] = {cmd::kCompareSaved, cmd::kCompareBackup, cmd::kCompareSideBySide, cmd::kCompareJson,
                                        cmd::kApplyPatch,   cmd::kNextDiff,      cmd::kPrevDiff,          cmd::kOnlyIn};
constexpr Command kDataCommands[] = {cmd::kCheckRows,    cmd::kJoinTables,   cmd::kMergeLogs,    cmd::kLogfmtTable,
                                     cmd::kCheckJson,    cmd::kArrayToLines, cmd::kLinesToArray, cmd::kSqlDump};
// The position is cast to ExportFormat in data_tools_submenu, so the order must match that enum:
// "JSON Lines" at index 1 becomes ExportFormat(1). A new format needs its text at the matching
// position.
constexpr std::string_view kExportKinds[] = {"JSON", "JSON Lines", "Markdown table", "Excel workbook (.xlsx)"};

}  // namespace

MenuLine file_settings_submenu(const App& app) {
    (void)app;
    return submenu_line("File settings", tr("File settings"), true, [](const App& a) {
        MenuLines lines;
        lines.push_back(check_line("backup", tr("Keep backup (.bak) on save"), a.settings.backup_on_save, [](CommandContext& c) {
            // Flips the setting as it is when the action runs, not the value the row was drawn
            // with, so nothing has to be captured.
            c.app.settings.backup_on_save = !c.app.settings.backup_on_save;
            c.app.session_changed();
        }));
        MenuLine recovery = check_line("recovery", tr("Keep a recovery journal of unsaved edits"), a.settings.recovery_on,
                                       [](CommandContext& c) {
                                           c.app.settings.recovery_on = !c.app.settings.recovery_on;
                                           c.app.session_changed();
                                       });
        recovery.hover = tr("After a crash or a power cut, the next start offers to put the edits back");
        lines.push_back(std::move(recovery));
        for (const Command c : {Command(cmd::kExportSettings), Command(cmd::kImportSettings), Command(cmd::kPortable), Command(cmd::kUnpackDir)})
            lines.push_back(command_line(a, c));
        return lines;
    });
}

// Works on one copy of the tool list, captured by value in the outer and the inner lambda.
// Removing a tool therefore cannot disturb a list that is being walked; the change shows once the
// submenu is built again.
MenuLine external_tools_submenu(const App& app) {
    const std::vector<UserTool> tools = app.windows.find<RunCommandWindow>().tools();
    MenuLine line = submenu_line("External tools", tr("External tools"), !tools.empty(), [tools](const App&) {
        MenuLines lines;
        for (std::size_t i = 0; i < tools.size(); ++i) {
            // The action keeps the whole tool, so it runs the command shown in the hover text even
            // if the saved list has changed meanwhile.
            const UserTool saved = tools[i];
            MenuLine tool = action_line(std::to_string(i), tools[i].name,
                                        [saved](CommandContext& c) { run_external_tool(c.app, saved); }, true);
            tool.hover = tools[i].command;
            lines.push_back(std::move(tool));
        }
        lines.push_back(separator_line());
        // Needs no check of its own for an empty list, since the parent submenu is greyed when
        // there are no tools.
        lines.push_back(submenu_line("Remove", tr("Remove"), true, [tools](const App&) {
            MenuLines inner;
            for (std::size_t i = 0; i < tools.size(); ++i) {
                // Removal goes by name because indices shift: once tool 0 is removed, the former
                // tool 1 sits at index 0 and a stored index would hit the wrong one.
                const std::string name = tools[i].name;
                inner.push_back(action_line(std::to_string(i), name, [name](CommandContext& c) {
                    c.app.windows.find<RunCommandWindow>().remove_tools(c.app, name);
                }, true));
            }
            return inner;
        }));
        return lines;
    });
    line.hover = tr("Save a command as a tool in Edit \xE2\x86\x92 Run command\xE2\x80\xA6");
    // The hint tells how to get a first tool, so it is shown only while the list is empty and the
    // submenu greyed.
    line.hover_only_when_greyed = true;
    return line;
}

MenuLine compare_submenu(const App& app) {
    (void)app;
    return submenu_line("Compare", tr("Compare"), true, [](const App& a) {
        MenuLines lines;
        for (const Command c : kCompareCommands) lines.push_back(command_line(a, c));
        // Gathered when the Compare rows are built and captured by the nested submenu, so the
        // greying and the rows inside rest on the same list.
        const std::vector<CompareCandidate> candidates = compare_candidates(a);
        const Document* active = a.active_document();
        // Both sides are needed: a ready active document and at least one other tab that
        // compare_candidates accepted. The null test comes first because there may be no active
        // document.
        const bool available = active && active->ready() && !candidates.empty();
        lines.push_back(submenu_line("Compare with tab", tr("Compare with tab"), available, [candidates](const App&) {
            MenuLines inner;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                // The action keeps the path rather than a tab, so it does not depend on the other
                // tab staying open. The active document, in contrast, is looked up when the action
                // runs, and without one no comparison is requested.
                const std::filesystem::path path = candidates[i].path;
                inner.push_back(action_line(std::to_string(i), candidates[i].name, [path](CommandContext& c) {
                    // The frame starts the comparison of the active tab with that file.
                    if (const Document* doc = c.app.active_document())
                        compare_state(c.app).pending = PendingCompare{doc->id(), path, 0};
                }, true));
            }
            return inner;
        }));
        return lines;
    });
}

MenuLine data_tools_submenu(const App& app) {
    (void)app;
    return submenu_line("Data tools", tr("Data tools"), true, [](const App& a) {
        MenuLines lines;
        for (const Command c : kDataCommands) lines.push_back(command_line(a, c));
        const Document* doc = a.active_document();
        // Export needs a ready document shown as a table with a known dialect. The same file in
        // the text view leaves the submenu greyed.
        const bool available = doc && doc->table_view && doc->ready() && doc->table_dialect.has_value();
        lines.push_back(submenu_line("Export table as", tr("Export table as"), available, [](const App&) {
            MenuLines inner;
            for (std::size_t i = 0; i < std::size(kExportKinds); ++i) {
                // Translated without the ellipsis, which is appended afterwards, so the
                // translation key stays the plain text from the array.
                const std::string_view kind = kExportKinds[i];
                // The whole table (no column selection) in the chosen format.
                inner.push_back(action_line(std::string(kind), tr(kind) + "\xE2\x80\xA6", [i](CommandContext& c) {
                    // The captured index selects the format: row 3, the Excel workbook, passes
                    // ExportFormat(3).
                    export_table_dialog(c.app, std::nullopt, ExportFormat(i));
                }, true));
            }
            return inner;
        }));
        return lines;
    });
}

}  // namespace quorvel
