#include "app/shell/file_dialog_window.h"

#include <imgui.h>

#include <utility>

#include "app/app.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

FileDialogs& file_dialogs(App& app) { return app.windows.find<FileDialogWaitWindow>().dialogs(); }

const FileDialogs& file_dialogs(const App& app) { return app.windows.find<FileDialogWaitWindow>().dialogs(); }

void ask_file_dialog(App& app, FileDialogRequest request, std::function<void(App& app, FileDialogAnswer answer)> then) {
    FileDialogWaitWindow& window = app.windows.find<FileDialogWaitWindow>();
    if (window.up()) return;
    const FileDialogs& dialogs = window.dialogs();
    if (dialogs.start_file_dialog) {
        FileDialogStart started = dialogs.start_file_dialog(request);
        if (auto* answer = std::get_if<FileDialogAnswer>(&started)) {
            then(app, std::move(*answer));
            return;
        }
        window.wait_for(std::move(std::get<std::unique_ptr<RunningFileDialog>>(started)), std::move(then));
        notify(app.repaint);
        return;
    }
    // Without any dialog the request is answered as a dialog closed without a choice.
    then(app, dialogs.choose_files ? dialogs.choose_files(request) : FileDialogAnswer{});
}

bool file_dialog_up(const App& app) { return app.windows.find<FileDialogWaitWindow>().up(); }

void FileDialogWaitWindow::wait_for(std::unique_ptr<RunningFileDialog> running,
                                    std::function<void(App& app, FileDialogAnswer answer)> then) {
    wait_.running = std::move(running);
    wait_.then = std::move(then);
}

bool FileDialogWaitWindow::shown(const App&) const { return up(); }

void FileDialogWaitWindow::draw(const App&, WindowFrame&) {
    // A notice, not a place to act: the dialog of the desktop has the person's attention.
    const NoticeFrame notice("file-dialog", ImGui::GetMainViewport()->GetCenter(), ImVec2(0.5f, 0.5f));
    outside_text(translate("Waiting for the file dialog\xE2\x80\xA6"));
    note_item("file-dialog/waiting");
}

void FileDialogWaitWindow::apply(App& app) {
    if (!wait_.up()) return;
    std::optional<FileDialogAnswer> answer = wait_.running->take();
    if (!answer) return;
    // The wait ends before the continuation runs: it may ask for the next dialog.
    auto then = std::move(wait_.then);
    wait_ = FileDialogWait{};
    notify(app.repaint);
    if (then) then(app, std::move(*answer));
}

}  // namespace quorvel
