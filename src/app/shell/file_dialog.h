// The seam to the desktop's file dialogs: the App asks with a request and gets the chosen paths
// back (none when the user cancelled). The window program plugs in the desktop's own dialogs,
// which run while the frames go on (desktop_file_dialogs); tests plug in a double that answers
// at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

struct App;

namespace platform {
class FileChooser;
}

// A file type the dialog offers: its name (translated) and the patterns of the file names it
// shows ("*.diff"; "*" for every file).
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> patterns;
    bool operator==(const FileDialogFilter&) const = default;
};

struct FileDialogRequest {
    enum class Kind : std::uint8_t { OpenFiles, Folder, Save };
    Kind kind = Kind::OpenFiles;
    std::string title;                            // translated
    std::string proposed_name;                    // Save: the file name the dialog starts with
    std::optional<std::filesystem::path> folder;  // the folder it opens in
    std::vector<FileDialogFilter> filters;        // the file types offered, the first chosen; none: every file
    bool operator==(const FileDialogRequest&) const = default;
};

// The chosen paths (several only for OpenFiles; none: cancelled), or the reason no dialog could
// be shown.
struct FileDialogAnswer {
    std::vector<std::filesystem::path> paths;
    std::optional<std::string> error;
};

using FileChooser = std::function<FileDialogAnswer(const FileDialogRequest& request)>;

// The App's chooser over the desktop's dialog (or its test script), waiting for the answer.
FileChooser desktop_file_chooser(platform::FileChooser chooser);

// A desktop dialog that is up: its own process, read on a thread of its own that wakes the
// window when the dialog ends. Dropped while up, it closes the dialog.
class RunningFileDialog {
public:
    struct Shared;
    explicit RunningFileDialog(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    RunningFileDialog(const RunningFileDialog&) = delete;
    RunningFileDialog& operator=(const RunningFileDialog&) = delete;
    ~RunningFileDialog();
    // The answer once the dialog has ended (taken once), none while it is up.
    std::optional<FileDialogAnswer> take();

private:
    std::shared_ptr<Shared> shared_;
};

// Starts a dialog: its answer at once (the test script, a dialog that could not start) or the
// dialog that is up.
using FileDialogStart = std::variant<FileDialogAnswer, std::unique_ptr<RunningFileDialog>>;
using FileDialogStarter = std::function<FileDialogStart(const FileDialogRequest& request)>;

// The desktop's dialogs run without holding the window's frames; `wake` is called from the
// dialog's thread when it ends.
FileDialogStarter desktop_file_dialogs(platform::FileChooser chooser, std::function<void()> wake);

// The dialogs the App asks (its file choosers), kept by the shell's dialog window; each may be
// empty (an App made by a test, or one not yet drawn, has none): an App without one goes without
// what it gives.
struct FileDialogs {
    // The desktop's open, save and folder dialogs: the chosen paths, none when cancelled.
    FileChooser choose_files;
    // The same dialogs run without holding the frames (the window program's); ask_file_dialog
    // takes these when set.
    FileDialogStarter start_file_dialog;
};

// The App's file choosers.
FileDialogs& file_dialogs(App& app);
const FileDialogs& file_dialogs(const App& app);

// What the App waits for while a desktop dialog is up: the window goes on drawing, takes no
// input, and runs `then` with the answer in the frame in which the dialog ends.
struct FileDialogWait {
    std::unique_ptr<RunningFileDialog> running;
    std::function<void(App& app, FileDialogAnswer answer)> then;
    bool up() const { return running != nullptr; }
};

// Whether a desktop dialog is up (the frame drops the window's input meanwhile).
bool file_dialog_up(const App& app);

// Asks the desktop's dialog and runs `then` with the answer: at once when the chooser answers at
// once, else in the frame in which the dialog ends. A request made while a dialog is up is
// dropped (the window takes no input meanwhile). Without any chooser (an App made without the
// desktop's dialogs) `then` runs with the answer of a dialog closed without a choice.
void ask_file_dialog(App& app, FileDialogRequest request, std::function<void(App& app, FileDialogAnswer answer)> then);

}  // namespace quorvel
