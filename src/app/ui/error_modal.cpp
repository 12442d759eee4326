/*
 * Holds the blocking error's text in ErrorModal and gives other code free functions to set, read
 * and clear it. Having a text is what makes the modal show. draw only records that OK was chosen;
 * apply, run after it, removes the text and requests a repaint.
 */
#include "app/ui/error_modal.h"

#include <imgui.h>

#include "app/app.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/ui_context.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

// Even an empty string counts as an error, since error_shown tests for presence, not length.
void show_error(App& app, std::string text) { app.windows.find<ErrorModal>().text() = std::move(text); }
bool error_shown(const App& app) { return app.windows.find<ErrorModal>().text().has_value(); }
const std::optional<std::string>& error_text(const App& app) { return app.windows.find<ErrorModal>().text(); }
void clear_error(App& app) { app.windows.find<ErrorModal>().text().reset(); }

bool copy_or_show_refusal(App& app, const std::string& text) {
    // The result is the reason for a refusal; none means the copy succeeded.
    std::optional<std::string> refused = copy_through_ui_or_refusal(text);
    if (!refused) return true;
    show_error(app, std::move(*refused));
    return false;
}

bool ErrorModal::shown(const App&) const { return text_.has_value(); }

void ErrorModal::draw(const App&, WindowFrame&) {
    choice_.reset();
    buttons_.clear();
    Modal modal("error", ModalOptions{});
    if (!modal.visible()) return;
    outside_text(translate("Error"));
    ImGui::Separator();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    outside_text(*text_);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 6));
    // OK is the window's only button and holds the keyboard focus.
    const bool activated = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space));
    const RowButton ok{"OK", translate("OK")};
    const ButtonRow drawn = button_row("error", std::span(&ok, 1));
    if (drawn.pressed || activated) {
        choice_ = Ok{};
        modal.close();
    }
    buttons_.push_back({"OK", drawn.centres[0].x, drawn.centres[0].y});
}

void ErrorModal::apply(App& app) {
    if (!shown(app)) buttons_.clear();
    // When an error appears, the list goes from none to one button and a repaint is requested; if
    // the next frame draws it at the same place, the lists match and the requests stop.
    if (buttons_ != buttons_before_) notify(app.repaint);
    buttons_before_ = buttons_;
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!chosen<Ok>(choice)) return;
    // Closing the popup is not enough: while the text remains, shown stays true and the Modal
    // constructor would open it again.
    text_.reset();
    notify(app.repaint);
}

}  // namespace quorvel
