/*
 * Counts the rows of a table by the values of one column, with an optional sum and mean of
 * another. The first window's draw only edits its state and records a choice; apply then starts a
 * background task on a snapshot of the active table. The task sends its outcome as a message, from
 * which the second window takes the groups it draws until it is closed. Export runs as a further
 * task on its own copy of them. Both draw methods dereference an optional without a check, so they
 * may be called only while shown returns true.
 */
#include "app/tables/group_rows_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ops/convert/output_beside.h"
#include "app/format.h"
#include "app/tables/filter_rows_window.h"
#include "app/tables/table_export.h"
#include "app/tables/table_tabs.h"
#include "app/task_outcome.h"
#include "view/table_view.h"
#include "app/tabs/output_paths.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/window_set.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "table/group_output.h"
#include "file/paths.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Limit for the key cells of the grid only; the groups in the result keep their whole keys.
constexpr std::size_t kKeyChars = 60;

}  // namespace

// Rounds to four decimals, then trims: 1234.5 becomes "1234.5000" and then "1234.5". Whole numbers
// from 10^15 up take this path too, and infinity gives a text without a point, which is left
// untrimmed.
std::string format_group_number(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::fabs(x) < 1e15 && x - std::trunc(x) == 0) return fmt::format("{:.0f}", x);
    std::string text = fmt::format("{:.4f}", x);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        // Trimming zeros stops at the point, so 10^15 goes from "1000000000000000.0000" to
        // "1000000000000000." and loses only the point here.
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is trimmed to "-0"; the sign would
    // mean nothing to the reader.
    if (text == "-0") text = "0";
    return text;
}

// A title of ".." bypasses name_stem and counts as an empty stem, which gives ".groups.csv".
std::string groups_file_name(std::string_view source_title) {
    const std::string stem = source_title == ".." ? std::string() : name_stem(source_title);
    return stem + ".groups.csv";
}

