/*
 * Draws the tables window over the active tab's scan and turns clicks into at most one recorded
 * choice per frame. `draw` holds the scan's mutex while it lays out the body and only records;
 * `apply` then takes the choice, without that lock, and carries it out: closing, stopping or
 * repeating the scan, moving the caret, copying a name or starting a write. Filter, order,
 * settings and check boxes are the exception and change the window's choices while it draws. A
 * stale scan still lists its tables, but its rows no longer jump and nothing is written from it.
 */
#include "app/structure/sqldump/sql_dump_window.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/structure/sqldump/sql_tasks.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

// Shared by the measurement in `draw` and by the list itself; if the two differed, the width
// worked out for the header would not fit the rows.
constexpr float kRowFontPoints = 13;

std::string_view dialect_name(SqlDialect dialect) { return translate(sql_dialect_label(dialect)); }

// The callers can share the id "sql-dump/message" because `draw_body` shows at most one of those
// lines in a frame.
void weak_text(std::string_view text, std::string_view id) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    outside_text(text);
    ImGui::PopStyleColor();
    note_item(id, true, text);
}

bool dark_interface(const App& app) { return is_dark(UiTheme(app.settings.theme)); }

// The column widths repeat those of the header text in `draw` and `draw_table_list`, so the three
// change together. They are minimum widths: a name longer than 44 columns is not cut but pushes
// its own numbers to the right.
std::string row_text(const SqlTable& table) {
    return fmt::format("{:<44} {:>14} {:>10}", table.name, group_thousands(table.rows), format_size(table.bytes()));
}

}  // namespace

void SqlDumpWindow::draw(const App& app, WindowFrame&) {
    // A choice that was never applied must not carry over into this frame, where it could refer to
    // another tab's scan.
    choice_.reset();
    ToolWindow window("sql-dump", translate("SQL dump tables"), ToolWindowOptions{.fit = ToolWindowFit::First});
    if (window.visible()) {
        draw_body(app);
        // The scan may still be running when the window first shows: it is sized for the
        // list's columns and about fifteen rows from the start.
        const std::string head = fmt::format("    {:<44} {:>14} {:>10}", translate("Table"), translate("Rows"), translate("Size"));
        const ImGuiStyle& style = ImGui::GetStyle();
        // The 6 is the same padding that `draw_table_list` adds to its row height.
        const float row = ImGui::GetTextLineHeight() + 6 + style.ItemSpacing.y;
        float actions = 0;
        // These are the keys of the buttons in `draw_actions`, measured after translation because
        // another language may need more room. A button added or reworded there has to change here
        // too.
        for (const char* text : {"All", "None", "Save the checked tables as one file\xE2\x80\xA6", "Open them in a tab",
                                 "Split into a file per table\xE2\x80\xA6"})
            actions += button_width(translate(text)) + style.ItemSpacing.x;
        float head_width = 0;
        {
            // The block limits the fixed-width font to the header's measurement; the button widths
            // above need the interface font.
            const MonospaceRows font(kRowFontPoints, kRowFontPoints);
            head_width = text_width(head);
        }
        const float list = ImGui::GetFrameHeight() + head_width + style.WindowPadding.x * 2 + style.ScrollbarSize + 16;
        // The wider of list and buttons decides: a list of 620 and buttons of 700 ask for 700. The
        // six framed rows leave room for the lines above and below the list.
        measure_at_least(ImVec2(std::max(list, actions), ImGui::GetFrameHeightWithSpacing() * 6 + 15 * row));
    }
    // There is room for one choice only, and one made in the body wins over the close box.
    if (window.closed() && !choice_) choice_ = Close{};
}

// The status row: the dialect and counts, the scan's progress and Cancel, stale and Run again.
void SqlDumpWindow::draw_status_row(const App&, const SqlDumpSlot& slot, const SqlDumpState& state, bool stale) {
    // Status row.
    std::string header;
    // Before the first publication there is no result, so the job line has to begin the row itself
    // (`starts_line`).
    if (state.result) {
        header = std::string(dialect_name(state.result->dialect));
        ImGui::TextUnformatted(header.c_str());
        note_item("sql-dump/dialect", true, header);
        ImGui::SameLine();
        const std::string counts = translate_format("{n} tables, {s} statements",
                                                    {{"n", group_thousands(state.result->tables.size())},
                                                     {"s", group_thousands(state.result->statements)}});
        outside_text(counts);
        note_item("sql-dump/counts", true, counts);
        ImGui::SameLine();
    }
    // A scan that did not reach the end can only be repeated by hand: the command keeps the scan
    // of an unchanged document.
    const bool unfinished = state.done && !state.finished;
    const JobLineChoice line = job_line("sql-dump", {.running = !state.done,
                                                     .fraction = slot.progress.fraction(),
                                                     .bar_width = 120,
                                                     .stale = stale,
                                                     .run_again_when_done = unfinished,
                                                     .starts_line = !state.result});
    // The choice carries the flag of the scan on screen, so `apply` stops that one without looking
    // up the active tab again.
    if (line.cancel) choice_ = Cancel{slot.cancel};
    if (line.run_again) choice_ = RunAgain{};
    // Under Run again a blank row sets the line apart; otherwise what follows comes right under it.
    if (!stale && !unfinished) ImGui::SameLine();
}

