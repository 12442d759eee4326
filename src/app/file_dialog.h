// The seam to the desktop's file dialogs: the App asks with a request and gets the chosen paths
// back (none when the user cancelled). The window program plugs in the desktop's own chooser;
// tests plug in a double that answers at once.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

struct FileDialogRequest {
    enum class Kind : std::uint8_t { OpenFiles, Folder };
    Kind kind = Kind::OpenFiles;
    std::string title;  // translated
    bool operator==(const FileDialogRequest&) const = default;
};

using FileChooser = std::function<std::vector<std::filesystem::path>(const FileDialogRequest& request)>;

}  // namespace quorvel
