#include "app/ui/error_modal.h"

#include <imgui.h>

#include "app/app.h"
#include "app/ui/frames.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

bool ErrorModal::shown(const App& app) const { return app.error_text.has_value(); }

void ErrorModal::draw(const App& app, WindowFrame&) {
    ok_ = false;
    buttons_.clear();
    Modal modal("error", ModalOptions{});
    if (!modal.visible()) return;
    outside_text(translate("Error"));
    ImGui::Separator();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    outside_text(*app.error_text);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 6));
    // OK is the window's only button and holds the keyboard focus.
    const bool activated = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space));
    const RowButton ok{"OK", translate("OK")};
    const ButtonRow drawn = button_row("error", std::span(&ok, 1));
    if (drawn.pressed || activated) {
        ok_ = true;
        modal.close();
    }
    buttons_.push_back({"OK", drawn.centres[0].x, drawn.centres[0].y});
}

void ErrorModal::apply(App& app) {
    if (!shown(app)) buttons_.clear();
    if (buttons_ != buttons_before_) notify(app.repaint);
    buttons_before_ = buttons_;
    if (!std::exchange(ok_, false)) return;
    app.error_text.reset();
    notify(app.repaint);
}

}  // namespace quorvel
