/*
 * Draws the key and value rows of the caret's line and carries out what was picked from a row's
 * menu. Drawing gets a const app, so a click is only recorded in `choice_`, and `apply` later
 * takes it out and acts on the app. `draw` clears the previous choice, lets the header record a
 * close, asks `caret_line_fields` for the rows or the reason there are none, and passes any rows
 * to `draw_rows`. There `field_value_menu` fills a local slot that moves into the same `choice_`.
 */
#include "app/logs/fields/log_fields_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_ops.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/ui_text.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "textutil.h"

namespace quorvel {

namespace {

// The "×" at the right end of a panel header: true when clicked (the panel switches off).
bool close_panel_button(std::string_view id) {
    // A small button keeps the horizontal frame padding, so its full width is the glyph plus that
    // padding on both sides.
    const float width = ImGui::CalcTextSize("\xC3\x97").x + ImGui::GetStyle().FramePadding.x * 2;
    at_row_end(width);
    const bool clicked = ImGui::SmallButton("\xC3\x97");
    note_item(id);
    return clicked;
}

// The panel's title with its "×": true when the "×" was clicked.
bool log_fields_header() {
    ImGui::AlignTextToFramePadding();
    const std::string title(ui_text("Log fields"));
    outside_text(title);
    note_item("fields/title", true, title);
    const bool close = close_panel_button("fields/close");
    ImGui::Separator();
    return close;
}

}  // namespace

void field_value_menu(std::optional<FieldValueAction>& slot, const RecordField& field, RecordKind kind) {
    const bool logfmt = kind == RecordKind::Logfmt;
    // The lambdas refer to `slot`, `field` and `logfmt`, so the rows must not outlive this call.
    // The two filter entries share one query and differ only in the `without` flag.
    const MenuRow rows[] = {
        {.name = "filter",
         .title = ui_text("Filter: lines with this value"),
         .choose = [&] { slot = FieldValueAction{FieldValueAction::FilterLines{field_value_regex(field, logfmt), false}}; }},
        {.name = "without",
         .title = ui_text("Filter: lines without it"),
         .choose = [&] { slot = FieldValueAction{FieldValueAction::FilterLines{field_value_regex(field, logfmt), true}}; }},
        {.name = "highlight",
         .title = ui_text("Highlight this value"),
         .choose = [&] { slot = FieldValueAction{FieldValueAction::HighlightValue{field_value_regex(field, logfmt)}}; }},
        {.name = "count",
         .title = ui_text("Count the values of this field\xE2\x80\xA6"),
         .choose = [&] { slot = FieldValueAction{FieldValueAction::CountValues{field.key, kind}}; }},
        {.name = "copy", .title = ui_text("Copy value"), .choose = [&] { slot = FieldValueAction{FieldValueAction::CopyValue{field.value}}; }},
    };
    draw_menu("fields/menu", rows);
}

bool LogFieldsPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return switched_on() && doc && doc->ready() && !doc->hex_view();
}

void LogFieldsPanel::draw(const App& app, WindowFrame&) {
    // A choice belongs to one frame: a draw without a click must leave nothing for `apply` to act
    // on.
    choice_.reset();
    DockedPanel panel("fields", *this, kDefaultWidth);
    if (log_fields_header()) choice_ = Close{};
    const CaretLineFields result = caret_line_fields(app.active_document(), cache_);
    switch (result.kind) {
    case CaretLineFields::Kind::None:
        break;
    case CaretLineFields::Kind::NotAnObject: {
        const std::string text(ui_text("The caret's line is not a JSON object or logfmt key=value pairs."));
        // A wrap position of 0 stands for the right edge of the content region, so the message
        // breaks into more lines as the panel gets narrower.
        ImGui::PushTextWrapPos(0);
        outside_text(text);
        ImGui::PopTextWrapPos();
        note_item("fields/message", true, text);
        break;
    }
    case CaretLineFields::Kind::TooLong: {
        const std::string text =
            translate_format("The line is longer than {size}.", {{"size", format_size(kMaxFieldsLine)}});
        ImGui::PushTextWrapPos(0);
        outside_text(text);
        ImGui::PopTextWrapPos();
        note_item("fields/message", true, text);
        break;
    }
    case CaretLineFields::Kind::Fields:
        // Size 0, 0 takes the space left under the header, so long lists scroll while the title
        // stays in place. EndChild is due whatever BeginChild returns.
        ImGui::BeginChild("fields-rows", ImVec2(0, 0), false);
        draw_rows(result.fields);
        ImGui::EndChild();
        break;
    }
}

void LogFieldsPanel::draw_rows(const RecordFields& fields) {
    constexpr ImGuiTableFlags kFlags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_BordersInnerV;
    // EndTable may only be called when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("log-fields", 3, kFlags)) return;
    // The weights share out what the fixed menu column leaves: of 270 points the keys get 90 and
    // the values 180, padding aside.
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthStretch, 1);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch, 2);
    ImGui::TableSetupColumn("menu", ImGuiTableColumnFlags_WidthFixed);
    for (std::size_t i = 0; i < fields.fields.size(); ++i) {
        const RecordField& field = fields.fields[i];
        // Every row uses the same button label and popup name; the index keeps their ids apart,
        // even when a key occurs twice in the line.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        outside_text(field.key);
        note_item(fmt::format("fields/key/{}", i), true, field.key);
        ImGui::TableNextColumn();
        const std::string shown = clip_value_text(field.value);
        ImGui::PushTextWrapPos(0);
        outside_text(shown);
        ImGui::PopTextWrapPos();
        note_item(fmt::format("fields/value/{}", i), true, shown);
        // The cell holds the clipped text, so the tooltip is the place where the whole value can
        // be read.
        if (ImGui::IsItemHovered() && value_is_clipped(field.value)) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40);
            outside_text(field.value);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        // Asked while the value text is still the last item; after the button below, the answer
        // would be about the button.
        const bool secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
        ImGui::TableNextColumn();
        if (ImGui::SmallButton("\xE2\x80\xA6") || secondary) ImGui::OpenPopup("field-menu");
        note_item(fmt::format("fields/more/{}", i));
        if (ImGui::BeginPopup("field-menu")) {
            // A local slot, so that a frame in which the menu is open but nothing is picked leaves
            // a recorded `Close` as it is.
            std::optional<FieldValueAction> action;
            field_value_menu(action, field, fields.kind);
            if (action) choice_ = std::move(*action);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void LogFieldsPanel::apply(App& app) {
    // Taking the choice out empties the member, so one click is carried out once.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (chosen<Close>(choice)) set_switched_on(false);
    const FieldValueAction* action = chosen<FieldValueAction>(choice);
    if (!action) return;
    if (auto* filter = std::get_if<FieldValueAction::FilterLines>(&action->value)) {
        // `start_filter` is given only the app, so the query has to be in the search bar before it
        // runs.
        put_in_search_bar(app, filter->query, filter->without);
        start_filter(app);
    } else if (auto* highlight = std::get_if<FieldValueAction::HighlightValue>(&action->value)) {
        add_highlight(app.memory.highlights, highlight->query);
        app.session_changed();
    } else if (auto* count = std::get_if<FieldValueAction::CountValues>(&action->value)) {
        start_count_field_values(app, count->key, count->kind);
    } else if (auto* copy = std::get_if<FieldValueAction::CopyValue>(&action->value)) {
        (void)copy_or_show_refusal(app, copy->text);
    }
    if (app.repaint) app.repaint();
}

}  // namespace quorvel