// The filter of the list, its order and whether the files carry the dump's settings.
void SqlDumpWindow::draw_filter_row() {
    ImGui::AlignTextToFramePadding();
    outside_text(translate("Filter:"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    text_field("##sql-filter", choices_.filter);
    note_item("sql-dump/filter", true, choices_.filter);
    ImGui::SameLine();
    if (ImGui::RadioButton(outside_label(translate("In the dump's order"), "sql-order").c_str(), !choices_.largest_first))
        choices_.largest_first = false;
    // Noted after the click has taken effect, so the two buttons' notes are always opposite within
    // a frame.
    note_item("sql-dump/dump-order", true, choices_.largest_first ? "0" : "1");
    ImGui::SameLine();
    if (ImGui::RadioButton(outside_label(translate("Largest first"), "sql-largest").c_str(), choices_.largest_first))
        choices_.largest_first = true;
    note_item("sql-dump/largest-first", true, choices_.largest_first ? "1" : "0");
    ImGui::Checkbox(outside_label(translate("With the dump's settings, so each file restores on its own"), "sql-settings").c_str(),
                    &choices_.with_settings);
    note_item("sql-dump/with-settings", true, choices_.with_settings ? "1" : "0");

}

// The header and rows of the tables: a check box each, a click goes to its CREATE TABLE, a
// right-click opens its menu.
void SqlDumpWindow::draw_table_list(const SqlDumpScan& scan, const std::vector<std::size_t>& visible, bool stale, bool writable) {
    // The four leading blanks stand in for the check box at the start of each row.
    const std::string head = fmt::format("    {:<44} {:>14} {:>10}", translate("Table"), translate("Rows"), translate("Size"));
    float row_height = 0;
    float head_width = 0;
    {
        // The head and the rows pad their columns with blanks: only in one fixed width do they line up.
        const MonospaceRows font(kRowFontPoints, kRowFontPoints);
        outside_text(head);
        note_item("sql-dump/head", true, head);
        row_height = ImGui::GetTextLineHeight() + 6;
        head_width = text_width(head);
    }
    // Keeps 40 units free for the separator and buttons below, but never goes under 80: 300
    // available gives 260, while 100 gives 80 rather than 60.
    const float height = std::max(ImGui::GetContentRegionAvail().y - 40, 80.0f);
    // The first time: as wide as the header's columns, about fifteen rows tall.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 natural(ImGui::GetFrameHeight() + style.ItemSpacing.x + head_width + style.WindowPadding.x * 2 +
                             style.ScrollbarSize,
                         15 * (row_height + style.ItemSpacing.y) + style.WindowPadding.y * 2);
    bool open_menu = false;
    if (ImGui::BeginChild("sql-dump-tables", fill_or_natural(ImVec2(0, height), natural), true)) {
        // The header's font ended with its block, so the rows set it again.
        const MonospaceRows font(kRowFontPoints, kRowFontPoints);
        clipped_list(visible.size(), [&](std::size_t i) {
            // `i` counts the rows shown and `visible` maps it to the scan's table: with `visible`
            // = {4, 7}, row 1 is table 7.
            const SqlTable& table = scan.tables[visible[i]];
            // Every row uses the labels "##check" and "##row"; without its own id scope, ImGui
            // would take them all for the same widgets.
            ImGui::PushID(int(i));
            bool checked = choices_.checked.contains(table.name);
            if (ImGui::Checkbox("##check", &checked)) {
                if (checked) choices_.checked.insert(table.name);
                else choices_.checked.erase(table.name);
            }
            note_item(fmt::format("sql-dump/check/{}", i), true, checked ? "1" : "0");
            ImGui::SameLine();
            const std::string text = row_text(table);
            // The row's text is drawn over its selectable, so that the probe sees the text's own width.
            const ImVec2 at = ImGui::GetCursorPos();
            const bool clicked =
                ImGui::Selectable("##row", false, ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, row_height - 4));
            // Hover and right-click are asked here because ImGui answers for the last item, which
            // after the text below would no longer be the selectable.
            const bool hovered = ImGui::IsItemHovered();
            const bool secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
            ImGui::SameLine();
            ImGui::SetCursorPos(at);
            if (!table.created) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            outside_text(text);
            if (!table.created) ImGui::PopStyleColor();
            note_item(fmt::format("sql-dump/row/{}", i), true, text);
            if (hovered) {
                ImGui::SetTooltip("%s", translate(table.created ? "Click: go to its CREATE TABLE; right-click: more"
                                                                : "The dump has no CREATE TABLE for it, only its rows or changes"));
            }
            // The position is an offset in the scanned version; after an edit it may point into
            // other text.
            if (clicked && !stale) choice_ = GoTo{table.position};
            if (secondary) {
                // The name is kept, not the row: the menu stays open over several frames, in which
                // a publication or the filter may put another table at this index.
                menu_table_ = table.name;
                open_menu = true;
            }
            ImGui::PopID();
        });
        // Opened outside the loop because ImGui derives a popup's id from the id stack: under the
        // row's `PushID` it would not match the `BeginPopup` below.
        if (open_menu) ImGui::OpenPopup("sql-table-menu");
        if (ImGui::BeginPopup("sql-table-menu")) {
            const std::string name = menu_table_;
            // These act on the clicked table alone, whatever is checked. Saving and opening need a
            // complete, current scan; copying the name does not.
            const MenuRow rows[] = {
                {.name = "save", .title = translate("Save this table as\xE2\x80\xA6"), .enabled = writable,
                 .choose = [&] { choice_ = SaveTables{{name}}; }},
                {.name = "open", .title = translate("Open this table in a new tab"), .enabled = writable,
                 .choose = [&] { choice_ = OpenTables{{name}}; }},
                {.name = "copy", .title = translate("Copy name"), .choose = [&] { choice_ = CopyName{name}; }},
            };
            draw_menu("sql-dump/menu", rows);
            ImGui::EndPopup();
        }
    }
    // ImGui wants `EndChild` even when `BeginChild` returned false, so it stands outside the `if`.
    ImGui::EndChild();
    ImGui::Separator();

}

