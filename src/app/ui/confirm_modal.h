// The modal "confirm": the pending question with the buttons its kind's row gives
// (question_buttons: Save when offered, the action's own button, "Choose folder…" when offered,
// Cancel). Escape cancels. The answer is carried out after drawing by run_confirmed_action.
#pragma once

#include <optional>
#include <vector>

#include "app/ui/confirm.h"
#include "app/ui/window.h"

namespace quorvel {

class ConfirmModal : public Window {
public:
    std::string_view id() const override { return "confirm"; }
    // One modal at a time: a question waits while an error is shown.
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    std::optional<PendingConfirm>& question() { return question_; }
    const std::optional<PendingConfirm>& question() const { return question_; }

private:
    std::optional<PendingConfirm> question_;  // what the modal asks (ask_confirm puts it here)
    std::optional<ConfirmAnswer> answer_;
    std::optional<bool> checked_;  // the check box, when the user changed it
    // Where the buttons were drawn, this frame and the one before: when they moved, one more
    // frame shows them where they are now (the view dump and the probe describe that frame).
    std::vector<DialogButton> buttons_;
    std::vector<DialogButton> buttons_before_;
};

}  // namespace quorvel
