/*
 * Draws the structure panel and carries out what the user does in it, in two separate steps. draw
 * sees a const App: it only fills choice_ with the action of this pass and notes that the field
 * was edited. apply, which may change the app, builds the tree if the tab needs one, stores the
 * typed text and runs the choice. Job results come in through take, which hands them to
 * apply_structure_result. States are kept by document id, so a tab finds its tree again when it
 * becomes active.
 */
#include "app/structure/json/structure_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/structure/json/json_commands.h"
#include "app/structure/json/json_fields_window.h"
#include "app/structure/json/structure.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

namespace {

constexpr float kIndent = 14;
constexpr float kNoExpander = 18;
constexpr float kDefaultWidth = 320;

// Rounds to 1/32 of a pixel. At an indent of 14 the depths come out whole anyway (depth 3 gives
// 42), so this matters only for a fractional indent.
float indent_of(std::uint32_t depth) { return std::round(float(depth) * kIndent * 32) / 32; }

// Like the level bar, the panel shows only where it applies: on a JSON or XML document. On a log
// or any other text it would show the first line as the top-level value. The switch stays on,
// so the panel is back on the next JSON tab.
bool panel_wanted(const App& app) {
    const Document* doc = app.active_document();
    if (!app.windows.find<StructurePanel>().switched_on() || !doc || !doc->ready() || doc->hex_view()) return false;
    const LanguageTag language = doc->language().tag;
    return language == LanguageTag::Json || language == LanguageTag::Xml;
}

// A running job, drawn as a dimmed ellipsis beside the item before it.
void busy_mark() {
    ImGui::SameLine();
    ImGui::TextDisabled("\xE2\x80\xA6");
}

}  // namespace

bool StructurePanel::shown(const App& app) const { return panel_wanted(app); }

bool StructurePanel::take(App&, Document* doc, AppMessage& message) {
    auto* m = std::get_if<msg::JsonPathResult>(&message);
    if (!m) return false;
    // The drain found the tab; the tree checks the version itself.
    if (doc && m->result) apply_structure_result(states_.find(doc->id()), *doc, std::move(*m->result), m->version);
    // A JsonPathResult counts as taken even if its tab is gone or its version is old.
    return true;
}

void take_structure_result(App& app, Document* doc, AppMessage& message) {
    (void)app.windows.find<StructurePanel>().take(app, doc, message);
}

void StructurePanel::forget_tab(std::uint64_t document_id) {
    // The flag is reached through the state, so it has to be set before the state is dropped.
    if (const StructureState* state = states_.find(document_id); state && state->path_job) state->path_job->set();
    states_.drop(document_id);
}

StructurePanel::~StructurePanel() {
    for (const auto& [id, state] : states_) {
        // The workers hold copies of what they use and do not touch the panel; the flag only
        // spares them the rest of their work.
        if (state.path_job) state.path_job->set();
    }
}