// The buttons under the list.
void SqlDumpWindow::draw_actions(const SqlDumpScan& scan, const std::vector<std::size_t>& visible, bool writable) {
    // Taken from the whole scan, not from the visible rows: with three tables checked and a filter
    // showing one of them, the label says 3 and all three are written.
    const std::vector<std::string> names = checked_sql_names(scan, choices_.checked);
    const std::string save_text = names.empty()
                                      ? std::string(translate("Save the checked tables as one file\xE2\x80\xA6"))
                                      : translate_format("Save the {n} checked as one file\xE2\x80\xA6", {{"n", std::to_string(names.size())}});
    // The order matters: the `switch` below goes by position, so a button inserted here shifts the
    // cases after it. Splitting needs no checked tables, as it takes no names.
    const RowButton buttons[] = {
        {.name = "all", .text = translate("All")},
        {.name = "none", .text = translate("None")},
        {.name = "save", .text = save_text, .enabled = writable && !names.empty()},
        {.name = "open", .text = translate("Open them in a tab"), .enabled = writable && !names.empty()},
        {.name = "split", .text = translate("Split into a file per table\xE2\x80\xA6"), .enabled = writable,
         .tooltip = translate("Run the files in the order of their names: 0-before-tables first, then one file per table "
                              "(their order among themselves does not matter), then 2-after-tables")},
    };
    const ButtonRow pressed = button_row("sql-dump/actions", buttons);
    if (!pressed.pressed) return;
    switch (*pressed.pressed) {
    case 0:
        // Adds only the tables the filter lets through and leaves earlier checks alone, so tables
        // can be gathered over several filters. "None" on the other hand also clears the checks of
        // hidden tables.
        for (const std::size_t i : visible) choices_.checked.insert(scan.tables[i].name);
        break;
    case 1: choices_.checked.clear(); break;
    case 2: choice_ = SaveTables{names}; break;
    case 3: choice_ = OpenTables{names}; break;
    default: choice_ = Split{}; break;
    }
}

