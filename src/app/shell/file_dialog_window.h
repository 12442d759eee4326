// The window's side of the desktop's dialogs: the App's file choosers, and, while a dialog is up,
// a small notice over the window while the frames go on and the caller's continuation run with
// the answer in the frame in which the dialog ends. The frame drops every input given to the
// window meanwhile.
#pragma once

#include <functional>
#include <memory>

#include "app/shell/file_dialog.h"
#include "app/ui/window.h"

namespace quorvel {

class FileDialogWaitWindow : public Window {
public:
    std::string_view id() const override { return "file-dialog"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Whether a desktop dialog is up (one at a time).
    bool up() const { return wait_.up(); }
    // Waits for the running dialog; its answer goes to `then` in the frame in which it ends.
    void wait_for(std::unique_ptr<RunningFileDialog> running, std::function<void(App& app, FileDialogAnswer answer)> then);

    FileDialogs& dialogs() { return dialogs_; }
    const FileDialogs& dialogs() const { return dialogs_; }

private:
    FileDialogs dialogs_;
    FileDialogWait wait_;
};

}  // namespace quorvel