void StructurePanel::draw(const App& app, WindowFrame&) {
    // A choice that was never applied must not run in a later frame.
    choice_.reset();
    DockedPanel panel("json", *this, kDefaultWidth);
    const Document* doc = app.active_document();
    const StructureState* built = doc ? states_.find(doc->id()) : nullptr;
    if (!built) return;
    const StructureState& state = *built;

    ImGui::TextUnformatted(translate(state.is_xml ? "XML structure" : "JSON structure"));
    note_item("json/title");
    if (state.path_job) {
        busy_mark();
        note_item("json/path-busy");
    }

    // The go-to-path row. The field keeps the user's text until the state's text changes under
    // it (a copied path arrives, another tab, a rebuild).
    if (doc->id() != field_document_ || state.path_text != field_source_) {
        field_ = state.path_text;
        field_source_ = state.path_text;
        field_document_ = doc->id();
    }
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 40, 40.0f));
    if (text_field("##json-path", field_, state.is_xml ? "/catalog/item[1]/price" : "$.items[0].id")) field_edited_ = true;
    // Asks about the last item drawn, so it has to follow the field directly. Leaving the field by
    // a click does not count as Enter.
    const bool entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
    note_item("json/path", true, field_);
    ImGui::SameLine();
    const bool go = ImGui::Button(translate("Go"));
    note_item("json/go");
    if (go || entered) choice_ = GoToPath{field_};

    if (ImGui::Button(translate("Copy path at caret"))) choice_ = CopyPathAtCaret{};
    note_item("json/copy-path");
    if (!state.is_xml) {
        ImGui::SameLine();
        if (ImGui::Button(translate("Fields\xE2\x80\xA6"))) choice_ = ShowFields{};
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Every key path of the records with its types and values"));
        note_item("json/fields");
    }

    if (!state.message.empty()) {
        outside_text(state.message);
        note_item("json/message", true, state.message);
    }
    if (state.error) {
        ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Bad));
        outside_text(*state.error);
        ImGui::PopStyleColor();
        note_item("json/error", true, *state.error);
    }

    ImGui::BeginChild("json-rows", ImVec2(0, 0), false);
    for (const StructureLine& line : structure_lines(state)) {
        const OutlineNode& row = state.rows[line.row];
        // Rows share the same button labels, so the row index keeps their ids apart; both ways out
        // of the loop body have to pop it.
        ImGui::PushID(int(line.row));
        if (line.show_more) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent_of(line.depth) + kNoExpander);
            // The "200" is kStructureBatch written out, so the two have to change together. With
            // 400 children listed the line reads "Show 200 more (after 400)".
            const std::string text = translate_format("Show {n} more (after {shown})",
                                                      {{"n", "200"}, {"shown", group_thousands(row.children.size())}});
            if (ImGui::SmallButton(text.c_str())) choice_ = Expand{line.row};
            note_item(fmt::format("json/more/{}", line.row), true, text);
            ImGui::PopID();
            continue;
        }
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent_of(line.depth));
        if (row.child.kind == ChildKind::Object || row.child.kind == ChildKind::Array) {
            if (ImGui::SmallButton(row.expanded ? "-" : "+")) {
                if (row.expanded) {
                    choice_ = Collapse{line.row};
                } else {
                    choice_ = Expand{line.row};
                }
            }
            note_item(fmt::format("json/expand/{}", line.row), true, row.expanded ? "-" : "+");
            ImGui::SameLine();
        } else {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kNoExpander);
        }
        const std::string text = structure_row_label(state, line.row) + ": " +
                                 structure_value_summary(doc->tree, row, state.is_xml);
        if (outside_row(text, false, ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 4))
            choice_ = Jump{row.child.start};
        note_item(fmt::format("json/row/{}", line.row), true, text);
        if (row.loading) busy_mark();
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void StructurePanel::apply(App& app) {
    const bool wanted = panel_wanted(app);
    // Comes first, since it may replace the state that the lookup below finds.
    if (wanted) open_json_structure(app);
    Document* doc = app.active_document();
    StructureState* built = doc ? states_.find(doc->id()) : nullptr;
    // Taken out before the early return, so a choice made just before the panel went away is
    // discarded rather than run later.
    const std::optional<Choice> choice = std::exchange(choice_, std::nullopt);
    if (!wanted || !built) {
        field_edited_ = false;
        return;
    }
    StructureState& state = *built;
    // Text typed on one tab is not written into another's state if the active tab changed between
    // draw and apply.
    if (field_edited_ && field_document_ == doc->id()) {
        // Both copies get the typed text, so draw sees no difference and does not refill the field
        // while the user types.
        state.path_text = field_;
        field_source_ = field_;
    }
    field_edited_ = false;
    if (const auto* collapse = chosen<Collapse>(choice)) {
        // The rebuild above may have left fewer rows than were drawn, so the index is checked
        // again.
        if (collapse->row < state.rows.size()) state.rows[collapse->row].expanded = false;
    } else if (const auto* expand = chosen<Expand>(choice)) {
        expand_structure_node(app, expand->row);
    } else if (const auto* jump = chosen<Jump>(choice)) {
        doc->jump_to_offset(std::min(jump->offset, doc->text_length()));
    } else if (const auto* go = chosen<GoToPath>(choice)) {
        start_go_to_path(app, go->path);
    } else if (chosen<CopyPathAtCaret>(choice)) {
        start_path_at_caret(app);
    } else if (chosen<ShowFields>(choice)) {
        start_json_fields(app);
    }
}

void run_json_structure(CommandContext& context, Command) {
    StructurePanel& panel = context.app.windows.find<StructurePanel>();
    panel.set_switched_on(!panel.switched_on());
    if (panel.switched_on()) open_json_structure(context.app);
}

// Reports the switch, not visibility: it stays true on a plain-text tab, where panel_wanted hides
// the panel.
bool json_structure_shown(const App& app, Command) { return app.windows.find<StructurePanel>().switched_on(); }

}  // namespace quorvel
