// The modal "error": it holds the blocking error (app/ui/error.h) and shows it until OK (Enter and
// Space press OK too).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ui/confirm.h"
#include "app/ui/window.h"

namespace quorvel {

class ErrorModal : public Window {
public:
    std::string_view id() const override { return "error"; }
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    std::optional<std::string>& text() { return text_; }
    const std::optional<std::string>& text() const { return text_; }

private:
    struct Ok {};
    std::optional<std::string> text_;
    std::optional<std::variant<Ok>> choice_;
    // Where the buttons were drawn, this frame and the one before: when they moved, one more
    // frame shows them where they are now (the view dump and the probe describe that frame).
    std::vector<DialogButton> buttons_;
    std::vector<DialogButton> buttons_before_;
};

}  // namespace quorvel
