// The seam to the desktop's file dialogs: the App asks with a request and gets the chosen paths
// back (none when the user cancelled). The window program plugs in the desktop's own chooser
// (desktop_file_chooser); tests plug in a double that answers at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

namespace platform {
class FileChooser;
}

struct FileDialogRequest {
    enum class Kind : std::uint8_t { OpenFiles, Folder, Save };
    Kind kind = Kind::OpenFiles;
    std::string title;                            // translated
    std::string proposed_name;                    // Save: the file name the dialog starts with
    std::optional<std::filesystem::path> folder;  // the folder it opens in
    bool operator==(const FileDialogRequest&) const = default;
};

// The chosen paths (several only for OpenFiles; none: cancelled), or the reason no dialog could
// be shown.
struct FileDialogAnswer {
    std::vector<std::filesystem::path> paths;
    std::optional<std::string> error;
};

using FileChooser = std::function<FileDialogAnswer(const FileDialogRequest& request)>;

// The App's chooser over the desktop's dialog (or its test script).
FileChooser desktop_file_chooser(platform::FileChooser chooser);

}  // namespace quorvel
