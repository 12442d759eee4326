#include "app/menus/sessions_menu.h"

#include <imgui.h>

#include "app/session_state.h"
#include "i18n.h"
#include "state/data_folder.h"

namespace quorvel {

std::optional<SessionsMenuChoice> draw_sessions_menu(const App& app) {
    std::optional<SessionsMenuChoice> choice;
    const std::vector<std::string> names = list_sessions(sessions_dir(app.memory.state_file()));
    const std::string remove = std::string(translate("Delete"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // Names are outside text: drawn as plain text over an unlabelled row, never parsed as
        // a label (where "##" would cut it) or a format.
        const ImVec2 start = ImGui::GetCursorPos();
        const float width = ImGui::CalcTextSize(names[i].c_str()).x;
        if (ImGui::Selectable("##open", false, ImGuiSelectableFlags_AllowItemOverlap, ImVec2(width, 0)))
            choice = SessionsMenuChoice{SessionsMenuChoice::Kind::Open, names[i]};
        ImGui::SameLine();
        ImGui::SetCursorPos(start);
        ImGui::TextUnformatted(names[i].c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton(remove.c_str())) choice = SessionsMenuChoice{SessionsMenuChoice::Kind::Delete, names[i]};
        ImGui::PopID();
    }
    return choice;
}

void apply_sessions_menu_choice(App& app, const SessionsMenuChoice& choice) {
    switch (choice.kind) {
    case SessionsMenuChoice::Kind::Open:
        open_named_session(app, choice.name);
        break;
    case SessionsMenuChoice::Kind::Delete:
        delete_named_session(app, choice.name);
        break;
    }
}

}  // namespace quorvel
