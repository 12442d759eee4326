// The window's side of a desktop dialog that is up: a small notice over the window while the
// frames go on, and the caller's continuation run with the answer in the frame in which the
// dialog ends. The frame drops every input given to the window meanwhile.
#pragma once

#include "app/ui/window.h"

namespace quorvel {

class FileDialogWaitWindow : public Window {
public:
    std::string_view id() const override { return "file-dialog"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
};

}  // namespace quorvel
