// The modal "error": the App's blocking error text until OK (Enter and Space press OK too).
#pragma once

#include <vector>

#include "app/ui/confirm.h"
#include "app/ui/window.h"

namespace quorvel {

class ErrorModal : public Window {
public:
    std::string_view id() const override { return "error"; }
    bool shown(const App& app) const override;
    void draw(const App& app) override;
    void apply(App& app) override;

    // The buttons as drawn last (window tests click them).
    const std::vector<DialogButton>& buttons() const { return buttons_; }

private:
    bool ok_ = false;
    std::vector<DialogButton> buttons_;
    std::vector<DialogButton> buttons_before_;
};

}  // namespace quorvel