void SqlDumpWindow::draw_body(const App& app) {
    const Document* doc = app.active_document();
    if (!doc) return;
    // This copy of the pointer keeps the slot, and with it the mutex locked below, alive until the
    // function returns.
    const std::shared_ptr<SqlDumpSlot> held = scan(doc->id());
    if (!held) {
        weak_text(translate("Open a SQL dump first."), "sql-dump/message");
        return;
    }
    const SqlDumpSlot& slot = *held;
    // The job swaps whole results under this lock, so the frame sees one publication throughout.
    std::lock_guard lock(slot.state->mutex);
    // The lock lasts to the end of this function, so nothing called from here may lock the same
    // mutex; `sql_dump_running` for this slot would, and a `std::mutex` cannot be taken twice by
    // one thread.
    const SqlDumpState& state = *slot.state;
    const bool stale = doc->version() != slot.version;
    // A cancelled or failed scan is `done` but not `finished`: its list may lack later tables or
    // part of a table's rows, so it must not be written from.
    const bool writable = state.done && state.finished && !stale;

    draw_status_row(app, slot, state, stale);
    // A scan that did not reach the end can only be repeated by hand.
    const bool unfinished = state.done && !state.finished;
    ImGui::NewLine();
    // An error does not end the drawing: a partial result published before the read failure is
    // still listed under it.
    if (state.error) {
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(role_text_colour(ColourRole::Bad, dark_interface(app))));
        outside_text(*state.error);
        ImGui::PopStyleColor();
        note_item("sql-dump/error", true, *state.error);
    }
    if (!state.result) {
        // Without a result there are three cases: still running, failed (the error above already
        // says so), or cancelled before the first publication.
        if (!state.done) weak_text(translate("Reading the lines\xE2\x80\xA6"), "sql-dump/message");
        else if (!state.error) weak_text(translate("No result: the scan was cancelled."), "sql-dump/message");
        return;
    }
    const SqlDumpScan& scan = *state.result;
    // An empty list means nothing while the scan runs, since a table may still turn up.
    if (state.done && scan.tables.empty()) {
        weak_text(translate("No CREATE TABLE, INSERT or COPY statements were found: this does not look like a SQL dump."),
                  "sql-dump/message");
        return;
    }
    if (unfinished) weak_text(translate("The scan did not finish: the list is partial, and nothing is written from it."), "sql-dump/partial");

    // Drawn before the list is worked out, so a change of filter or order shows in the same frame.
    draw_filter_row();

    const std::vector<std::size_t> visible = visible_sql_tables(scan, choices_.filter, choices_.largest_first);
    draw_table_list(scan, visible, stale, writable);
    draw_actions(scan, visible, writable);
}

void SqlDumpWindow::apply(App& app) {
    // Tabs let go without the App's word (a test's, a restore's) lose their scans here.
    scans_.drop_closed([&](std::uint64_t id) { return app.find_tab(id) != nullptr; });
    // Emptied before the action runs, so a choice is carried out once, and the action works on a
    // local value even if it changes the window.
    std::optional<Choice> choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Close>) {
                choices_.open = false;
            } else if constexpr (std::is_same_v<A, Cancel>) {
                // Only asks the job to stop: the window shows it as running until the worker has
                // set `done`.
                a.flag.set();
            } else if constexpr (std::is_same_v<A, CopyName>) {
                (void)copy_or_show_refusal(app, a.name);
            } else if constexpr (std::is_same_v<A, GoTo>) {
                // `draw` sees the app as const, so the document is looked up again here; without
                // an active one the jump is dropped.
                if (Document* doc = app.active_document()) doc->jump_to_offset(a.offset);
            } else if constexpr (std::is_same_v<A, SaveTables>) {
                // The flag tells the two uses apart: false here saves to a file, true below opens
                // the tables in a tab.
                write_sql_tables(app, a.names, false, choices_.with_settings);
            } else if constexpr (std::is_same_v<A, OpenTables>) {
                write_sql_tables(app, a.names, true, choices_.with_settings);
            } else if constexpr (std::is_same_v<A, Split>) {
                start_sql_split(app, choices_.with_settings);
            } else {
                // Meant for `RunAgain`, but any kind added to `Choice` without a branch of its own
                // would land here too, and start a scan that empties the checked names.
                scan_sql_dump(app);
            }
        },
        *choice);
}

void run_sql_dump(CommandContext& context, Command) { show_sql_dump_tables(context.app); }
// Enabled even without a document: the window opens all the same, and `scan_sql_dump` returns
// without starting a job.
bool when_sql_dump(const App&, Command) { return true; }

}  // namespace quorvel
