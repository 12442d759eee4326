/*
 * Lets the user type an expression for a new column and see its value for a few rows before the
 * table is changed. Opening fills the state with the column names and a first expression. Each
 * draw then reads the preview rows, compiles the expression if its text changed, edits the state
 * in place and notes at most one choice. The app is const while drawing, so the choice waits for
 * apply, which closes the window and passes the name, the expression text and the column names to
 * the table rewrite. Drawing needs an open state, which shown() reports.
 */
#include "app/tables/derive_window.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/tables/table_tabs.h"
#include "app/document/document.h"
#include "app/ui/take_keyboard.h"
#include "app/app.h"
#include "app/tables/filter_rows_window.h"
#include "app/tables/table_rewrite.h"
#include "view/table_view.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "table/fields.h"
#include "table/scanner.h"
#include "text/tree.h"

namespace quorvel {

namespace {

// The limit in bytes for one read, used once for the header and once for the rows. Rows that do
// not fit are missing from the preview, which keeps the work of a frame bounded for a table of any
// size.
constexpr std::uint64_t kPreviewRead = 65'536;

// The result points into the argument and must not outlive it.
std::string_view trim_blanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

constexpr float kPreviewFontPoints = 13;


}  // namespace

std::vector<std::vector<std::string>> derive_preview_rows(const PieceTree& tree, const Dialect& dialect, bool header,
                                                          std::uint64_t top) {
    const std::uint64_t len = tree.len();
    // The table begins at the later of the dialect's start and the content's start, clamped to the
    // length so that the reads below stay within the text.
    const std::uint64_t table_start = std::min(std::max(dialect.start, tree.encoding().content_start), len);
    const ScanOptions options{true, dialect};
    std::uint64_t from = table_start;
    // A view scrolled past the start is used as it is, so `top` has to be the first byte of a
    // record. At the start the header is on top and must be skipped: with the table at byte 3 and
    // the header "a,b" plus a line feed, `next` is 4 and the rows begin at byte 7.
    if (top > table_start) {
        from = std::min(top, len);
    } else if (header) {
        auto first = tree.read_vec(table_start, std::min(len, table_start + kPreviewRead));
        if (!first) return {};
        const auto records = scan_records(tree.encoding(), options, *first, table_start + kPreviewRead >= len, 1);
        // A header that does not end within the read leaves no known place for the first row, so
        // the preview stays empty.
        if (records.empty()) return {};
        from = table_start + records.front().next;
    }
    const std::uint64_t to = std::min(len, from + kPreviewRead);
    auto bytes = tree.read_vec(from, to);
    if (!bytes) return {};
    std::vector<std::vector<std::string>> rows;
    std::vector<FieldSpan> spans;
    // `to >= len` tells the scanner whether the bytes reach the end of the text. Only then may a
    // last record without a line break count as complete; otherwise it may be cut off by the read
    // limit.
    for (const RecordSlice& r : scan_records(tree.encoding(), options, *bytes, to >= len, kDerivePreviewRows)) {
        // The spans are offsets into this record's text, and the vector is filled anew for each
        // record.
        split_fields(tree.encoding(), dialect, r.text, spans);
        std::vector<std::string> cells;
        cells.reserve(spans.size());
        for (const FieldSpan& f : spans)
            cells.push_back(unquote_field(tree.encoding(), dialect, r.text.substr(f.start, f.end - f.start)));
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::string derive_row_summary(const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < std::min<std::size_t>(cells.size(), 3); ++i) {
        if (i) out += ", ";
        out += cells[i];
    }
    return out;
}

void derive_compile(DeriveWindowState& s) {
    // The test for monostate makes the first compile happen even for an empty expression, which
    // already equals the empty `compiled_text`. The names are not compared, because they stay
    // fixed while the window is open.
    if (!std::holds_alternative<std::monostate>(s.compiled) && s.compiled_text == s.expression) return;
    s.compiled_text = s.expression;
    auto compiled = compile_expr(s.expression, s.names);
    if (compiled) s.compiled = std::shared_ptr<const ExprNode>(std::move(*compiled));
    else s.compiled = std::move(compiled.error());
}

bool derive_can_add(const DeriveWindowState& s) {
    return std::holds_alternative<std::shared_ptr<const ExprNode>>(s.compiled) && !trim_blanks(s.name).empty();
}

// The state is built anew, so opening over an open window discards what was typed, and the fresh
// `compiled` forces a compile in the next draw.
void DeriveWindow::open(const App& app, const Document& doc) {
    DeriveWindowState s;
    s.name = std::string(translate("new column"));
    s.names = table_header_names(app, doc);
    // For a table with the columns price and qty the field starts as {price}. Without names it
    // starts empty.
    if (!s.names.empty()) s.expression = "{" + s.names.front() + "}";
    s.focus_expression = true;
    state_ = std::move(s);
}

void DeriveWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    DeriveWindowState& s = *state_;
    const Document* doc = app.active_document();
    std::vector<std::vector<std::string>> preview;
    // The rows are read again in each frame, so the preview follows scrolling and edits. Without a
    // table in the active tab it has no rows.
    if (const TableGrid* grid = doc ? table_with_dialect(app, doc->id()) : nullptr)
        preview = derive_preview_rows(doc->tree, *grid->dialect, grid->has_header, doc->view_top());
    // Runs before the field is drawn, so text typed in this frame is compiled in the next one.
    derive_compile(s);
    {
        ToolWindow window("derive", translate("Add a column"), ToolWindowOptions{});
        if (window.visible()) {
            // Asks for a further frame, which the selection of the expression below depends on.
            if (ImGui::IsWindowAppearing()) notify(app.repaint);
            if (ImGui::BeginTable("derive", 2)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(translate("Name"));
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(300);
                ImGui::InputText("##derive-name", &s.name);
                note_item("derive/name", true, s.name);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(translate("Expression"));
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(300);
                // The first column's name starts the field, selected: what is typed first replaces
                // it, whether the window opens for the first time or again (the toolkit would put
                // the caret back where the field's last use left it).
                if (std::exchange(s.focus_expression, false)) {
                    take_keyboard_here();
                    s.select_expression = true;
                }
                ImGui::InputTextWithHint("##derive-expression", "{price} * {qty}", &s.expression,
                                         s.select_expression ? ImGuiInputTextFlags_AutoSelectAll : ImGuiInputTextFlags_None);
                // The flag selects the text when the field becomes active, so it is kept until
                // that has happened and then dropped; a later click places the caret as usual.
                if (ImGui::IsItemActive()) s.select_expression = false;
                note_item("derive/expression", true, s.expression);
                ImGui::EndTable();
            }
            // The help text sets the window's width: 460 points with the padding on both sides.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460 - 2 * ImGui::GetStyle().WindowPadding.x);
            ImGui::TextDisabled("%s", translate("{name} or {3} is a column; + - * / on numbers, & joins text, = <> < > "
                                                "compare, and / or / not; upper, lower, trim, len, substr(t, start, n), "
                                                "replace(t, a, b), regex(t, \"id=([0-9]+)\"), if(c, a, b), num, abs, "
                                                "round(x, digits)."));
            ImGui::PopTextWrapPos();
            ImGui::Separator();
            // After derive_compile the variant holds either an error or an expression, so one of
            // these two branches runs.
            if (const auto* error = std::get_if<std::string>(&s.compiled)) {
                ImGui::PushStyleColor(ImGuiCol_Text, error_text_colour());
                outside_text(*error);
                ImGui::PopStyleColor();
                note_item("derive/error", true, *error);
            } else if (const auto* expr = std::get_if<std::shared_ptr<const ExprNode>>(&s.compiled)) {
                ImGui::TextUnformatted(translate("Preview (rows on screen):"));
                if (ImGui::BeginTable("derive-preview", 2, ImGuiTableFlags_RowBg)) {
                    for (std::size_t i = 0; i < preview.size(); ++i) {
                        const std::string summary = derive_row_summary(preview[i]);
                        const std::string value = eval_column_expr(**expr, preview[i]);
                        ImGui::TableNextRow();
                        ImGui::TableNextColumn();
                        ImGui::TextDisabled("%s", summary.c_str());
                        ImGui::TableNextColumn();
                        {
                            // Values line up like the table's cells do.
                            const MonospaceRows font(kPreviewFontPoints, kPreviewFontPoints);
                            outside_text(value);
                        }
                        note_item(fmt::format("derive/preview/{}", i), true, summary + "\t" + value);
                    }
                    ImGui::EndTable();
                }
            }
            ImGui::Separator();
            const bool can_add = derive_can_add(s);
            ImGui::BeginDisabled(!can_add);
            // The part after ### alone forms the button's id, which therefore stays the same in
            // every language.
            if (ImGui::Button(fmt::format("{}###derive-add", translate("Add the column")).c_str())) choice_ = Add{};
            ImGui::EndDisabled();
            note_item("derive/add", can_add);
        }
        // If the button and the close request fall into the same frame, the button wins.
        if (window.closed() && !choice_) choice_ = Close{};
    }
}

void DeriveWindow::apply(App& app) {
    // Taking the choice out means it is carried out once, even if apply runs again before the next
    // draw.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !state_) return;
    if (std::holds_alternative<Add>(*choice) && derive_can_add(*state_)) {
        // The state is moved out and the window closed before the rewrite starts, which may ask
        // for a confirmation of its own.
        DeriveWindowState taken = std::move(*state_);
        state_.reset();
        const Document* active = app.active_document();
        const TableGrid* grid = active ? table_grid_of(app, active->id()) : nullptr;
        const bool header = grid && grid->has_header;
        // The name is trimmed only here, so " total " becomes "total" while the field keeps what
        // was typed. The expression goes along as text, together with the names it was compiled
        // against.
        run_table_rewrite(app, RewriteAddColumn{std::string(trim_blanks(taken.name)), taken.expression, taken.names, header});
    } else if (std::holds_alternative<Close>(*choice)) {
        state_.reset();
    }
}

}  // namespace quorvel