// Row 0 is the heading. Each row has two cells, or four when the result has a sum_name, and the
// window's draw relies on that count for its table columns.
std::vector<std::vector<std::string>> groups_grid_rows(const GroupResult& r) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head{r.key_name, std::string(translate("Rows"))};
    if (r.sum_name) {
        head.push_back(translate_format("Sum of {name}", {{"name", *r.sum_name}}));
        head.push_back(std::string(translate("Mean")));
    }
    rows.push_back(std::move(head));
    for (std::size_t i = 0; i < r.groups.size() && i < kGroupsShown; ++i) {
        const GroupRow& g = r.groups[i];
        std::vector<std::string> row{g.key.empty() ? std::string(translate("(empty)")) : take_chars(g.key, kKeyChars),
                                     group_thousands(g.rows)};
        if (r.sum_name) {
            // The mean divides by the numeric count, not by the row count: 3 rows with a sum of 10
            // over 2 numeric cells have a mean of 5. With no numeric cell both cells stay blank,
            // which also avoids dividing by zero.
            const bool any = g.numeric > 0;
            row.push_back(any ? format_group_number(g.sum) : std::string());
            row.push_back(any ? format_group_number(g.sum / double(g.numeric)) : std::string());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns nothing when no tab is active or the active one yields no grid. The task captures the
// snapshot, dialect, header flag and title by value, so it never reads the Document or the grid,
// which may change or go away while it runs.
std::optional<std::uint64_t> start_group_rows(App& app, std::uint64_t key, std::optional<std::uint64_t> sum) {
    Document* doc = app.active_document();
    const TableGrid* grid = doc ? table_with_dialect(app, doc->id()) : nullptr;
    if (!grid) return std::nullopt;
    return start_task(app.tasks, std::string(translate("Grouping rows")),
                      [snapshot = doc->tree.snapshot(), dialect = *grid->dialect,
                       header = grid->has_header, spec = GroupSpec{key, sum}, title = doc->tab_name(),
                       sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                          const ProgressPair progress{entry.done, entry.total};
                          auto outcome = std::make_shared<TaskOutcome>();
                          // A cancelled walk is reported as its own outcome, apart from a failure,
                          // so that stopping the task does not show up as a read error.
                          auto grouped = csv_group_by(snapshot, dialect, spec, header, entry.cancel, &progress);
                          if (grouped) outcome->value = TaskOutcome::Grouped{std::move(*grouped), title};
                          else if (grouped.error() == WalkOutcome::Cancelled) outcome->value = TaskOutcome::Cancelled{};
                          else outcome->value = TaskOutcome::Failed{std::string(translate("Could not read the document."))};
                          (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                          // Comes after the send, so that a frame woken by it can already find the
                          // message.
                          notify(repaint);
                      });
}

// Replaces whatever the window held, including a chosen sum column. Clearing choice_ keeps a click
// made in the former state from being applied to the new one.
void GroupRowsWindow::open(const App& app, const Document& doc, std::uint64_t column) {
    state_ = GroupWindowState{column, std::nullopt, table_header_names(app, doc)};
    choice_.reset();
}

void GroupRowsWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    // A reference into state_, so the combo below edits the state directly; starting the task and
    // closing are left to apply.
    GroupWindowState& s = *state_;
    // The column index is not checked when the window opens, so one beyond the names gives an
    // empty name here instead of a read out of range.
    const std::string name = s.key < s.names.size() ? s.names[s.key] : std::string();
    // Escape leaves it open: the sum column may still be picked in it.
    ToolWindow window("group-rows", translate_format("Group rows by “{name}”", {{"name", name}}),
                      ToolWindowOptions{.escape_closes = false});
    if (window.visible()) {
        // ImGui fits a window to the content it measured in the frame before, so a window that has
        // just appeared needs one more frame to settle.
        if (ImGui::IsWindowAppearing()) notify(app.repaint);
        // The sentence wraps at the width of the form's widest row (with some room to spare),
        // so it neither sets the window's width alone nor runs up against its edge.
        const float sum_row = text_width(translate("Also sum")) + ImGui::GetStyle().ItemSpacing.x + 180;
        // With a font size of 16, a label 60 wide and a spacing of 8, the row needs 248 and the
        // minimum is 320, so the text wraps at 320. A longer translated label can take over.
        const float wrap = std::max(sum_row, ImGui::GetFontSize() * 20);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        const std::string about(translate("Counts the rows of each value of the column, like GROUP BY."));
        ImGui::TextUnformatted(about.data(), about.data() + about.size());
        ImGui::PopTextWrapPos();
        note_item("group-rows/about", true, about);
        // An empty item one font size wider than the wrap width, 336 in the example above; it
        // holds the window open to that width and leaves a gap below the text.
        ImGui::Dummy(ImVec2(wrap + ImGui::GetFontSize(), ImGui::GetStyle().ItemSpacing.y));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(translate("Also sum"));
        ImGui::SameLine();
        const std::string nothing(translate("(nothing)"));
        const std::string shown = s.sum && *s.sum < s.names.size() ? s.names[*s.sum] : nothing;
        ImGui::SetNextItemWidth(180);
        if (ImGui::BeginCombo("##group-sum", shown.c_str())) {
            // ImGui takes the item's identity from the part after "###", so the label can be
            // translated without changing it.
            if (ImGui::Selectable(fmt::format("{}###none", nothing).c_str(), !s.sum)) s.sum.reset();
            note_item("group-sum/none", true, nothing);
            for (std::size_t i = 0; i < s.names.size(); ++i) {
                // The index in the identity keeps two columns with the same name apart. An empty
                // s.sum equals no index, so then no column is marked as selected.
                if (ImGui::Selectable(fmt::format("{}###c{}", s.names[i], i).c_str(), s.sum == i)) s.sum = i;
                note_item(fmt::format("group-sum/{}", i), true, s.names[i]);
            }
            ImGui::EndCombo();
        }
        note_item("group-sum", true, shown);
        if (ImGui::Button(fmt::format("{}###group", translate("Group")).c_str())) choice_ = Group{};
        note_item("group-rows/group");
    }
    // Escape leaves this window open (it closes the sum column's list while that is open); only
    // the close box closes it.
    if (window.closed() && !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) && !choice_) choice_ = Close{};
}

void GroupRowsWindow::apply(App& app) {
    // Emptying choice_ as it is read makes each choice take effect once. The state is tested as
    // well, because close() can drop it while a choice is still pending.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !state_) return;
    if (std::holds_alternative<Group>(*choice)) {
        // The state is moved out and the window closed before the task starts, so the window
        // closes even if no task could be started.
        const GroupWindowState s = std::move(*state_);
        state_.reset();
        (void)start_group_rows(app, s.key, s.sum);
    } else {
        state_.reset();
    }
    notify(app.repaint);
}

// Returns false and leaves the window as it was when the message holds no finished grouping.
// Otherwise the groups are moved out of the message, replacing any that are on show.
bool GroupsResultWindow::take(App&, Document*, AppMessage& message) {
    auto* grouped = finished_outcome<TaskOutcome::Grouped>(message);
    if (!grouped) return false;
    result_ = std::move(grouped->groups);
    source_title_ = std::move(grouped->source_title);
    return true;
}

bool GroupsResultWindow::shown(const App&) const { return result_.has_value(); }

void GroupsResultWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    const GroupResult& r = *result_;
    ToolWindow window("groups", translate_format("Groups of “{name}”", {{"name", r.key_name}}),
                      ToolWindowOptions{.collapsible = true});
    if (window.visible()) {
        if (ImGui::IsWindowAppearing()) notify(app.repaint);
        const std::string& source = source_title_;
        // The name is passed as an argument, not as the format, so a percent sign in it is printed
        // as it stands.
        ImGui::TextDisabled("%s", source.c_str());
        note_item("groups/source", true, source);
        const std::string count = translate_format(
            "{rows} rows in {n} groups", {{"rows", group_thousands(r.rows)}, {"n", group_thousands(r.groups.size())}});
        ImGui::TextUnformatted(count.data(), count.data() + count.size());
        note_item("groups/count", true, count);
        if (r.capped) {
            const std::string capped =
                translate_format("Only the first {n} values are counted.", {{"n", group_thousands(kGroupLimit)}});
            ImGui::TextColored(ImColor(role_text(ColourRole::Warning)), "%s", capped.c_str());
            note_item("groups/capped", true, capped);
        }
        // This limit concerns the display alone, while the one above concerns the counting; both
        // notes can appear together.
        if (r.groups.size() > kGroupsShown) {
            const std::string largest = translate_format("The largest {n} are shown; Export saves all.",
                                                         {{"n", std::to_string(kGroupsShown)}});
            ImGui::TextDisabled("%s", largest.c_str());
            note_item("groups/largest", true, largest);
        }
        if (ImGui::Button(fmt::format("{}###export", translate("Export…")).c_str())) choice_ = Export{};
        note_item("groups/export");
        ImGui::Separator();
        // Must match the number of cells per row that groups_grid_rows builds.
        const int columns = r.sum_name ? 4 : 2;
        // As wide as the columns' longest cells (each within reason), up to sixteen rows tall.
        const auto rows = groups_grid_rows(r);
        std::vector<float> widths(std::size_t(columns), 0.0f);
        for (const auto& row : rows) {
            // With a font size of 16 a column gets at most 384, so one long key cannot stretch the
            // window.
            for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
                widths[c] = std::max(widths[c], std::min(text_width(row[c]), ImGui::GetFontSize() * 24));
        }
        const ImVec2 natural = table_natural_size(widths, int(std::min<std::size_t>(rows.size(), 16)), false);
        if (ImGui::BeginChild("groups-scroll", ImVec2(natural.x, std::min(320.0f, natural.y)))) {
            if (ImGui::BeginTable("groups", columns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    ImGui::TableNextRow();
                    std::string joined;
                    for (std::size_t c = 0; c < rows[i].size(); ++c) {
                        ImGui::TableNextColumn();
                        const std::string& cell = rows[i][c];
                        if (i == 0) ImGui::TextDisabled("%s", cell.c_str());
                        else ImGui::TextUnformatted(cell.data(), cell.data() + cell.size());
                        joined += (c ? "\t" : "") + cell;
                    }
                    // Row 0 is the heading, so the first group, at i = 1, is noted as
                    // "groups/row/0".
                    note_item(i == 0 ? std::string("groups/head") : fmt::format("groups/row/{}", i - 1), true, joined);
                }
                ImGui::EndTable();
            }
        }
        // ImGui requires EndChild whatever BeginChild returned, whereas EndTable belongs only to a
        // BeginTable that returned true.
        ImGui::EndChild();
    }
    if (window.closed() && !choice_) choice_ = Close{};
}

void GroupsResultWindow::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !result_) return;
    if (std::holds_alternative<Export>(*choice)) {
        // The callback gets its own copy of the result, since result_ may be cleared or replaced
        // before the path is known. Exporting leaves result_ in place, so the window stays open.
        ask_output_path_then(app, translate("Export groups"), groups_file_name(source_title_),
                             [result = *result_](App& app, const std::filesystem::path& target) {
            start_task(app.tasks, std::string(translate("Exporting groups")),
                       [result, target, sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                           auto outcome = std::make_shared<TaskOutcome>(
                               write_output_beside(target, [&](const ByteWriter& out) {
                                   // Either the error or the message is set, never both. The count
                                   // covers all the groups, not just the ones drawn.
                                   OutputBodyResult body;
                                   if (auto wrote = write_group_by(result, out); !wrote) body.error = wrote.error();
                                   else body.message = translate_format("Saved {n} groups.",
                                                                        {{"n", group_thousands(result.groups.size())}});
                                   return body;
                               }));
                           (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                           notify(repaint);
                       });
                             });
    } else {
        result_.reset();
    }
    notify(app.repaint);
}

}  // namespace quorvel
