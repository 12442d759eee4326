#include "app/ui/widgets.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/ui/probe.h"
#include "textutil.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace {
// The toolkit neither draws nor measures a carriage return: between two '#' it keeps the label
// from being cut there and changes nothing on screen.
constexpr char kHashBreak = '\r';
}  // namespace

std::string outside_label(std::string_view text, std::string_view id) {
    const std::string drawn = widget_text(one_row_text(text));
    std::string out;
    out.reserve(drawn.size() + id.size() + 8);
    for (const char c : drawn) {
        if (c == '#' && !out.empty() && out.back() == '#') out += kHashBreak;
        out += c;
    }
    // A text ending in '#' would run into the id's "###".
    if (!out.empty() && out.back() == '#') out += kHashBreak;
    out += "###";
    out += id;
    return out;
}

void outside_text(std::string_view text) {
    const std::string drawn = widget_text(text);
    ImGui::TextUnformatted(drawn.data(), drawn.data() + drawn.size());
}

bool outside_row(std::string_view text, bool selected, float width) {
    const ImVec2 start = ImGui::GetCursorPos();
    const bool chosen = ImGui::Selectable("##row", selected, ImGuiSelectableFlags_AllowItemOverlap, ImVec2(width, 0));
    ImGui::SameLine();
    ImGui::SetCursorPos(start);
    outside_text(one_row_text(text));
    return chosen;
}

bool text_field(const char* id, std::string& text, const char* hint) {
    if (hint) return ImGui::InputTextWithHint(id, hint, &text);
    return ImGui::InputText(id, &text);
}

ButtonRow button_row(std::string_view prefix, std::span<const RowButton> buttons) {
    ButtonRow row;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const RowButton& b = buttons[i];
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginDisabled(!b.enabled);
        const std::string text(b.text);
        if (ImGui::Button(text.c_str())) row.pressed = i;
        ImGui::EndDisabled();
        ImGui::PopID();
        if (!b.tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", std::string(b.tooltip).c_str());
        std::string name(prefix);
        name += '/';
        name += b.name;
        note_item(name, b.enabled);
        const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
        row.centres.push_back({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2});
    }
    return row;
}

void clipped_list(std::size_t count, const std::function<void(std::size_t)>& row) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(static_cast<std::size_t>(i));
    }
}

void draw_menu(std::string_view prefix, std::span<const MenuRow> rows) {
    const MenuRow* chosen = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MenuRow& r = rows[i];
        if (r.title.empty()) {
            ImGui::Separator();
            continue;
        }
        ImGui::PushID(static_cast<int>(i));
        const std::string label = outside_label(r.title, "row");
        const std::string shortcut(r.shortcut);
        if (ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), r.check_box && r.checked,
                            r.enabled))
            chosen = &r;
        ImGui::PopID();
        std::string name(prefix);
        name += '/';
        name += r.name;
        note_item(name, r.enabled);
    }
    if (chosen && chosen->choose) chosen->choose();
}

}  // namespace quorvel
